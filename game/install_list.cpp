/*
 * Parses the installer's list file. The text is read whole into memory, and the shared ListCursor
 * walks it token by token. The two parse entry points fill a local copy that replaces InstallList
 * only when every keyword, number and path checks out. ParseInstallText reads the marker, the
 * picture and the numbered folders; ParseCopyText reads the copy folders and relies on FullInstall
 * already being set. Each parse empties ListCursor before returning, because ParseListFile frees
 * the text right after.
 */
#include "game/install_list.h"

#include <host/win32.h>

#include <cstring>

InstallListRecord InstallList = {};
int32_t SourceDrive = -1;
int32_t TargetDrive = -1;
char DriveRoots[26][8] = {
    "A:\\", "B:\\", "C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\", "I:\\",
    "J:\\", "K:\\", "L:\\", "M:\\", "N:\\", "O:\\", "P:\\", "Q:\\", "R:\\",
    "S:\\", "T:\\", "U:\\", "V:\\", "W:\\", "X:\\", "Y:\\", "Z:\\",
};
char ListPath[kListPathBytes] = "D:\\KOI\\KOI.LST";
ListCursorRecord ListCursor = {};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// A Shift-JIS trail byte.
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The list file read whole into zero-filled global memory (one byte more, so the text ends in
// a zero); null when it cannot be opened, sized, allocated or read whole.
char* ReadListFile(const char* path, uint32_t* size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  DWORD high = 0;
  DWORD bytes = GetFileSize(file, &high);
  char* text = nullptr;
  // A failed size query, a non-zero high word, or 0x7FFFFFFF bytes or more is refused. The extra
  // zeroed byte ends the text, and GMEM_ZEROINIT without GMEM_MOVEABLE gives fixed memory, so the
  // handle is the pointer.
  if (bytes != INVALID_FILE_SIZE && high == 0 && bytes < 0x7FFFFFFFu)
    text = static_cast<char*>(GlobalAlloc(GMEM_ZEROINIT, bytes + 1));
  DWORD got = 0;
  if (text && (!ReadFile(file, text, bytes, &got, nullptr) || got != bytes)) {
    GlobalFree(text);
    text = nullptr;
  }
  CloseHandle(file);
  *size = bytes;
  return text;
}

// Reads pairs of a number and a folder path up to the number -1 and the one token behind it.
// Numbers go to numbers when given. 0 for a missing -1, a 65th folder or an unsound path.
int ReadFolderList(int32_t* numbers, char (*paths)[kListPathBytes], int32_t* count,
                   bool need_component) {
  *count = 0;
  for (;;) {
    int32_t number = 0;
    // A pair missing its number, or a non-numeric token where a number belongs, fails the whole
    // list. After the closing -1 the token must be under 64 bytes; an empty one at the text's end
    // passes, since ReadWord accepts zero length.
    if (!ReadNumber(&number)) return 0;
    if (number == -1) {
      char ignored[kListPathBytes];  // the token closing the list is not used
      return ReadWord(ignored, sizeof ignored);
    }
    // A 65th pair fails the list rather than being dropped.
    if (*count == kListFolderCount) return 0;
    if (!ReadWord(paths[*count], kListPathBytes) ||
        !IsSoundListPath(paths[*count], need_component))
      return 0;
    if (numbers) numbers[*count] = number;
    ++*count;
  }
}

// A keyword's number and word (the marker text and the two paths).
int ReadKeywordWord(const char* keyword, char* out, uint32_t bytes) {
  // Each keyword is searched from the start of the text, so their order in the file does not
  // matter; the number after the keyword is read and discarded.
  ListCursor.position = 0;
  int32_t unused = 0;
  return FindKeyword(keyword) && ReadNumber(&unused) && ReadWord(out, bytes);
}

void BeginText(const char* text, uint32_t size) { ListCursor = {text, 0, size}; }

}  // namespace

void SkipBlanks() {
  while (ListCursor.position < ListCursor.size && IsBlank(ListCursor.start[ListCursor.position]))
    ++ListCursor.position;
}

uint32_t TokenLength() {
  SkipBlanks();
  uint32_t n = 0;
  while (ListCursor.position + n < ListCursor.size &&
         !IsBlank(ListCursor.start[ListCursor.position + n]))
    ++n;
  return n;
}

int FindKeyword(const char* keyword) {
  uint32_t length = static_cast<uint32_t>(std::strlen(keyword));
  // The length check keeps size - length from wrapping below zero in the loop bound.
  if (length == 0 || length > ListCursor.size) return 0;
  // Only where the whole keyword lies inside the text.
  for (uint32_t at = ListCursor.position; at <= ListCursor.size - length; ++at) {
    if (std::memcmp(ListCursor.start + at, keyword, length) == 0) {
      ListCursor.position = at + length;
      SkipBlanks();
      return 1;
    }
  }
  return 0;
}

