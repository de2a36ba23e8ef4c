/*
 * Carries out installation and uninstallation over the shared drive state. Each list path carries
 * a drive letter that OnDrive replaces with SourceDrive's or TargetDrive's, so one list entry
 * names a folder on either drive. Installation finds the source by its list and stops early if a
 * marker shows an earlier installation. Otherwise it asks for a target, reads the copy list,
 * copies each listed folder's files with progress, and writes the marker last. Uninstallation
 * finds both drives again and deletes only what the source's folders also hold, or what the
 * installer itself wrote.
 */
#include "game/installer.h"

#include <cstring>

#include "game/app_state.h"
#include "game/install_list.h"
#include "game/save_slots.h"
#include "game/texts_sjis.h"

namespace {

int Box(HWND owner, const char* text, UINT type) {
  return MessageBoxA(owner, text, kConfirmCaption, MB_SYSTEMMODAL | type);
}

// A list path with its drive letter set to drive's (kept while the drive is not known).
void OnDrive(char path[kListPathBytes], const char* list_path, int drive) {
  std::memcpy(path, list_path, kListPathBytes);
  if (drive >= 0 && drive < 26) std::memcpy(path, DriveRoots[drive], 2);
}

// Calls body(name) for each plain file (not folder) in folder, until it returns false; false
// then. A folder that cannot be searched has no files.
template <class Body>
bool ForEachFile(const char* folder, Body body) {
  char pattern[MAX_PATH];
  if (!JoinPath(pattern, folder, "*.*")) return true;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool going = true;
  do {
    // Folders, including "." and "..", are skipped; the search stops after the first file for
    // which body returns false.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) going = body(found.cFileName);
  } while (going && FindNextFileA(search, &found));
  FindClose(search);
  return going;
}

// The first fixed drive other than skip whose list file exists and parses; -1 when none. The
// list path is left on it.
int FindListDrive(int skip) {
  // Error boxes for drives without media are suppressed during the search, and the previous mode
  // is restored after it.
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  int found = -1;
  for (int drive = 0; drive < 26 && found < 0; ++drive) {
    if (drive == skip || !IsFixedDrive(drive)) continue;
    ListPath[0] = DriveRoots[drive][0];
    // A list that exists but fails to parse leaves InstallList unchanged, and the search goes on
    // to the next drive.
    if (FileExists(ListPath) && ParseInstallList(ListPath)) found = drive;
  }
  if (found < 0) ListPath[0] = 'D';
  SetErrorMode(previous);
  return found;
}

// The drives an uninstallation works on: the installed one by its marker, and a source, another
// fixed drive holding the list (the installed copy of the list cannot tell what it added).
bool FindUninstallDrives() {
  if (FindListDrive(-1) < 0) return false;  // any list names the marker to look for
  // The marker's path and text come from a parsed list, hence the first search. The second search
  // skips the installed drive and parses the list again, so InstallList and ListPath end up on the
  // source.
  int installed = FindInstalledDrive();
  if (installed < 0) return false;
  int source = FindListDrive(installed);
  if (source < 0) return false;
  TargetDrive = installed;
  SourceDrive = source;
  return true;
}

// The marker file and the save files on the target drive: made by the installer, not copied.
bool IsInstallerFile(const char* path) {
  char own[kListPathBytes];
  OnDrive(own, InstallList.marker_path, TargetDrive);
  if (_stricmp(own, path) == 0) return true;
  // Each slot number from -1 up to kSaveSlotCount - 1 is checked, case aside, if SaveFilePath
  // yields a path for it.
  for (int slot = -1; slot < kSaveSlotCount; ++slot)
    if (SaveFilePath(slot, own) && _stricmp(own, path) == 0) return true;
  return false;
}

}  // namespace

bool JoinPath(char* out, const char* folder, const char* name) {
  size_t a = std::strlen(folder), b = std::strlen(name);
  // Whether the folder ends in a separator, a byte that may also be a trail byte.
  bool separated = false;
  for (size_t i = 0; i < a; ++i) {
    // A lead byte and its trail are stepped over together, so a trail byte 0x5C is not a
    // separator; a lead byte in the last position counts as a plain byte. "C:\GAME" or "C:\GAME\"
    // with "A.DAT" both give "C:\GAME\A.DAT".
    if (IsDBCSLeadByte(static_cast<BYTE>(folder[i])) && i + 1 < a) {
      ++i;
      separated = false;
    } else {
      separated = folder[i] == '\\';
    }
  }
  size_t total = a + (separated ? 0 : 1) + b;
  if (total >= MAX_PATH) return false;
  std::memcpy(out, folder, a);
  if (!separated) out[a++] = '\\';
  std::memcpy(out + a, name, b + 1);
  return true;
}

