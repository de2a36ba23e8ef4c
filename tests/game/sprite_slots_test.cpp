// Sprite slots over a started headless engine: loading, the draw order read back from the back
// buffer and the device trace, the 2D render states with fog on and off, the design-to-screen
// scale, and the slots and readers that must do nothing when they cannot act.
#include "game/sprite_slots.h"

#include <cstring>
#include <string>

#include "ddraw/surface_access.h"
#include "engine/base/memory.h"
#include "engine/engine_fixture.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"
#include "game/setup.h"
#include "periphery_fixture.h"

namespace {

using periphery::SolidBmp;

// Each test starts on a running engine with every slot empty, Display zeroed and two 32 x 32
// single-colour bitmaps written under the test drive's spr folder.
class SpriteSlotsTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    ClearSlots();
    Display = {};
    WriteTestFile(TestPath("drives/c/spr/red.bmp"), SolidBmp(32, 32, 0xFF0000));
    WriteTestFile(TestPath("drives/c/spr/green.bmp"), SolidBmp(32, 32, 0x00FF00));
  }
  void TearDown() override {
    // Slots are released before the engine is stopped.
    ReleaseAllSlots();
    StartedEngine::TearDown();
  }
  // Reads one 32-bit word of the back buffer at (x, y) and keeps its low 24 bits, dropping the top
  // byte.
  static uint32_t Pixel(int x, int y) {
    PixelBuffer* px = SurfacePixels(BackBuffer);
    uint32_t word = 0;
    std::memcpy(&word, px->At(x, y), 4);
    return word & 0xFFFFFF;
  }
  // Clears to black, then draws every slot in one scene; a failed ASSERT_EQ here ends only this
  // helper, not the test.
  void Frame() {
    D3dxContext->SetClearColor(0x000000);
    ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    ASSERT_EQ(0, BeginScene());
    DrawSlots();
    EndScene();
  }
};

TEST_F(SpriteSlotsTest, HigherSlotsAreDrawnOnTop) {
  // Slot 5 is loaded before slot 2 yet drawn over it, so drawing follows slot number, not load
  // order.
  ASSERT_EQ(LoadSlot(5, "C:\\spr\\green.bmp"), 1);
  ASSERT_EQ(LoadSlot(2, "C:\\spr\\red.bmp"), 1);
  // An 8 x 8 slot away at 300, 300 adds a third draw call without covering the tested pixel.
  ASSERT_EQ(CreateSlot(9, 8, 8), 1);
  for (int slot : {2, 5}) SetSlotPosition(slot, 100, 100);
  SetSlotPosition(9, 300, 300);
  float xy[2] = {};
  GetSlotPositionVector(5, xy);
  EXPECT_EQ(xy[0], 100.0f);
  EXPECT_EQ(GetSpriteAlpha(SpriteSlots[5]), 1.0f);
  // The loaded picture's edge texels are kept out of the quad.
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(SpriteSlots[5]->vertices, &n, &v);
  float u_min = 1, u_max = 0;
  for (int i = 0; i < n; ++i) {
    u_min = std::min(u_min, v[i].u);
    u_max = std::max(u_max, v[i].u);
  }
  EXPECT_FLOAT_EQ(u_min, 0.001f);
  EXPECT_FLOAT_EQ(u_max, 0.999f);

  StartD3dTrace();
  Frame();
  // One DrawPrimitive per slot in use: slots 2, 5 and 9.
  EXPECT_EQ(Calls(TakeD3dTrace(), "DrawPrimitive").size(), 3u);
  EXPECT_EQ(Pixel(110, 110), 0x00FF00u);  // slot 5 over slot 2
  SetSlotHidden(5, 1);
  Frame();
  // With slot 5 hidden, the red of slot 2 beneath it shows.
  EXPECT_EQ(Pixel(110, 110), 0xFF0000u);

  ReleaseAllSlots();
  StartD3dTrace();
  Frame();
  EXPECT_TRUE(Calls(TakeD3dTrace(), "DrawPrimitive").empty());
}

TEST_F(SpriteSlotsTest, ReloadingAndReleasingLeaveNoSpriteBehind) {
  // Comparing EngineHeapTotal before and after shows whether the sprite's memory came back.
  DWORD before = EngineHeapTotal;
  ASSERT_EQ(LoadSlot(3, "C:\\spr\\red.bmp"), 1);
  DWORD one = EngineHeapTotal;
  ASSERT_EQ(LoadSlot(3, "C:\\spr\\green.bmp"), 1);
  EXPECT_EQ(EngineHeapTotal, one);  // the first sprite was released
  ReleaseSlot(3);
  EXPECT_EQ(SpriteSlots[3], nullptr);
  EXPECT_EQ(EngineHeapTotal, before);
  ReleaseSlot(3);  // twice: nothing left to release
}

