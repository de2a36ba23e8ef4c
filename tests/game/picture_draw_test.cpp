// Picture layers on a started engine: a picture read from its plain file when the pack cannot be
// opened, the surface layer mixed onto the back buffer by its alpha, and the game flow's offered
// extras (the frame-rate text on the back buffer, the render states of the alpha overlay).
// kova-test: timeout=300
#include "game/picture_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/platform/surface2d.h"
#include "engine/render/sprite.h"
#include "engine/surface_support.h"
#include "game/app_state.h"
#include "game/flow.h"
#include "game/periphery_fixture.h"
#include "game/setup.h"
#include "support/test_support.h"

namespace {

class PictureDraw : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    ASSERT_NE(BackBuffer, nullptr);
    InitSurface2D();  // as the game's start-up does after the device
    Display.width = 640, Display.height = 480;
    SetScreenScale(640, 480);
    std::filesystem::remove_all(TestPath("drives/c/pictures"));
    BuildPath(DataFolder, "C:\\pictures\\");
    std::memset(&layer, 0, sizeof layer);
  }
  void TearDown() override {
    ReleasePicture(&layer);
    Shutdown2D();
    StartedEngine::TearDown();
  }
  void Clear() { FillSurfaceRect(BackBuffer, 0, 0, 640, 480, 0); }
  // The back buffer's pixel at (x, y) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> v = SurfaceValues(BackBuffer);
    return v.empty() ? 0xDEADBEEF : v[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF;
  }
  // One frame of sprites: the back buffer cleared to black, draw() inside the scene.
  template <typename Draw>
  void Frame(Draw&& draw) {
    Clear();
    ASSERT_EQ(0, BeginScene());
    draw();
    EndScene();
  }
  static void ExpectNear(uint32_t got, uint32_t want, int tolerance, int x, int y) {
    for (int k = 0; k < 24; k += 8)
      EXPECT_NEAR(static_cast<int>((got >> k) & 0xFF), static_cast<int>((want >> k) & 0xFF),
                  tolerance)
          << std::hex << "at (" << std::dec << x << ", " << y << "): 0x" << std::hex << got;
  }
  PictureLayer layer;
};