int IsFixedDrive(int drive) {
  if (drive < 0 || drive >= 26) return 0;
  char root[3] = {DriveRoots[drive][0], ':', '\0'};
  UINT type = GetDriveTypeA(root);
  // Any type not excluded here counts; IsLocalDrive below also accepts removable and CD-ROM
  // drives.
  return type != DRIVE_UNKNOWN && type != DRIVE_REMOTE && type != DRIVE_REMOVABLE &&
         type != DRIVE_RAMDISK && type != DRIVE_CDROM;
}

int IsLocalDrive(int drive) {
  if (drive < 0 || drive >= 26) return 0;
  char root[3] = {DriveRoots[drive][0], ':', '\0'};
  UINT type = GetDriveTypeA(root);
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR && type != DRIVE_REMOTE;
}

int FileExists(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  CloseHandle(file);
  return 1;
}

int FindSourceDrive() { return SourceDrive = FindListDrive(-1); }

int FindInstalledDrive() {
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  int found = -1;
  for (int drive = 0; drive < 26 && found < 0; ++drive) {
    if (!IsFixedDrive(drive)) continue;
    char marker[kListPathBytes];
    OnDrive(marker, InstallList.marker_path, drive);
    if (!FileExists(marker)) continue;
    TargetDrive = drive;
    // TargetDrive is set first because IsMarkerPresent resolves the path on it. When no contents
    // match, it is left on the last drive whose marker file exists.
    if (IsMarkerPresent(InstallList.marker_path)) found = drive;
  }
  SetErrorMode(previous);
  return found;
}