int ReadNumber(int32_t* out) {
  uint32_t length = TokenLength();
  const char* token = ListCursor.start + ListCursor.position;
  uint32_t i = 0;
  bool negative = length > 0 && token[0] == '-';
  if (negative) ++i;
  // A bare "-" or an empty token fails, with the cursor left in place.
  if (i == length) return 0;
  int64_t value = 0;
  for (; i < length; ++i) {
    if (token[i] < '0' || token[i] > '9') return 0;
    value = value * 10 + (token[i] - '0');
    // Accumulation stops past 2147483648, so value cannot overflow. That one magnitude passes only
    // with a '-', giving -2147483648, while "2147483648" fails below.
    if (value > int64_t{0x80000000}) return 0;
  }
  value = negative ? -value : value;
  if (value > 0x7FFFFFFF) return 0;
  *out = static_cast<int32_t>(value);
  ListCursor.position += length;
  return 1;
}

int ReadWord(char* out, uint32_t bytes) {
  uint32_t length = TokenLength();
  // A token of exactly bytes characters fails, as its terminator would not fit; the cursor stays
  // on it.
  if (length >= bytes) return 0;
  std::memcpy(out, ListCursor.start + ListCursor.position, length);
  out[length] = '\0';
  ListCursor.position += length;
  return 1;
}

bool IsSoundListPath(const char* path, bool need_component) {
  char letter = path[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) || path[1] != ':' ||
      path[2] != '\\')
    return false;
  int components = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path + 3);
  while (*p) {
    const unsigned char* begin = p;
    while (*p && *p != '\\') {
      // IsDBCSLeadByte follows the system code page. A lead byte is consumed with its trail byte,
      // and a zero after it fails IsTrailByte, so the terminator is never skipped.
      if (IsDBCSLeadByte(*p)) {
        if (!IsTrailByte(p[1])) return false;  // the trail byte may be 0x5C: not a separator
        p += 2;
        continue;
      }
      if (*p < 0x20 || *p == 0x7F || std::strchr(":/<>\"|?*", *p)) return false;
      ++p;
    }
    size_t length = static_cast<size_t>(p - begin);
    if (length == 0) return false;  // "\\" inside, or a path ending in one more
    if ((length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.'))
      return false;
    ++components;
    if (*p == '\\') ++p;  // a final separator leaves an empty last component, which is allowed
  }
  // E.g. "C:\GAME\" has one component and passes; "C:\" has none and passes only without
  // need_component.
  return !need_component || components > 0;
}

void OnSourceDrive(char* path) {
  if (SourceDrive >= 0 && SourceDrive < 26) std::memcpy(path, DriveRoots[SourceDrive], 2);
}

void OnTargetDrive(char* path) {
  if (TargetDrive >= 0 && TargetDrive < 26) std::memcpy(path, DriveRoots[TargetDrive], 2);
}

int ParseInstallText(const char* text, uint32_t size) {
  BeginText(text, size);
  // Starting from InstallList keeps fields this parse leaves alone, such as the copy list and
  // FullInstall. marker_text is zeroed because IsMarkerPresent compares all 256 bytes, including
  // those after the terminator.
  InstallListRecord parsed = InstallList;
  std::memset(parsed.marker_text, 0, sizeof parsed.marker_text);
  int32_t numbers[kListFolderCount] = {};
  char paths[kListFolderCount][kListPathBytes] = {};
  int32_t count = 0;
  bool ok = ReadKeywordWord("InstCheckData", parsed.marker_text, sizeof parsed.marker_text) &&
            ReadKeywordWord("InstCheckFile", parsed.marker_path, sizeof parsed.marker_path) &&
            IsSoundListPath(parsed.marker_path, true) &&
            ReadKeywordWord("InstWaitFile", parsed.picture_path, sizeof parsed.picture_path) &&
            IsSoundListPath(parsed.picture_path, true);
  if (ok) {
    ListCursor.position = 0;
    // Numbered folders may be a drive root, unlike the marker and picture paths.
    ok = FindKeyword("DirNumList") && ReadFolderList(numbers, paths, &count, false);
  }
  ListCursor = {};
  if (!ok) return 0;
  for (int32_t i = 0; i < count; ++i) {
    parsed.numbered[i].number = numbers[i];
    std::memcpy(parsed.numbered[i].path, paths[i], kListPathBytes);
  }
  parsed.numbered_count = count;
  InstallList = parsed;
  return 1;
}

int ParseCopyText(const char* text, uint32_t size) {
  BeginText(text, size);
  char paths[kListFolderCount][kListPathBytes] = {};
  int32_t count = 0;
  // Folders of the list FullInstall picks must not be a drive root.
  bool ok = FindKeyword(InstallList.FullInstall ? "CopyMaxList" : "CopyMinList") &&
            ReadFolderList(nullptr, paths, &count, true);
  ListCursor = {};
  if (!ok) return 0;
  // The whole 64-row array is copied, so rows past count are cleared of any earlier list.
  std::memcpy(InstallList.copy, paths, sizeof paths);
  InstallList.copy_count = count;
  return 1;
}

namespace {

int ParseListFile(const char* path, int (*parse)(const char*, uint32_t)) {
  uint32_t size = 0;
  char* text = ReadListFile(path, &size);
  if (text == nullptr) return 0;
  int ok = parse(text, size);
  GlobalFree(text);
  return ok;
}

}  // namespace

int ParseInstallList(const char* path) { return ParseListFile(path, ParseInstallText); }
int ParseCopyList(const char* path) { return ParseListFile(path, ParseCopyText); }
