// The installer's drive dialog: every fixed drive with free space and how much, the Windows
// drive selected; the two installation buttons end it with the chosen drive.
#include <cstdio>
#include <cstring>

#include "game/install_list.h"
#include "game/installer.h"
#include "game/texts_sjis.h"

namespace {

// The Ex functions are looked up at run time by these signatures; the free byte count comes back
// as a 64-bit value in the last out-parameter.
typedef BOOL(WINAPI* FreeSpaceExA)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
typedef BOOL(WINAPI* FreeSpaceExW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Clamps a 64-bit count to 32 bits, so a huge drive shows the largest count rather than a wrapped,
// smaller one.
uint32_t Saturate(uint64_t megabytes) {
  return megabytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(megabytes);
}

// The list row of a drive: its root and its free space.
void DriveLabel(char* out, size_t bytes, int drive, uint32_t megabytes) {
  int n = std::snprintf(out, bytes, "%s", DriveRoots[drive]);
  // Three ranges: up to 100 MB shows the fixed at-most text, under 1024 the exact megabytes, and
  // otherwise whole gigabytes rounded down, e.g. 5120 MB shows as 5.
  if (megabytes <= 100)
    std::snprintf(out + n, bytes - n, kFreeAtMostMegabytes, 100);
  else if (megabytes < 1024)
    std::snprintf(out + n, bytes - n, kFreeMegabytes, static_cast<int>(megabytes));
  else
    std::snprintf(out + n, bytes - n, kFreeAtLeastGigabytes, static_cast<int>(megabytes / 1024));
}

void FillDriveList(HWND dialog) {
  for (int drive = 0; drive < 26; ++drive) {
    if (!IsFixedDrive(drive)) continue;
    uint32_t megabytes = DiskFreeMegabytes(DriveRoots[drive]);
    // A drive whose free space is 0, or could not be read, is left out of the list.
    if (megabytes == 0) continue;
    char label[64];
    DriveLabel(label, sizeof label, drive, megabytes);
    SendDlgItemMessageA(dialog, kDriveList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  }
  char windows[MAX_PATH] = {};
  // Selects the row starting with the Windows drive's "X:", searching from the first row; a result
  // under 2 characters has no drive letter to use.
  if (GetWindowsDirectoryA(windows, sizeof windows) >= 2) {
    char drive[3] = {windows[0], ':', '\0'};
    SendDlgItemMessageA(dialog, kDriveList, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(drive));
  }
}

}  // namespace

uint32_t DiskFreeMegabytes(const char* root) {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 0;
  // The Ex call is tried on the Windows platform and on NT builds over 1000. Otherwise the cluster
  // arithmetic is used, e.g. 8 sectors × 512 bytes × 100000 free clusters = 409600000 bytes, or
  // 390 MB.
  bool extended = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
                  (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwBuildNumber > 1000);
  if (!extended) {
    DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectors, &bytes, &free_clusters, &clusters)) return 0;
    return Saturate(uint64_t{sectors} * bytes * free_clusters / 1048576);
  }
  HMODULE kernel = LoadLibraryExA("KERNEL32.DLL", nullptr, 0);
  if (kernel == nullptr) return 0;
  ULARGE_INTEGER caller{}, total{}, free_bytes{};
  BOOL ok = FALSE;
  // The ANSI export is tried first, then the wide one with the root widened byte by byte; with
  // neither, ok stays FALSE and the drive counts as having no space.
  if (FARPROC a = GetProcAddress(kernel, "GetDiskFreeSpaceExA")) {
    ok = reinterpret_cast<FreeSpaceExA>(a)(root, &caller, &total, &free_bytes);
  } else if (FARPROC w = GetProcAddress(kernel, "GetDiskFreeSpaceExW")) {
    char16_t wide[MAX_PATH] = {};
    for (size_t i = 0; root[i] && i + 1 < MAX_PATH; ++i)
      wide[i] = static_cast<unsigned char>(root[i]);  // a root is ASCII: "X:\"
    ok = reinterpret_cast<FreeSpaceExW>(w)(reinterpret_cast<LPCWSTR>(wide), &caller, &total,
                                           &free_bytes);
  }
  if (!ok) return 0;
  // Megabytes from both words: a high word of 1 is 4096 MB, and the low word's top 12 bits add the
  // rest, so 1 and 0x40000000 give 5120.
  return Saturate(uint64_t{free_bytes.u.HighPart} * 4096 + (free_bytes.u.LowPart >> 20));
}

int SelectedDrive(HWND dialog, char* text) {
  LRESULT row = SendDlgItemMessageA(dialog, kDriveList, LB_GETCURSEL, 0, 0);
  if (row < 0) return -1;
  LRESULT length = SendDlgItemMessageA(dialog, kDriveList, LB_GETTEXTLEN, row, 0);
  // The row must hold at least "X:" and fit into text with its terminator.
  if (length < 2 || length >= 64) return -1;  // text holds a row of 64 bytes
  SendDlgItemMessageA(dialog, kDriveList, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
  for (int drive = 0; drive < 26; ++drive)
    if (std::memcmp(text, DriveRoots[drive], 2) == 0) return drive;
  return -1;
}

INT_PTR CALLBACK DriveDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    FillDriveList(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wparam);
  // FullInstall is set before the dialog ends, because ParseCopyList later reads it to pick
  // CopyMaxList or CopyMinList; an empty selection ends the dialog with -1.
  if (id == kFullInstallButton || id == IDOK) {
    InstallList.FullInstall = id == kFullInstallButton ? 1 : 0;
    char text[64] = {};
    EndDialog(dialog, SelectedDrive(dialog, text));
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, -1);
    return TRUE;
  }
  return FALSE;
}