int IsMarkerPresent(const char* path) {
  char marker[kListPathBytes];
  OnDrive(marker, path, TargetDrive);
  HANDLE file = CreateFileA(marker, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  char contents[kMarkerBytes];
  DWORD high = 0, got = 0;
  // A marker file is exactly the 256-byte text buffer; any other size is not one.
  bool whole = GetFileSize(file, &high) == kMarkerBytes && high == 0 &&
               ReadFile(file, contents, sizeof contents, &got, nullptr) && got == kMarkerBytes;
  CloseHandle(file);
  return whole && std::memcmp(contents, InstallList.marker_text, kMarkerBytes) == 0;
}

void WriteMarker(const char* path) {
  char marker[kListPathBytes];
  OnDrive(marker, path, TargetDrive);
  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  DWORD written = 0;
  // The whole 256-byte buffer, zero padding included, is written, so IsMarkerPresent's size check
  // and byte compare can match.
  WriteFile(file, InstallList.marker_text, kMarkerBytes, &written, nullptr);
  CloseHandle(file);
}

int CountListedFiles() {
  int count = 0;
  for (int i = 0; i < InstallList.copy_count; ++i) {
    char folder[kListPathBytes];
    OnDrive(folder, InstallList.copy[i], SourceDrive);
    ForEachFile(folder, [&](const char*) { return ++count, true; });
  }
  return count;
}

bool AskToRetryCopy() {
  return Box(nullptr, kCopyFailedQuestion, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

int CopyListedFolders(HWND progress, int total) {
  for (int i = 0; i < InstallList.copy_count; ++i) {
    char folder[kListPathBytes];
    OnDrive(folder, InstallList.copy[i], TargetDrive);
    // Folders are made in list order, one level per call, so a folder must come after its parent
    // in the list; for an existing folder the call fails with no effect.
    CreateDirectoryA(folder, nullptr);
  }
  int count = 0;
  for (int i = 0; i < InstallList.copy_count; ++i) {
    char source[kListPathBytes], target[kListPathBytes];
    OnDrive(source, InstallList.copy[i], SourceDrive);
    OnDrive(target, InstallList.copy[i], TargetDrive);
    bool copied = ForEachFile(source, [&](const char* name) {
      ++count;
      // count is raised before the copy, so the message for the first file carries 1.
      SendMessageA(progress, kCopyProgressMessage, static_cast<WPARAM>(total), count);
      char from[MAX_PATH], to[MAX_PATH];
      // A name too long for its folder on either drive is a copy that fails.
      bool fits = JoinPath(from, source, name) && JoinPath(to, target, name);
      // CopyFileA overwrites an existing target file. Each failure asks the player, and a refusal
      // stops the whole copy with 0.
      while (!fits || !CopyFileA(from, to, FALSE)) {
        if (!AskToRetryCopy()) return false;
      }
      // Attributes carried from the source, such as read-only, are cleared so later writes and the
      // uninstaller's DeleteFileA are not refused.
      SetFileAttributesA(to, FILE_ATTRIBUTE_NORMAL);
      return true;
    });
    if (!copied) return 0;
  }
  return 1;
}

void CreateNumberedFolders() {
  for (int i = 0; i < InstallList.numbered_count; ++i) {
    char folder[kListPathBytes];
    OnDrive(folder, InstallList.numbered[i].path, TargetDrive);
    CreateDirectoryA(folder, nullptr);
  }
}

int IsUnlistedFolder(const char* name) {
  for (int i = 0; i < InstallList.copy_count; ++i) {
    char folder[kListPathBytes];
    OnDrive(folder, InstallList.copy[i], SourceDrive);
    if (_stricmp(folder, name) == 0) return 0;
  }
  size_t length = std::strlen(name);
  // 0 for a listed copy folder, compared case aside on the source drive, or for a name ending in
  // '.', such as "." and ".."; 1 otherwise.
  return length > 0 && name[length - 1] == '.' ? 0 : 1;
}

char* NumberedFolderPath(int number, const char* name) {
  static char path[MAX_PATH];
  if (InstallList.numbered_count == 0) return nullptr;
  const NumberedFolder* folder = &InstallList.numbered[0];
  // The last entry with a matching number wins; with no match, the first entry is used.
  for (int i = 0; i < InstallList.numbered_count; ++i)
    if (InstallList.numbered[i].number == number) folder = &InstallList.numbered[i];
  char on_target[kListPathBytes], on_source[kListPathBytes];
  OnDrive(on_target, folder->path, TargetDrive);
  OnDrive(on_source, folder->path, SourceDrive);
  char source_path[MAX_PATH];
  if (!JoinPath(path, on_target, name) || !JoinPath(source_path, on_source, name)) return nullptr;
  size_t length = std::strlen(path);
  // For a folder name ending in "\", the target is kept when it can be made current, else the
  // source if it can; this changes the current folder. For a file, the target is used if it
  // exists, else the source path unchecked: with target E and source D, a missing "E:\B\X.DAT"
  // gives "D:\B\X.DAT".
  if (length > 0 && path[length - 1] == '\\') {
    if (!SetCurrentDirectoryA(path) && SetCurrentDirectoryA(source_path))
      std::memcpy(path, source_path, sizeof source_path);
  } else if (!FileExists(path)) {
    std::memcpy(path, source_path, sizeof source_path);
  }
  return path;
}

void DeleteListedFiles() {
  // Folders are processed in reverse list order.
  for (int i = InstallList.copy_count - 1; i >= 0; --i) {
    char source[kListPathBytes], target[kListPathBytes];
    OnDrive(source, InstallList.copy[i], SourceDrive);
    OnDrive(target, InstallList.copy[i], TargetDrive);
    ForEachFile(target, [&](const char* name) {
      char here[MAX_PATH], there[MAX_PATH];
      if (!JoinPath(here, target, name)) return true;
      // Only what the installer put here: a file the source's folder holds too, or its own.
      if ((JoinPath(there, source, name) && FileExists(there)) || IsInstallerFile(here))
        DeleteFileA(here);
      return true;
    });
  }
  for (int i = InstallList.copy_count - 1; i >= 0; --i) {
    char target[kListPathBytes];
    OnDrive(target, InstallList.copy[i], TargetDrive);
    RemoveDirectoryA(target);  // stays while anything is left in it
  }
}

int InstallFromParent(HWND owner) {
  if (FindSourceDrive() < 0) {
    Box(owner, kCdromFailed, MB_ICONWARNING);
    return 0;
  }
  // A marker on any fixed drive counts as installed, and nothing is copied.
  if (FindInstalledDrive() >= 0) return 1;
  INT_PTR drive = -1;
  for (;;) {
    drive = DialogBoxParamA(AppInstance, "DRIVEDLG", owner, DriveDialogProc, 0);
    // -1 from a cancel or an empty selection asks whether to choose again.
    if (drive >= 0 && drive < 26) break;
    if (Box(owner, kRetryDriveQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;
  }
  TargetDrive = static_cast<int32_t>(drive);
  // ParseCopyList uses the FullInstall the dialog set and the ListPath that FindSourceDrive left
  // on the source drive.
  if (!ParseCopyList(ListPath)) {
    Box(owner, "LIST ERR", MB_ICONWARNING);
    return 0;
  }
  int total = CountListedFiles();
  HWND progress = CreateCopyProgressWindow(owner);
  if (!CopyListedFolders(progress, total)) {
    DestroyWindow(progress);
    return 0;
  }
  SetWaitDeadline(1000);
  WaitForDeadline();
  DestroyWindow(progress);
  WriteBlankSaves();
  // The marker comes last, so an interrupted copy leaves no marker, and a later run does not take
  // it for an installation.
  WriteMarker(InstallList.marker_path);
  return 1;
}

int UninstallAll(HWND owner) {
  if (Box(owner, kDeleteAllQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;
  // The uninstaller reads CopyMaxList, whichever installation was made.
  InstallList.FullInstall = 1;
  if (!FindUninstallDrives() || !ParseCopyList(ListPath)) {
    Box(owner, "LIST ERR", MB_ICONWARNING);
    return 0;
  }
  DeleteListedFiles();
  Box(owner, kUninstalled, MB_ICONWARNING);
  return 1;
}
