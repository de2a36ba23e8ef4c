// kova-test: labels=gui timeout=300
// The installer on a display: GTK shows the real drive dialog, which is answered through its
// widgets (the third drive, the full installation), then the progress window is painted for
// each file; the frames it shows are captured and read back.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "game/installer.h"
#include "game/install_list.h"
#include "game/periphery_fixture.h"
#include "core/capture.h"
#include "gui/game_window.h"

namespace {

bool g_dialog_seen = false;

bool ChooseDriveE() {
  HostDialog* dialog = HostActiveDialog();
  if (dialog == nullptr || HostDialogGtkWindow(dialog) == nullptr) return true;  // not yet
  g_dialog_seen = true;
  EXPECT_TRUE(HostDialogGtkChooseRow(dialog, kDriveList, 2));
  EXPECT_TRUE(HostDialogGtkClick(dialog, kFullInstallButton));
  return false;
}

// The RGB pixels of a saved frame, with its width; empty when it cannot be read.
std::vector<uint8_t> ReadFrame(const std::string& path, int* width) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  return rgb;
}

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(InstallerWindow, TheRealDialogAndTheProgressWindowShow) {
  SKIP_WITHOUT_DISPLAY();
  periphery::MakeDrives();
  const std::string capture = TestPath("capture-installer");
  std::filesystem::remove_all(capture);
  setenv("KOVA_CAPTURE", capture.c_str(), 1);
  setenv("KOVA_CAPTURE_FRAMES", "every:1", 1);
  ReloadHostSettings();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = "InstallerOwner";
  RegisterClassExA(&wc);
  HWND owner = CreateWindowExA(0, "InstallerOwner", "", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  HostDialogGtkWhenIdle(ChooseDriveE);
  EXPECT_EQ(InstallFromParent(owner), 1);
  EXPECT_TRUE(g_dialog_seen);
  EXPECT_EQ(TargetDrive, 4);
  EXPECT_EQ(InstallList.FullInstall, 1);
  EXPECT_TRUE(std::filesystem::exists(periphery::Drive('e', "KOI/wait.bmp")));
  DestroyWindow(owner);
  HostCaptureClose();

  // Each file's frame shows the bar one step further in the bar's blue; the picture around it.
  std::vector<int> bar_ends;
  bool dialog_shown = false;
  for (const CaptureEvent& e : ReadCaptureLog(capture + "/events.log")) {
    if (e.name == "dialog-show") dialog_shown = e.line.find("name=\"DRIVEDLG\"") != std::string::npos;
    if (e.name != "frame-capture" || !e.fields.count("frame-file")) continue;
    int width = 0;
    std::vector<uint8_t> rgb = ReadFrame(capture + "/" + e.fields.at("frame-file"), &width);
    if (rgb.empty() || width != 640) continue;
    auto at = [&](int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; };
    int x = 16;
    while (x < 640 && at(x, 447)[0] == 0 && at(x, 447)[1] == 0 && at(x, 447)[2] == 0xFF) ++x;
    bar_ends.push_back(x);
    EXPECT_EQ(at(300, 100)[0], 0x20);  // the wait picture's 0x204060
    EXPECT_EQ(at(300, 100)[2], 0x60);
  }
  EXPECT_TRUE(dialog_shown);
  EXPECT_EQ(bar_ends, (std::vector<int>{168, 320, 472, 624}));
}

}  // namespace
