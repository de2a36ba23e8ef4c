// kova-test: labels=peer timeout=300 kernels=general,sse2
// Lit, fogged and textured scenes drawn by the device and by llvmpipe under the equivalent
// fixed-function OpenGL state. Each scene has its thresholds beside it: the mean absolute
// difference per channel, and the share of pixels with a channel off by more than 8. A failing
// scene leaves both pictures under the test's folder (<scene>-ours.png, <scene>-peer.png).
//
// Known differences: pixels on triangle edges (the two rasterisers break ties on opposite
// edges, OpenGL's window being y-up), so the shares allow for a few edge pixels; spot lights
// use a hard cone (theta = phi) because OpenGL's spot exponent is not the device's falloff
// between two cones. Vertex blending and z bias have no fixed-function OpenGL counterpart and
// are checked against computed values in d3d_pipeline_test instead.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ddraw/frame_capture.h"
#include "lit_peer.h"
#include "support/test_support.h"

namespace {

D3DMATRIX RotationX(float a) {
  D3DMATRIX m = IdentityMatrix();
  m._22 = std::cos(a), m._23 = std::sin(a), m._32 = -std::sin(a), m._33 = std::cos(a);
  return m;
}

D3DLIGHT7 Light(D3DLIGHTTYPE type, D3DVECTOR pos, D3DVECTOR dir) {
  D3DLIGHT7 l{};
  l.dltType = type;
  l.dcvDiffuse = {0.9f, 0.8f, 0.7f, 1};
  l.dcvSpecular = {1, 1, 1, 1};
  l.dvPosition = pos;
  l.dvDirection = dir;
  l.dvRange = 1000;
  l.dvAttenuation0 = 1;
  l.dvTheta = l.dvPhi = 0.5f;
  return l;
}

LitSpec TorusScene(float distance = 40) {
  LitSpec s;
  Torus(24, 16, 10, 4, &s.vertices, &s.indices);
  s.world = Mul(RotationX(1.0f), TranslationMatrix(0, 0, distance));
  s.projection = PerspectiveMatrix(1.0f, 1.0f, 1.0f, 1000.0f);
  s.material.diffuse = {0.8f, 0.6f, 0.4f, 1};
  s.material.ambient = {1, 1, 1, 1};
  s.material.specular = {1, 1, 1, 1};
  s.material.power = 20;
  s.ambient = 0xFF202020u;
  s.lights.push_back(Light(D3DLIGHT_DIRECTIONAL, {0, 0, 0}, {0.3f, -0.5f, 1}));
  return s;
}

struct Scene {
  const char* name;
  LitSpec spec;
  double max_mean, max_share;
};

std::vector<Scene> Scenes() {
  std::vector<Scene> out;
  out.push_back({"directional", TorusScene(), 1.5, 0.03});
  {
    LitSpec s = TorusScene();
    s.lights = {Light(D3DLIGHT_POINT, {0, 15, 20}, {})};
    s.lights[0].dvAttenuation0 = 0, s.lights[0].dvAttenuation1 = 0.04f;
    s.specular = true;
    out.push_back({"point-specular", s, 2.0, 0.04});
  }
  {
    LitSpec s = TorusScene();
    s.lights = {Light(D3DLIGHT_SPOT, {0, 0, 0}, {0.1f, 0.1f, 1})};
    out.push_back({"spot", s, 2.0, 0.05});
  }
  for (DWORD mode : {D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2}) {
    LitSpec s = TorusScene();
    s.fog_mode = mode;
    s.fog_start = 30, s.fog_end = 50, s.fog_density = mode == D3DFOG_EXP ? 0.03f : 0.025f;
    s.fog_color = 0x00406080u;
    const char* names[] = {"", "fog-exp", "fog-exp2", "fog-linear"};
    out.push_back({names[mode], s, 2.0, 0.04});
  }
  for (int stages : {1, 2, 3}) {
    LitSpec s = TorusScene();
    s.stages = stages;
    const char* names[] = {"", "one-stage", "two-stages", "three-stages"};
    out.push_back({names[stages], s, 2.5, 0.05});
  }
  {
    LitSpec s = TorusScene();
    s.cull = D3DCULL_CCW;
    out.push_back({"culling", s, 1.5, 0.03});
  }
  {
    // Close enough to cross the near plane and all four sides of the view.
    LitSpec s = TorusScene();
    s.world = Mul(RotationX(1.0f), TranslationMatrix(0, 0, 10));
    out.push_back({"clipping", s, 2.0, 0.05});
  }
  return out;
}

TEST(LitPeer, ScenesAgreeWithLlvmpipe) {
  for (Scene& scene : Scenes()) {
    LitOurs ours;
    ASSERT_TRUE(ours.Open(scene.spec)) << scene.name;
    ours.Draw(scene.spec);
    LitPeer peer;
    if (!peer.Open(scene.spec)) GTEST_SKIP() << "llvmpipe through OSMesa is not available";
    peer.Draw(scene.spec);
    LitDifference d = CompareLit(ours, peer);
    // Each scene shows something: a comparison of two empty pictures proves nothing.
    int drawn = 0;
    for (int y = 0; y < scene.spec.height; ++y)
      for (int x = 0; x < scene.spec.width; ++x) drawn += ours.lc.Pixel(x, y) != 0;
    EXPECT_GT(drawn, scene.spec.width * scene.spec.height / 10) << scene.name;
    bool ok = d.mean <= scene.max_mean && d.share_off <= scene.max_share;
    EXPECT_LE(d.mean, scene.max_mean) << scene.name;
    EXPECT_LE(d.share_off, scene.max_share) << scene.name;
    if (!ok) {
      WritePng(TestPath(std::string(scene.name) + "-ours.png"), *SurfacePixels(ours.lc.back));
      PixelBuffer theirs;
      AllocatePixels(&theirs, PixelFormat::kX8R8G8B8, scene.spec.width, scene.spec.height);
      for (int y = 0; y < theirs.height; ++y)
        for (int x = 0; x < theirs.width; ++x)
          ArgbToPixel(theirs.format, peer.gl.At(x, y), theirs.Row(y) + 4 * x);
      WritePng(TestPath(std::string(scene.name) + "-peer.png"), theirs);
    }
    printf("%-14s mean %.3f off %.4f drawn %d\n", scene.name, d.mean, d.share_off, drawn);
  }
}

}  // namespace
