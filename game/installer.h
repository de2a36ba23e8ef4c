// The installer and uninstaller: copies the product's folders from the source drive (the first
// fixed drive holding a sound "KOI\KOI.LST") to a target drive the player picks, with a progress
// window, then writes blank saves and the installation marker; the uninstaller removes what an
// installation made and nothing else. The list and its checks are in install_list.h.
#pragma once

#include <host/gdi.h>
#include <host/win32.h>

#include <cstdint>

#include "engine/io/image_file.h"

// The progress message to the "FileCopyWait" window: wParam files to copy, lParam the one
// being copied (from 1).
enum : UINT { kCopyProgressMessage = 2024 };

// Control ids of the drive dialog "DRIVEDLG": the drive list and the full-installation button
// (IDOK is the small installation).
enum : int { kDriveList = 1000, kFullInstallButton = 1001 };

// 1 when installed (or already installed), else 0 after the box that says why.
int InstallFromParent(HWND owner);
// 1 after removing the installation, 0 when the player declines or no installation and source
// are found ("LIST ERR").
int UninstallAll(HWND owner);
void DeleteListedFiles();

int FindSourceDrive();
int FindInstalledDrive();
int IsFixedDrive(int drive);
int IsLocalDrive(int drive);
int FileExists(const char* path);

int CopyListedFolders(HWND progress, int total);
// The box a failed copy shows (the installer's files, a save): true when the player asks to try
// again.
bool AskToRetryCopy();
int CountListedFiles();
void CreateNumberedFolders();
int IsUnlistedFolder(const char* name);
char* NumberedFolderPath(int number, const char* name);

int IsMarkerPresent(const char* path);
void WriteMarker(const char* path);

// The drive dialog (install_dialog.cpp).
INT_PTR CALLBACK DriveDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
int SelectedDrive(HWND dialog, char* text);
uint32_t DiskFreeMegabytes(const char* root);

// The progress window (copy_progress.cpp).
HWND CreateCopyProgressWindow(HWND owner);
LRESULT CALLBACK CopyProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void DrawCopyProgress(HDC dc, DibImage* picture, int done, int total,
                      const RECT* shown = nullptr);
void DrawOutlinedText(HDC dc, int height, int x, int y, const char* text);
// A busy wait of ms milliseconds from the SetWaitDeadline call, by elapsed ticks.
void SetWaitDeadline(uint32_t ms);
void WaitForDeadline();

// A folder (Shift-JIS) + "\" + name into out (MAX_PATH bytes); false when it does not fit.
bool JoinPath(char* out, const char* folder, const char* name);
