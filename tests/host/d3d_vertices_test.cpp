// kova-test: kernels=general,sse2
// The device's vertex side pinned bit for bit: lit, fogged, textured scenes whose triangles lie
// inside, on and across each clipping plane and the guard band, drawn through
// DrawIndexedPrimitiveVB and hashed (picture and the rasteriser's counts): a change to the
// transforms, lighting, outcodes, clipping or screen mapping that moves one bit shows here.
// And the four-vertices-at-once lighting held equal to one vertex at a time over random states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/capture.h"
#include "d3d/pipeline.h"
#include "lit_peer.h"

namespace {

struct Drawn {
  uint64_t hash;
  uint64_t triangles, pixels;
};

Drawn DrawAndHash(const LitSpec& spec) {
  RasterSetThreads(1);
  LitOurs ours;
  EXPECT_TRUE(ours.Open(spec));
  GetRasterCounters() = {};
  ours.Draw(spec);
  const RasterCounters counts = GetRasterCounters();
  const PixelBuffer& p = *SurfacePixels(ours.lc.back);
  uint64_t hash = 0;
  for (int y = 0; y < p.height; ++y) {
    const uint64_t row = HostFnv1a64(p.Row(y), static_cast<size_t>(p.width) * 4);
    hash = HostFnv1a64(&row, 8) ^ (hash * 31);
  }
  return {hash, counts.triangles, counts.pixels};
}

// A floor at height y of columns from x = -20000 to 20000 and rows at the given depths, indexed
// so that vertices are shared between triangles inside the view and triangles clipped: it
// crosses the near and far planes (with a row exactly on each) and both side guard bands.
void Floor(float y, std::vector<LitVertex>* verts, std::vector<WORD>* indices) {
  const float rows[] = {-100, -1, 0.5f, 1, 1.5f, 3, 10, 60, 400, 1999, 2000, 2600};
  const float columns[] = {-20000, -3000, -40, -6, -1, 0, 2, 7, 50, 2500, 20000};
  const int nc = static_cast<int>(std::size(columns));
  verts->clear();
  indices->clear();
  for (float z : rows)
    for (int c = 0; c < nc; ++c)
      verts->push_back({columns[c], y, z, 0, 1, 0, static_cast<float>(c) * 0.3f, z * 0.01f});
  for (int r = 0; r + 1 < static_cast<int>(std::size(rows)); ++r)
    for (int c = 0; c + 1 < nc; ++c) {
      WORD p = static_cast<WORD>(r * nc + c), q = static_cast<WORD>(p + nc);
      indices->insert(indices->end(), {p, q, static_cast<WORD>(p + 1), static_cast<WORD>(p + 1),
                                       q, static_cast<WORD>(q + 1)});
    }
}

LitSpec FloorScene(bool wall, float y = -3) {
  LitSpec s = LitTorusScene();
  s.world = IdentityMatrix();
  if (wall) {  // the floor turned a quarter about z: a wall across the top and bottom planes
    s.world._11 = 0, s.world._12 = 1, s.world._21 = -1, s.world._22 = 0;
  }
  s.cull = D3DCULL_NONE;
  Floor(y, &s.vertices, &s.indices);
  return s;
}

struct Case {
  const char* name;
  LitSpec spec;
  Drawn expected;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"torus inside", LitTorusScene(), {0x06eb84c12261d74cull, 8743, 456167}});
  LitSpec near = LitTorusScene();
  near.world._43 = 9;  // the ring passes behind the eye and beside it
  cases.push_back({"torus across the near plane", near, {0x21625a468435889aull, 3199, 209261}});
  LitSpec far = LitTorusScene();
  far.projection = PerspectiveMatrix(0.8f, 0.75f, 1.0f, 36.0f);
  cases.push_back({"torus across the far plane", far, {0x61aafe67eb704210ull, 8680, 455792}});
  cases.push_back({"floor across near, far and the side guard bands", FloorScene(false), {0x5a2635a151d2e66bull, 80, 391168}});
  cases.push_back({"wall across the top and bottom guard bands", FloorScene(true), {0x23b6e3ae9d2fcb6bull, 59, 391680}});
  // Seen from below, lit from above: half vectors facing away from the normal (no highlight).
  cases.push_back({"ceiling lit from above", FloorScene(false, 3), {0x1bbc1d86c4084d3full, 80, 392192}});
  LitSpec broken = LitTorusScene();
  broken.vertices[123].x = std::numeric_limits<float>::quiet_NaN();
  broken.vertices[5000].z = std::numeric_limits<float>::infinity();
  broken.vertices[7777].ny = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"torus with vertices not finite", broken, {0x991ab699effc762eull, 8737, 456105}});
  return cases;
}