TEST_F(PictureDraw, APictureIsReadFromItsPlainFileWhenThePackCannotBeOpened) {
  // No "a.pp" in the data folder: the name is read from the folder itself.
  WriteTestFile(TestPath("drives/c/pictures/m01.bmp"), periphery::SolidBmp(32, 16, 0x40C080));
  LoadPicture(&layer, "m01.bmp", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(layer.sprite, nullptr);
  EXPECT_STREQ(layer.name, "m01.bmp");
  EXPECT_EQ(layer.w, 640.0f) << "a size of 0 x 0 is the whole screen";
  EXPECT_EQ(layer.h, 480.0f);
  ReleasePicture(&layer);
  EXPECT_EQ(layer.sprite, nullptr);
  // A name that is in neither leaves the layer without a sprite, with the size it asked for.
  LoadPicture(&layer, "m02.bmp", 0, 0, 100, 50, 0, 0, 0);
  EXPECT_EQ(layer.sprite, nullptr);
  EXPECT_EQ(layer.w, 100.0f);
}

TEST_F(PictureDraw, ASurfaceLayerIsMixedOntoTheBackBufferByItsAlpha) {
  WriteTestFile(TestPath("drives/c/pictures/card.bmp"), periphery::SolidBmp(40, 20, 0xC8C8C8));
  LoadPictureSurface(&layer, "C:\\pictures", "card.bmp", 100, 50, 40, 20, 1, 1, 0);
  ASSERT_NE(layer.surface, nullptr);
  EXPECT_EQ(layer.sprite, nullptr);
  EXPECT_EQ(layer.screen_w, 0.0f);
  EXPECT_EQ(layer.cx, 20);
  EXPECT_EQ(layer.cy, 10);
  EXPECT_EQ(layer.state, PictureHidden);
  struct Case {
    float alpha;
    uint32_t inside;  // the back buffer's corner over black, 0xRRGGBB
  };
  for (Case c : {Case{1.0f, 0xC8C8C8}, Case{0.5f, 0x646464}, Case{0.0f, 0}, Case{2.0f, 0xC8C8C8}}) {
    Clear();
    SetLayerAlpha(&layer, c.alpha);
    EXPECT_EQ(layer.alpha, c.alpha);
    // The whole surface at the back buffer's corner; nothing beside it.
    const uint32_t got = Pixel(39, 19), want = c.inside;
    for (int k = 0; k < 24; k += 8)
      EXPECT_NEAR(static_cast<int>((got >> k) & 0xFF), static_cast<int>((want >> k) & 0xFF), 2)
          << "alpha " << c.alpha;
    EXPECT_EQ(Pixel(40, 0), 0u) << "alpha " << c.alpha;
    EXPECT_EQ(Pixel(0, 20), 0u) << "alpha " << c.alpha;
  }
  // Its state machine runs as a sprite layer's does; it draws nothing itself.
  PictureLayer partner = {};
  FrameDelta = 1.0f / 60;
  RequestPicture(&layer, 1);
  Clear();
  for (int i = 0; i < 70 && layer.state != PictureIdle; ++i) UpdatePicture(&layer, &partner);
  EXPECT_EQ(layer.state, PictureIdle);
  EXPECT_EQ(Pixel(10, 10), 0u);
  ReleasePicture(&layer);
  EXPECT_EQ(layer.surface, nullptr);
  // A surface that cannot be read leaves the layer without one; its alpha is only stored.
  LoadPictureSurface(&layer, "C:\\pictures", "none.bmp", 0, 0, 40, 20, 1, 1, 0);
  EXPECT_EQ(layer.surface, nullptr);
  SetLayerAlpha(&layer, 1);
  EXPECT_EQ(layer.alpha, 1.0f);
}

TEST_F(PictureDraw, SettersPlaceTheSpriteAndThePartnerLiesOverTheLayer) {
  WriteTestFile(TestPath("drives/c/pictures/red.bmp"), periphery::SolidBmp(32, 16, 0xFF0000));
  WriteTestFile(TestPath("drives/c/pictures/blue.bmp"), periphery::SolidBmp(32, 16, 0x0000FF));
  LoadPicture(&layer, "red.bmp", 0, 0, 100, 50, 0, 0, 0);
  ASSERT_NE(layer.sprite, nullptr);
  // Twice as wide about its middle at (200, 100): x 100..300, y 75..125.
  SetLayerPosition(&layer, 200, 100);
  SetLayerScale(&layer, 2, 1);
  SetLayerPivot(&layer, 0.5f, 0.5f);
  Frame([&] { DrawPictureLayer(&layer); });
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  for (Probe p : {Probe{102, 77, 0xFF0000}, Probe{297, 122, 0xFF0000}, Probe{97, 100, 0},
                  Probe{303, 100, 0}, Probe{200, 72, 0}, Probe{200, 128, 0}})
    ExpectNear(Pixel(p.x, p.y), p.rgb, 8, p.x, p.y);
  // The partner, a full-screen blue at half alpha, is drawn after the layer, over it: blue
  // mixed half into the red where the layer is, half into black beside it.
  PictureLayer partner = {};
  LoadPicture(&partner, "blue.bmp", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(partner.sprite, nullptr);
  SetLayerAlpha(&partner, 0.5f);
  layer.state = PictureIdle;  // motion 0: the layer stays put and opaque
  FrameDelta = 1.0f / 60;
  Frame([&] { UpdatePicture(&layer, &partner); });
  ExpectNear(Pixel(200, 100), 0x800080, 8, 200, 100);
  ExpectNear(Pixel(20, 20), 0x000080, 8, 20, 20);
  // A layer whose picture is gone draws neither itself nor its partner.
  ReleasePicture(&layer);
  Frame([&] { UpdatePicture(&layer, &partner); });
  ExpectNear(Pixel(20, 20), 0, 0, 20, 20);
  ReleasePicture(&partner);
}

TEST_F(PictureDraw, FrameRateTextAndAlphaOverlay) {
  Clear();
  DrawFps();
  int lit_text = 0, lit_below = 0;
  std::vector<uint32_t> v = SurfaceValues(BackBuffer);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint32_t p = v[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF;
      if (p == 0) continue;
      if (y < 24 && x < 240) {
        ++lit_text;
        EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << "colour 0xFFC0C0 is blue over red";
      } else {
        ++lit_below;
      }
    }
  EXPECT_GT(lit_text, 50) << "the text at (0, 0)";
  EXPECT_EQ(lit_below, 0);

  BeginAlphaOverlay();
  EXPECT_EQ(RenderState(D3DRENDERSTATE_ZWRITEENABLE), static_cast<DWORD>(FALSE));
  EXPECT_EQ(RenderState(D3DRENDERSTATE_ZENABLE), static_cast<DWORD>(FALSE));
  EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
  EXPECT_EQ(RenderState(D3DRENDERSTATE_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(RenderState(D3DRENDERSTATE_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  EndAlphaOverlay();
  EXPECT_EQ(RenderState(D3DRENDERSTATE_ZENABLE), static_cast<DWORD>(TRUE));
  EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
}

}  // namespace
