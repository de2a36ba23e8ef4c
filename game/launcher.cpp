#include "game/launcher.h"

#include <host/win32.h>

#include <cstdio>

#include "game/app_state.h"
#include "game/install.h"
#include "game/setup.h"

namespace {

const char kOwnProduct[] = "KOVA_voduzovozezi";
const char kParentProduct[] = "KOVA";
const DWORD kSettingOffset = 6655;

}  // namespace

char SettingLetter() {
  static const char kLetters[] = "storihugay";
  int row = Display.mode_index;
  char letter = row >= 0 && row < 10 ? kLetters[row] : 't';
  return Display.full_screen ? static_cast<char>(letter - 'a' + 'A') : letter;
}

void WriteParentSetting(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  if (SetFilePointer(file, kSettingOffset, nullptr, FILE_BEGIN) == kSettingOffset) {
    char letter = SettingLetter();
    DWORD written = 0;
    WriteFile(file, &letter, 1, &written, nullptr);
  }
  CloseHandle(file);
}

int LaunchParent() {
  char data[260];
  if (BuildPath(data, ParentFolder, "DataFile\\r_02.dfko")) WriteParentSetting(data);
  // Quoted: unquoted, a blank in the folder would let the platform start another program
  // found at the blank ("C:\Program" for "C:\Program Files\...").
  char command[264];
  std::snprintf(command, sizeof command, "\"%s\"", OwnExePath);
  return static_cast<int>(WinExec(command, SW_SHOW));
}

bool ReplaceParentExe() {
  char parent[256], own[256];
  if (!FindProductFolder(kParentProduct, parent) || !FindProductFolder(kOwnProduct, own) ||
      parent[0] == '\0')
    return false;
  // One folder for both: the parent's program already is ours.
  if (_stricmp(parent, own) == 0) return true;
  char from[260], to[260];
  if (!BuildPath(from, own, "KOVA.exe") || !BuildPath(to, parent, "KOVA.exe")) return false;
  // No delete first: the copy replaces the parent's program only once it is whole.
  return CopyFileA(from, to, FALSE) != 0;
}
