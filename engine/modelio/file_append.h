// Whole-file appends of the model writer: each call opens the file, writes and closes it, and
// says whether every byte reached the file, so a full disk or a removed folder never passes for a
// finished save.
#pragma once

#include <cstdint>

// Opens the file for writing (created when missing), moves to its end and writes count bytes.
// 1 when all were written; 0 when the file cannot be opened, a write fails or falls short, or
// count is negative or bytes null with count above 0.
int32_t AppendToFile(const char* path, const void* bytes, int32_t count);

// Creates the file or empties it (_lcreat, which refuses a symbolic link in its place). 1, or 0
// on failure.
int32_t TruncateFile(const char* path);

// Appends the whole source file to the target. 1 when every byte of the source was read and
// written; 0 otherwise (the target may then hold part of it).
int32_t AppendFileToFile(const char* target, const char* source);