TEST(VertexPipeline, ScreenOutputIsPinned) {
  for (const Case& c : Cases()) {
    const Drawn d = DrawAndHash(c.spec);
    EXPECT_EQ(d.hash, c.expected.hash) << c.name << std::hex << ": 0x" << d.hash;
    EXPECT_EQ(d.triangles, c.expected.triangles) << c.name;
    EXPECT_EQ(d.pixels, c.expected.pixels) << c.name;
  }
}

// Random lights (directional and point, in and out of range, attenuations whose sum can be
// zero or negative, one at a vertex), materials, viewer, normalisation and fog settings (fog
// start and end equal among them), and vertices with short,
// zero and non-finite normals, 37 a draw so that the last ones go one at a time: the screen
// vertices, clip positions and outcodes of both ways, byte for byte.
TEST(VertexPipeline, FourAtOnceIsOneAtATime) {
  std::mt19937 random(36);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto color = [&] { return D3DCOLORVALUE{real(0, 1), real(0, 1), real(0, 1), real(0, 1)}; };
  FvfLayout layout;
  ASSERT_TRUE(DecodeFvf(0x112, &layout));
  for (int round = 0; round < 400; ++round) {
    PipelineState s;
    s.world = TranslationMatrix(real(-2, 2), real(-2, 2), real(5, 20));
    s.world._11 = real(0.5f, 2), s.world._23 = real(-1, 1), s.world._32 = real(-1, 1);
    s.projection = PerspectiveMatrix(real(0.5f, 1.5f), 0.75f, 1.0f, real(30, 3000));
    s.view = s.world1 = IdentityMatrix();
    s.viewport = {0, 0, 640, 480, 0, 1};
    s.material.dcvDiffuse = color(), s.material.dcvAmbient = color();
    s.material.dcvSpecular = color(), s.material.dcvEmissive = color();
    s.material.dvPower = real(0.5f, 60);
    s.ambient = static_cast<uint32_t>(random());
    s.specular = random() % 4 != 0;
    s.normalize = random() % 4 != 0;
    s.local_viewer = random() % 2 != 0;
    s.fog = random() % 2 != 0;
    s.fog_vertex_mode = D3DFOG_LINEAR;
    s.fog_start = real(0, 10), s.fog_end = round % 16 == 3 ? s.fog_start : real(10, 40);
    const int lights = static_cast<int>(random() % 5);
    for (int i = 0; i < lights; ++i) {
      D3DLIGHT7 l{};
      l.dltType = random() % 2 ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
      l.dcvDiffuse = color(), l.dcvSpecular = color(), l.dcvAmbient = color();
      l.dvPosition = {real(-20, 20), real(-20, 20), real(-5, 30)};
      l.dvDirection = {real(-1, 1), real(-1, 1), real(-1, 1)};
      l.dvRange = real(1, 40);
      l.dvAttenuation0 = random() % 3 ? real(-0.5f, 1) : 0;
      l.dvAttenuation1 = real(-0.05f, 0.2f), l.dvAttenuation2 = real(0, 0.01f);
      s.lights.push_back(l);
    }
    std::vector<LitVertex> v(37);
    for (LitVertex& p : v) {
      p = {real(-8, 8), real(-8, 8), real(-8, 8), real(-1, 1), real(-1, 1), real(-1, 1), real(0, 4),
           real(0, 4)};
      if (random() % 16 == 0) p.nx = p.ny = p.nz = 0;
      if (random() % 32 == 0) p.ny = std::numeric_limits<float>::quiet_NaN();
      if (random() % 32 == 0) p.x = std::numeric_limits<float>::infinity();
    }
    if (round % 8 == 0 && lights > 0) {  // a vertex where a light is (eye space is world space)
      s.world = IdentityMatrix();
      v[5].x = s.lights[0].dvPosition.x, v[5].y = s.lights[0].dvPosition.y;
      v[5].z = s.lights[0].dvPosition.z;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(v.data());
    VertexBatch four, one;
    ProcessVertices(s, data, layout, 0, 37, &four, true);
    ProcessVertices(s, data, layout, 0, 37, &one, false);
    for (size_t i = 0; i < v.size(); ++i) {
      // The stage's coordinates and everything before them; the unused sets are not written.
      const size_t bytes = offsetof(RasterVertex, tex) + sizeof(float[2]);
      ASSERT_EQ(std::memcmp(&four.vertices[i], &one.vertices[i], bytes), 0)
          << "round " << round << ", vertex " << i;
      ASSERT_EQ(std::memcmp(&four.clip[i], &one.clip[i], sizeof(VertexBatch::ClipPoint)), 0)
          << "round " << round << ", vertex " << i;
    }
  }
}

}  // namespace
