// kova-test: labels=gui timeout=300
// The game's setup dialog shown by GTK under a display and answered by clicks on its widgets:
// the title-call row "全員" and the coarse picture quality, then OK; the game goes on with
// those choices and draws its logo in the window until Escape ends it with 0.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/device.h"
#include "game/setup.h"
#include "gui/game_window.h"

namespace {

bool g_dialog_seen = false;

bool ChooseAndClickOk() {
  HostDialog* dialog = ShownSetupDialog();
  if (dialog == nullptr) return true;  // not shown yet
  g_dialog_seen = true;
  EXPECT_TRUE(HostDialogGtkChooseRow(dialog, kTitleCallList, 1));
  EXPECT_TRUE(HostDialogGtkClick(dialog, kCoarseButton));
  EXPECT_TRUE(HostDialogGtkClick(dialog, IDOK));
  return false;
}

// Pixels of a saved frame brighter than dark grey; -1 when it cannot be read.
int LitPixels(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
  int lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] > 64 || rgb[i + 1] > 64 || rgb[i + 2] > 64) ++lit;
  return lit;
}

// A saved frame shows something: the game went on to draw.
bool FrameDrawn(const std::vector<CaptureEvent>& events) {
  for (const CaptureEvent& e : events)
    if (e.name == "frame-capture" && e.fields.count("frame-file") &&
        LitPixels(TestPath("capture-dialog") + "/" + e.fields.at("frame-file")) > 2000)
      return true;
  return false;
}

TEST(SetupDialog, AnsweredInGtkAndTheGameGoesOn) {
  SKIP_WITHOUT_DISPLAY();
  ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
  // Every 10th frame saved, Escape once one shows the logo (from about frame 60 at 60 frames a
  // second) or, on a slower machine, whatever it has come to.
  EXPECT_EQ(RunGameInWindow("dialog", "", "every:10", ChooseAndClickOk, FrameDrawn), 0);
  EXPECT_TRUE(g_dialog_seen);
  EXPECT_EQ(Display.title_call, 1) << "the row chosen in the dialog";
  EXPECT_EQ(DrawQuality.color_depth, 16) << "the coarse quality";
  const auto events = ReadCaptureLog(TestPath("capture-dialog") + "/events.log");
  bool shown = false, ended_ok = false, quit = false;
  for (const CaptureEvent& e : events) {
    if (e.name == "dialog-show") shown = e.line.find("name=\"102\"") != std::string::npos;
    if (e.name == "dialog-end") ended_ok = e.fields.count("result") && e.fields.at("result") == "1";
    if (e.name == "quit") quit = e.fields.count("code") && e.fields.at("code") == "0";
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(ended_ok) << "OK ends the dialog";
  EXPECT_TRUE(FrameDrawn(events)) << "the logo is drawn after the dialog";
  EXPECT_TRUE(quit);
}

}  // namespace
