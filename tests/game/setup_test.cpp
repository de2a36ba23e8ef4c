// The setup dialog headless (answers through KOVA_DIALOG) and the context created after it:
// the default answers, the picture quality, a second device, Cancel, the depth fallback and a
// context that cannot be made with any depth buffer.
#include "game/setup.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "d3d/offer.h"
#include "e2e/device_probe.h"
#include "e2e/programs.h"
#include "engine/render/device.h"
#include "game/app_state.h"
#include "support/test_support.h"

namespace {

// Made on the first call and kept in a static, so every test's dialog gets the same parent window.
HWND TestWindow() {
  static HWND window = MakeTestWindow("setup-test");
  return window;
}

// The host gives the i-th dialog of a process the i-th of the ';'-separated answer lists.
int RunWith(const char* answers, const D3dOffer& offer = D3dOffer()) {
  static int dialogs_shown = 0;
  // With two dialogs already shown the prefix is ";;", which places these answers in the third
  // list, the one the coming dialog reads.
  std::string lists(static_cast<size_t>(dialogs_shown++), ';');
  setenv("KOVA_DIALOG", (lists + answers).c_str(), 1);
  setenv("KOVA_CAPTURE", TestPath("capture").c_str(), 1);
  // Rereads the host settings so the two variables just set take effect for this dialog.
  ReloadHostSettings();
  SetD3dOffer(offer);
  // Display is emptied first so a value left by an earlier test cannot pass for this dialog's
  // choice.
  Display = DisplayChoice{};
  int result = RunSetupDialog(TestWindow());
  // The offer is reset after each run so a refused depth or a second device does not reach the
  // next test.
  ResetD3dOffer();
  return result;
}

TEST(SetupDialog, DefaultAnswers) {
  SKIP_WITHOUT_CONTEXT();
  // With no answers the dialog keeps its defaults; 1 means the engine was started.
  ASSERT_EQ(RunWith(""), 1);
  EXPECT_EQ(Display.device, 0);
  EXPECT_EQ(Display.mode_index, 1);
  EXPECT_EQ(Display.width, 640);
  EXPECT_EQ(Display.height, 480);
  EXPECT_EQ(Display.depth, 32) << "the second allowed mode";
  EXPECT_EQ(Display.full_screen, 0);
  EXPECT_EQ(Display.title_call, 2);
  EXPECT_EQ(DrawQuality.color_depth, 32);
  EXPECT_EQ(SavedContextSettings.depth_bits, 32);
  EXPECT_EQ(SavedContextSettings.focus_window, -1) << "windowed: left to D3DX";
  EXPECT_EQ(SavedContextSettings.color_bits, -1);
  EXPECT_EQ(SavedContextSettings.refresh_rate, -1);
  EXPECT_EQ(EngineStarted, 1);
  // Stops the engine so the next run can start it again.
  ShutdownEngine();
}

TEST(SetupDialog, AnswersChooseQualityModeAndTitleCall) {
  SKIP_WITHOUT_CONTEXT();
  struct Case {
    const char* answers;
    int32_t depth_quality, width, title_call;
  };
  const Case cases[] = {
      {"1079=1,ok", 16, 640, 2},
      {"1019=4,1014=5,ok", 32, 1024, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ASSERT_EQ(RunWith(c.answers), 1);
    EXPECT_EQ(DrawQuality.color_depth, c.depth_quality);
    EXPECT_EQ(Display.width, c.width);
    EXPECT_EQ(Display.title_call, c.title_call);
    ShutdownEngine();
  }
}

TEST(SetupDialog, ChoosingAnotherDeviceRefillsTheModesAtTheFirstRow) {
  SKIP_WITHOUT_CONTEXT();
  D3dOffer two;
  two.second_device = "display\\ Microsoft Direct3D Hardware acceleration through Direct3D HAL";
  ASSERT_EQ(RunWith("1013=0,ok", two), 1);
  EXPECT_EQ(Display.device, 0);
  EXPECT_EQ(Display.mode_index, 0) << "re-selecting a driver selects its first mode";
  EXPECT_EQ(Display.depth, 16);
  ShutdownEngine();
}

TEST(SetupDialog, CancelStartsNothing) {
  // Runs even without a context, since Cancel gives 0 and leaves the engine unstarted.
  EXPECT_EQ(RunWith("cancel"), 0);
  EXPECT_EQ(EngineStarted, 0);
}

TEST(SetupDialog, DepthBufferFallsBackThroughSmallerDepths) {
  SKIP_WITHOUT_CONTEXT();
  struct Case {
    bool refuse32, refuse24;
    int32_t depth;
  };
  // Refusing only 32 bits ends at 24; refusing both 32 and 24 ends at 16.
  for (Case c : {Case{true, false, 24}, Case{true, true, 16}}) {
    D3dOffer offer;
    offer.refuse_depth32 = c.refuse32, offer.refuse_depth24 = c.refuse24;
    ASSERT_EQ(RunWith("", offer), 1);
    EXPECT_EQ(SavedContextSettings.depth_bits, c.depth);
    ShutdownEngine();
  }
}

TEST(SetupDialog, NoContextAtAllEndsAsACancelWithAMessage) {
  D3dOffer offer;
  offer.refuse_fullscreen = true;
  EXPECT_EQ(RunWith("1005=1,ok", offer), 0);
  EXPECT_EQ(EngineStarted, 0);
  // The capture directory holds the host's event log, and the message box must appear in it.
  std::string log = ReadTestFile(TestPath("capture") + "/events.log");
  EXPECT_NE(log.find("msgbox"), std::string::npos);
}

TEST(SetupDialog, AllowedModesAndDeviceLabels) {
  D3DX_VIDMODEDESC m = {640, 480, 32, 60};
  // 640 x 480 at 32 bits is allowed and at 24 bits not; 1600 x 1200 at 16 bits is allowed, 1280 x
  // 1024 at 32 bits not.
  EXPECT_EQ(IsAllowedMode(&m), 1);
  m.bpp = 24;
  EXPECT_EQ(IsAllowedMode(&m), 0);
  m = {1600, 1200, 16, 0};
  EXPECT_EQ(IsAllowedMode(&m), 1);
  m = {1280, 1024, 32, 0};
  EXPECT_EQ(IsAllowedMode(&m), 0);

  D3DX_DEVICEDESC d[3] = {};
  std::strcpy(d[0].driverDesc, "card\\ Microsoft Direct3D RGB Software Emulation");
  std::strcpy(d[1].driverDesc,
              "card\\ Microsoft Direct3D Hardware acceleration through Direct3D HAL");
  std::strcpy(d[2].driverDesc, "no backslash here");
  DeviceModeTable t = {};
  t.device_count = 3;
  t.descriptions = d;
  // Rewrites each description in place, as the expectations show: the backslash turns into '/',
  // the RGB label loses its middle words, the HAL label keeps only "Direct3D HAL", one with no
  // backslash is emptied, and the HAL device becomes the default.
  LabelDevices(&t);
  EXPECT_STREQ(d[0].driverDesc, "card/ RGB Software Emulation");
  EXPECT_STREQ(d[1].driverDesc, "card/ Direct3D HAL");
  EXPECT_STREQ(d[2].driverDesc, "");
  EXPECT_EQ(t.default_device, 1u);
}

}  // namespace
