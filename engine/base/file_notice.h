// A line on the error stream for a data file the program could not use (missing, cut, or not
// of its kind), once per file and reason in a run, through the platform's debug-string call.
// The reading code goes on down its own failure path as before: the line only lets a player
// or a maintainer tell a damaged installation from a fault of the program.
#pragma once

// path names the file as the program opened it (Shift-JIS); why says what was wrong.
void NoteUnreadableFile(const char* path, const char* why);

// The same for a file whose open just failed: the reason is taken from GetLastError.
void NoteUnopenableFile(const char* path);