TEST_F(SpriteSlotsTest, SlotsThatCannotActDoNothing) {
  ASSERT_EQ(LoadSlot(4, "C:\\spr\\red.bmp"), 1);
  // A failed load empties the slot instead of keeping a released sprite.
  EXPECT_EQ(LoadSlot(4, "C:\\spr\\missing.bmp"), 0);
  EXPECT_EQ(SpriteSlots[4], nullptr);
  std::string long_name = "C:\\spr\\" + std::string(300, 'x') + ".bmp";
  // A path of over 300 characters gets no slot path, and loading it fails.
  EXPECT_EQ(SlotPath(long_name.c_str()), nullptr);
  EXPECT_EQ(LoadSlot(4, long_name.c_str()), 0);
  // -1 and 100 lie outside the slots, 4 was emptied by the failed load and 99 was never filled;
  // every call below must leave things unchanged.
  for (int slot : {-1, 100, 4, 99}) {
    SCOPED_TRACE(slot);
    if (slot < 0 || slot >= 100) {
      EXPECT_EQ(LoadSlot(slot, "C:\\spr\\red.bmp"), 0);
      EXPECT_EQ(CreateSlot(slot, 4, 4), 0);
    }
    // The outputs start at 7 so a getter that writes to them is caught.
    float xy[2] = {7, 7}, x = 7, y = 7;
    SetSlotHidden(slot, 1);
    SetSlotRotation(slot, 1);
    SetSlotUniformScale(slot, 2);
    SetSlotSize(slot, 3, 3);
    SetSlotPosition(slot, 1, 1);
    SetSlotPositionVector(slot, xy);
    SetSlotPivotVector(slot, xy);
    SetSlotAlpha(slot, 0.5f);
    SetSlotMaterial(slot, nullptr);
    GetSlotPosition(slot, &x, &y);
    GetSlotPositionVector(slot, xy);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(xy[1], 7.0f);
    ReleaseSlot(slot);
  }
  StartD3dTrace();
  Frame();
  EXPECT_TRUE(Calls(TakeD3dTrace(), "DrawPrimitive").empty());
}

TEST_F(SpriteSlotsTest, TwoDimensionalStatesWithAndWithoutFog) {
  struct Case {
    int fog;
    std::vector<std::string> begin, end;
  } cases[] = {
      {1,
       {"SetRenderState 28 0", "SetRenderState 29 0", "SetRenderState 137 0", "SetRenderState 7 0",
        "SetRenderState 19 5", "SetRenderState 20 6"},
       {"SetRenderState 7 1", "SetRenderState 137 1", "SetRenderState 28 1"}},
      {0,
       {"SetRenderState 29 0", "SetRenderState 137 0", "SetRenderState 7 0", "SetRenderState 19 5",
        "SetRenderState 20 6"},
       {"SetRenderState 7 1", "SetRenderState 137 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fog);
    SetFogEnable(c.fog, 0);
    // BlendStateCache is set to 1 first so its reset to 0 by Begin2dRenderState shows.
    BlendStateCache = 1;
    StartD3dTrace();
    Begin2dRenderState();
    // With fog on, the trace has one more state, 28, turned to 0 at the start and back to 1 at the
    // end; the other states match.
    EXPECT_EQ(Calls(TakeD3dTrace(), "SetRenderState"), c.begin);
    EXPECT_EQ(BlendStateCache, 0);
    End2dRenderState();
    EXPECT_EQ(Calls(TakeD3dTrace(), "SetRenderState"), c.end);
  }
}

TEST_F(SpriteSlotsTest, DesignCoordinatesScaleToTheChosenScreen) {
  // Display zeroed by SetUp means 640 x 480, so design coordinates pass through unchanged.
  EXPECT_EQ(ScreenX(123), 123);  // no mode chosen: 640 x 480
  EXPECT_EQ(ScreenY(77), 77);
  Display.width = 1024;
  Display.height = 768;
  struct Case {
    int in, out;  // 1024 / 640 = 768 / 480: one table for both
  } cases[] = {{320, 512}, {1, 1}, {-1, -1}, {639, 1022}, {0, 0}, {-639, -1022}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenX(c.in), c.out) << c.in;
    EXPECT_EQ(ScreenY(c.in), c.out) << c.in;
  }
  EXPECT_EQ(ScreenY(240), 384);
  EXPECT_FLOAT_EQ(ScreenXf(1.0f), 1.6f);
  EXPECT_FLOAT_EQ(ScreenYf(240.0f), 384.0f);
  // Each call gives the next number as text with a trailing space.
  EXPECT_STREQ(NextNumberText(), "0 ");
  EXPECT_STREQ(NextNumberText(), "1 ");
}

TEST_F(SpriteSlotsTest, FileReaders) {
  WriteTestFile(TestPath("drives/c/spr/data.bin"), "0123456789");
  WriteTestFile(TestPath("drives/c/spr/empty.bin"), "");
  char buffer[16] = {};
  // Reads exactly the first 4 bytes; the buffer was zeroed, so "0123" is terminated.
  EXPECT_EQ(ReadFileInto("C:\\spr\\data.bin", buffer, 4), 1);
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(ReadFileInto("C:\\spr\\none.bin", buffer, 4), 0);

  // A max of 0 reads the whole file, a smaller max cuts the read and a larger one stops at the
  // file's 10 bytes; an empty or missing file gives 0 and no block.
  struct Case {
    const char* path;
    unsigned max;
    int size;
    const char* bytes;
  } cases[] = {
      {"C:\\spr\\data.bin", 0, 10, "0123456789"},
      {"C:\\spr\\data.bin", 3, 3, "012"},
      {"C:\\spr\\data.bin", 50, 10, "0123456789"},
      {"C:\\spr\\empty.bin", 0, 0, nullptr},
      {"C:\\spr\\none.bin", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.max));
    // The block starts non-null so a read that yields nothing must be seen to set it to null.
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(ReadWholeFile(c.path, &block, c.max), c.size);
    if (c.bytes == nullptr) {
      EXPECT_EQ(block, nullptr);
      continue;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), c.size), c.bytes);
    SysMemFree(block);
  }
  // A block that cannot be had.
  HostFailNextCalls("HeapAlloc", 1, 0);
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(ReadWholeFile("C:\\spr\\data.bin", &block, 0), 0);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
