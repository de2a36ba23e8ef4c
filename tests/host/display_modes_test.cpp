// The display modes offered fit the desktop: D3DX's list and DirectDraw's full-screen list both
// stop at the desktop's size (KOVA_DESKTOP here), and a headless run with no desktop given keeps
// the whole fixed list.
#include <gtest/gtest.h>
#include <host/d3dx.h>
#include <host/ddraw.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ddraw/drivers.h"

namespace {

struct Size {
  DWORD width, height;
  bool operator==(const Size&) const = default;
};

// The distinct sizes of D3DX's list, in its order.
std::vector<Size> D3dxSizes() {
  std::vector<Size> sizes;
  const DWORD n = D3DXGetMaxNumVideoModes(0, 0);
  for (DWORD i = 0; i < n; ++i) {
    D3DX_VIDMODEDESC m;
    EXPECT_EQ(D3DXGetVideoMode(0, 0, i, &m), S_OK);
    if (sizes.empty() || !(sizes.back() == Size{m.width, m.height}))
      sizes.push_back({m.width, m.height});
  }
  return sizes;
}

HRESULT WINAPI CollectSize(LPDDSURFACEDESC2 desc, LPVOID context) {
  static_cast<std::vector<Size>*>(context)->push_back({desc->dwWidth, desc->dwHeight});
  return DDENUMRET_OK;
}

class DisplayModes : public ::testing::Test {
 protected:
  void UseDesktop(const char* size) {
    if (size)
      setenv("KOVA_DESKTOP", size, 1);
    else
      unsetenv("KOVA_DESKTOP");
    ReloadHostSettings();
    ResetDisplayLists();
  }
  void TearDown() override { UseDesktop(nullptr); }
};

TEST_F(DisplayModes, StopAtTheDesktopsSize) {
  struct Case {
    const char* desktop;
    Size largest;
    size_t sizes;
  } cases[] = {
      {nullptr, {1600, 1200}, 8},     // headless: the fixed list
      {"1920x1080", {1400, 1050}, 7}, // 1600 x 1200 is taller than the desktop
      {"1280x1024", {1280, 1024}, 6}, {"1280x960", {1280, 960}, 5},
      {"1024x768", {1024, 768}, 3},   {"800x600", {800, 600}, 2},
      {"640x480", {640, 480}, 1},     {"320x200", {640, 480}, 1},  // the smallest is always there
      {"1600xfoo", {1600, 1200}, 8},  // a setting that does not read is no setting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop ? c.desktop : "none");
    UseDesktop(c.desktop);
    ASSERT_EQ(D3DXInitialize(), S_OK);
    std::vector<Size> sizes = D3dxSizes();
    ASSERT_EQ(sizes.size(), c.sizes);
    EXPECT_EQ(sizes.front(), (Size{640, 480}));
    EXPECT_EQ(sizes.back(), c.largest);
    EXPECT_EQ(D3DXGetMaxNumVideoModes(0, 0), 2 * c.sizes) << "each at 16 and 32 bits";

    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr),
              DD_OK);
    std::vector<Size> full_screen;
    ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &full_screen, CollectSize), DD_OK);
    EXPECT_EQ(full_screen.size(), 2 * c.sizes);
    for (const Size& s : full_screen)
      EXPECT_TRUE(s.width <= c.largest.width && s.height <= c.largest.height)
          << s.width << " x " << s.height;
    dd->Release();
    D3DXUninitialize();
  }
}

}  // namespace
