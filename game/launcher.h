// The parent launcher: the display choice written into the parent product's data file as one
// letter, the own program started, and the own program copied over the parent's.
#pragma once

// The letter of the chosen mode row (s t o r i h u g a y, "t" for any other row), upper case
// in full screen.
char SettingLetter();
// Writes the letter at offset 6655 of the file (made when missing, extended when shorter); a
// file that cannot be opened is left alone.
void WriteParentSetting(const char* path);
// Writes the setting into the parent's "DataFile\r_02.dfko", then starts the own program; the
// WinExec result.
int LaunchParent();
// Copies the own "KOVA.exe" over the parent's: true when copied, or when both products share
// one folder; false when either folder is unknown or the copy failed (the parent's kept).
bool ReplaceParentExe();
