// kova-test: labels=peer timeout=300 kernels=general,sse2
// The story's frame at 256 x 192 drawn by the device and by llvmpipe agree: a mean absolute
// difference under 1 per channel and no channel off by more than 8.
#include <gtest/gtest.h>

#include <cstdlib>

#include "story_scene.h"

TEST(StoryPeer, FrameAgreesWithLlvmpipe) {
  StoryScene scene;
  ASSERT_TRUE(CreateStoryScene(256, 192, false, 1024, &scene));
  DrawStoryFrame(&scene);
  StoryPeer peer;
  if (!peer.Open(scene, false)) {
    ReleaseStoryScene(&scene);
    GTEST_SKIP() << "llvmpipe through OSMesa is not available";
  }
  peer.Draw(scene);
  double sum = 0;
  int worst = 0;
  for (int y = 0; y < scene.height; ++y)
    for (int x = 0; x < scene.width; ++x) {
      uint32_t a = StoryPixel(scene, x, y), b = peer.gl.At(x, y);
      for (int sh = 0; sh < 24; sh += 8) {
        int d = std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255));
        sum += d;
        worst = std::max(worst, d);
      }
    }
  double mean = sum / (3.0 * scene.width * scene.height);
  EXPECT_LT(mean, 1.0);
  EXPECT_LE(worst, 8);
  ReleaseStoryScene(&scene);
}
