// Runs one peripheral operation of the game by name, over an owner window as the game's own:
//   install | uninstall            the installer and uninstaller
//   launch [ROW [full]]            the parent launcher, with that display choice
//   replace-exe                    the own program copied over the parent's
//   slots [write N]                the save slots' stamps, or slot N written
// It prints the operation's result ("install 1") and ends with 0; 2 for an unknown operation.
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/app_state.h"
#include "game/install.h"
#include "game/installer.h"
#include "game/launcher.h"
#include "game/save_slots.h"
#include "game/setup.h"

namespace {

// Handles no message itself: every message goes to the default procedure, so the window serves
// only as the owner that WinMain hands to the operations and stores in MainWindow.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Registers the class, then makes a 640 x 480 popup at (0, 0) and shows it. Returns null if
// registration or creation fails; WinMain then goes on with a null owner and skips DestroyWindow
// at the end.
HWND CreateOwner(HINSTANCE instance) {
  WNDCLASSEXA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = OwnerProc;
  wc.hInstance = instance;
  wc.lpszClassName = "KovaPeriphery";
  if (!RegisterClassExA(&wc)) return nullptr;
  HWND window = CreateWindowExA(0, "KovaPeriphery", "KovaPeriphery", WS_POPUP, 0, 0, 640, 480,
                                nullptr, nullptr, instance, nullptr);
  if (window) ShowWindow(window, SW_SHOW);
  return window;
}

// Splits on single spaces only, so tabs stay inside a word; runs of spaces yield no empty words,
// and a null line gives no words. Example: "slots  write 3" becomes {"slots", "write", "3"}.
std::vector<std::string> Words(const char* line) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = line ? line : "";; ++p) {
    if (*p == '\0' || *p == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word.push_back(*p);
    }
  }
  return words;
}

// Each path is built from the folder found for its product name; if the lookup or BuildPath fails,
// that buffer is cleared to zeros instead of keeping a partial path.
void FindFolders() {
  char folder[256];
  if (!FindProductFolder("KOVA_voduzovozezi", folder) || !BuildPath(OwnExePath, folder, "KOVA.exe"))
    std::memset(OwnExePath, 0, sizeof OwnExePath);
  if (!FindProductFolder("KOVA", folder) || !BuildPath(ParentFolder, folder, "KOI\\"))
    std::memset(ParentFolder, 0, sizeof ParentFolder);
}

// Slot -1 stands for the extra record read by ReadSaveExtra; slots 0 up to kSaveSlotCount - 1
// follow. A record that cannot be read prints "-".
void ShowSlots() {
  SaveSlotRecord record;
  char stamp[12];
  for (int slot = -1; slot < kSaveSlotCount; ++slot) {
    int read = slot < 0 ? ReadSaveExtra(&record) : ReadSaveSlot(slot, &record);
    // The stamp is formatted only after a successful read and is printed only in that case.
    if (read) SaveStampText(stamp, &record);
    if (slot < 0) std::printf("extra %s\n", read ? stamp : "-");
    else std::printf("slot %d %s\n", slot, read ? stamp : "-");
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  AppInstance = instance;
  std::vector<std::string> words = Words(command_line);
  if (words.empty()) {
    std::fprintf(stderr, "usage: kova-periphery install|uninstall|launch|replace-exe|slots\n");
    return 2;
  }
  HWND owner = CreateOwner(instance);
  // Set before the operation runs, so game code that reads MainWindow sees this owner.
  MainWindow = owner;
  // Runs before any operation, so the paths it fills are ready for whichever one is chosen.
  FindFolders();
  const std::string& name = words[0];
  if (name == "install") {
    std::printf("install %d\n", InstallFromParent(owner));
  } else if (name == "uninstall") {
    std::printf("uninstall %d\n", UninstallAll(owner));
  } else if (name == "launch") {
    // A missing ROW gives mode 0, and so does a non-numeric one, through atoi. Full screen is
    // chosen only when the third word is exactly "full".
    Display.mode_index = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
    Display.full_screen = words.size() > 2 && words[2] == "full";
    std::printf("launch %d\n", LaunchParent());
  } else if (name == "replace-exe") {
    std::printf("replace-exe %d\n", ReplaceParentExe() ? 1 : 0);
  } else if (name == "slots") {
    // Writes only when a slot number follows "write"; a zeroed record goes to slot N (atoi of a
    // non-number gives slot 0). The slots are listed afterwards in either case.
    if (words.size() > 2 && words[1] == "write") {
      SaveSlotRecord record = {};
      WriteSaveSlot(std::atoi(words[2].c_str()), &record);
    }
    ShowSlots();
  } else {
    std::fprintf(stderr, "kova-periphery: unknown operation '%s'\n", name.c_str());
    return 2;
  }
  // Flushes so the printed result reaches the pipe that the test reads before the process ends.
  std::fflush(stdout);
  if (owner) DestroyWindow(owner);
  return 0;
}
