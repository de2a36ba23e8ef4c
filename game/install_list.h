// The installer's list file ("X:\KOI\KOI.LST" on the source drive): blank-separated tokens
// after keywords, read whole into memory and parsed into InstallList. Every token, count and
// path is checked against its buffer and against the drive it must stay on before anything is
// kept: a damaged list is refused whole and leaves InstallList as it was.
#pragma once

#include <cstdint>

enum : int {
  kListFolderCount = 64,   // folders per list
  kListPathBytes = 64,     // a path of the list, with its terminator
  kMarkerBytes = 256,      // the marker text, and the marker file's whole size
};

struct NumberedFolder {
  int32_t number;
  char path[kListPathBytes];
};

struct InstallListRecord {
  char marker_text[kMarkerBytes];   // InstCheckData
  char marker_path[kListPathBytes]; // InstCheckFile
  char picture_path[kListPathBytes];// InstWaitFile: shown while copying (.bmp or .tga)
  NumberedFolder numbered[kListFolderCount];  // DirNumList
  int32_t numbered_count;
  char copy[kListFolderCount][kListPathBytes];  // CopyMaxList or CopyMinList
  int32_t copy_count;
  int32_t FullInstall;  // 1: CopyMaxList, 0: CopyMinList
};
extern InstallListRecord InstallList;

// Drive indices, 0 = A .. 25 = Z; -1 while none is known.
extern int32_t SourceDrive;
extern int32_t TargetDrive;
extern char DriveRoots[26][8];  // "A:\" .. "Z:\"
extern char ListPath[kListPathBytes];  // "D:\KOI\KOI.LST", its letter set to the drive searched

// The list text being parsed: the cursor never passes size.
struct ListCursorRecord {
  const char* start;
  uint32_t position;
  uint32_t size;
};
extern ListCursorRecord ListCursor;

// Reads and parses the list file at path (Shift-JIS): the marker, the picture and the numbered
// folders (ParseInstallList), or the copy folders that FullInstall selects (ParseCopyList). 1
// when the whole list was read and is sound, else 0 with InstallList unchanged.
int ParseInstallList(const char* path);
int ParseCopyList(const char* path);
// The same over a list text in memory.
int ParseInstallText(const char* text, uint32_t size);
int ParseCopyText(const char* text, uint32_t size);

// The tokenizer over ListCursor. A token runs up to a blank, carriage return or line feed.
void SkipBlanks();
uint32_t TokenLength();
// Moves the cursor behind the first occurrence of keyword at or after it (and the blanks that
// follow); 0, the cursor unchanged, when there is none.
int FindKeyword(const char* keyword);
// The next token as a decimal number (an optional '-' and digits that fit in 32 bits); 0 when
// it is missing or not such a number.
int ReadNumber(int32_t* out);
// Copies the next token into out (bytes with its terminator); 0 when it does not fit.
int ReadWord(char* out, uint32_t bytes);

// A path of the list that stays on its drive: a drive letter, ":" and "\"-separated plain
// Shift-JIS components, none "." or "..", none holding ":", "/", a wildcard or a control byte,
// none empty but a final one; with need_component, not the drive's root.
bool IsSoundListPath(const char* path, bool need_component);

// Overwrite the first two characters of a list path with the source's or target's "X:".
void OnSourceDrive(char* path);
void OnTargetDrive(char* path);
