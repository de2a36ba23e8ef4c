// The general kernel (SSE2, and AVX2 and AVX-512 where the processor has them) against the
// general path it stands for, byte for byte in target and depth, for single triangles, meshes
// and heaps of triangles that it draws in batches across them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_queue.h"
#include "raster/texel_reads.h"

namespace {

// The first byte at which two buffers differ, or -1.
long FirstDifference(const PixelStorage& a, const PixelStorage& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

const PixelFormat kTargets[] = {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8,
                                PixelFormat::kR5G6B5,   PixelFormat::kX1R5G5B5,
                                PixelFormat::kA1R5G5B5, PixelFormat::kA4R4G4B4,
                                PixelFormat::kR8G8B8};
const PixelFormat kDepths[] = {PixelFormat::kD16, PixelFormat::kD24X8, PixelFormat::kD32};

std::vector<RasterKernels> VectorSets() {
  std::vector<RasterKernels> sets = {RasterKernels::kSse2};
  for (RasterKernels set : {RasterKernels::kAvx2, RasterKernels::kAvx512})
    if (static_cast<int>(set) <= static_cast<int>(RasterBestKernels())) sets.push_back(set);
  return sets;
}

// Random triangles under random states of everything the kernel takes: target, texture and
// depth formats; perspective and affine; Gouraud and flat colours out of range now and then;
// up to three stages of any operation and argument (with their modifiers), textures of every
// format, power-of-two and other sizes, every address mode, linear and nearest; specular,
// vertex fog, blending, every depth test, with and without writes, z out of 0..1, texture
// coordinates far out of range or not a number.
TEST(RasterGeneralKernel, MatchesTheGeneralPath) {
  // D3DTOP_*: select, modulate (1x, 2x, 4x), add, add signed, subtract, the four blends, and
  // values the cascade treats as select.
  const uint32_t ops[] = {2, 3, 4, 4, 4, 5, 6, 7, 7, 8, 10, 12, 13, 14, 16, 9, 24};
  struct Blend {
    bool on;
    uint32_t src, dest;
  } blends[] = {{false, 2, 1}, {true, 5, 6}, {true, 2, 2}, {true, 12, 1}, {true, 9, 3}};
  constexpr int kW = 150, kH = 40;

  std::mt19937 rng(5);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto unit = [&] { return static_cast<float>(rng() % 100001u) / 100000.0f; };
  uint64_t kernel_pixels = 0;
  for (int round = 0; round < 400; ++round) {
    PixelBuffer target, depth, textures[3];
    AllocatePixels(&target, kTargets[round % 7], kW, kH);
    for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
    RasterState s;
    s.target = &target;
    s.clip_x0 = pick(4), s.clip_y0 = pick(3), s.clip_x1 = kW - pick(4), s.clip_y1 = kH - pick(3);
    s.cull = 1;
    s.gouraud = pick(5) != 0;
    s.specular = pick(2) != 0;
    s.texture_factor = static_cast<uint32_t>(rng());
    s.fog = pick(2) != 0, s.fog_color = static_cast<uint32_t>(rng());
    const Blend blend = blends[pick(5)];
    s.blend = blend.on, s.src_blend = blend.src, s.dest_blend = blend.dest;
    const int stages = pick(4);
    for (int k = 0; k < stages; ++k) {
      RasterStage& st = s.stages[k];
      auto arg = [&] { return static_cast<uint32_t>(pick(6)) | (pick(4) == 0 ? 0x10u : 0u) |
                              (pick(4) == 0 ? 0x20u : 0u); };
      st.color_op = ops[pick(17)], st.color_arg1 = arg(), st.color_arg2 = arg();
      st.alpha_op = pick(4) == 0 ? 1 : ops[pick(17)];
      st.alpha_arg1 = arg(), st.alpha_arg2 = arg();
      if (pick(3) == 0)  // alpha as colour, the usual stage
        st.alpha_op = st.color_op, st.alpha_arg1 = st.color_arg1, st.alpha_arg2 = st.color_arg2;
      st.tex_set = k;
      st.address_u = static_cast<uint32_t>(1 + pick(4)), st.address_v = static_cast<uint32_t>(1 + pick(4));
      st.mag_linear = pick(3) != 0, st.min_linear = pick(3) != 0;
      if (pick(6) != 0) {
        const int tw = pick(3) == 0 ? 5 + pick(20) : 1 << (1 + pick(7));
        const int th = pick(3) == 0 ? 3 + pick(20) : 1 << pick(7);
        AllocatePixels(&textures[k], kTargets[pick(7)], tw, th);
        for (uint8_t& b : textures[k].storage) b = static_cast<uint8_t>(rng());
        st.texture = &textures[k];
      }
    }
    if (stages == 0 && pick(2)) s.stages[0].color_op = 1;  // no stage at all: the diffuse colour
    // Every tenth round whose cascade has a stage: the lit, textured one, the first stage alone
    // modulating its texture by the diffuse colour, colour and alpha alike.
    if (round % 10 == 3 && stages > 0) {
      RasterStage& st = s.stages[0];
      st.color_op = st.alpha_op = 4;
      st.color_arg1 = st.alpha_arg1 = round % 20 == 3 ? 2 : 1;  // texture, current
      st.color_arg2 = st.alpha_arg2 = round % 20 == 3 ? round % 40 == 3 : 2;
      s.stages[1].color_op = 1;
    }
    if (pick(5) != 0) {
      AllocatePixels(&depth, kDepths[pick(3)], kW, kH);
      for (uint8_t& b : depth.storage) b = static_cast<uint8_t>(rng());
      s.depth = &depth, s.z_enable = true, s.z_write = pick(4) != 0;
      s.z_func = static_cast<uint32_t>(1 + pick(8));
      s.z_bias = pick(3) == 0 ? -static_cast<float>(pick(16)) / 65535.0f : 0.0f;
    }

    // Perspective (the three 1/w differ), affine, and now and then an affine row of constant
    // v, which takes the row sampler.
    const int kind = pick(3);
    const bool flat_z = pick(4) == 0;
    const float z_flat = unit() * 1.4f - 0.2f;
    const float v_row = unit() * 4 - 2;
    // Now and then texture coordinates far outside 0..1, some beyond the range that reads texel
    // 0, or not a number at one corner.
    const int far = pick(10);
    const float spread = far == 0 ? 131072.0f : 3.0f;
    RasterVertex v[3];
    for (RasterVertex& r : v) {
      r = RasterVertex{};
      r.x = unit() * (kW + 40) - 20, r.y = unit() * (kH + 16) - 8;
      r.z = flat_z ? z_flat : unit() * 1.4f - 0.2f;
      r.rhw = kind == 0 ? 0.05f + unit() * 2 : 1.0f;
      for (int c = 0; c < 4; ++c) {
        r.diffuse[c] = unit() * 290 - 15;
        r.specular[c] = unit() * 290 - 15;
      }
      for (int t = 0; t < 3; ++t) {
        r.tex[t][0] = (unit() * 2 - 1) * spread;
        r.tex[t][1] = kind == 2 ? v_row : (unit() * 2 - 1) * spread;
      }
    }
    if (far == 1) v[pick(3)].tex[0][pick(2)] = std::nanf("");
    if (kind == 2) v[1].y = v[0].y;  // a row of constant v needs dv/dx = 0 exactly
    if (pick(6) == 0)
      for (RasterVertex& r : v) std::copy(v[0].diffuse, v[0].diffuse + 4, r.diffuse);

    auto draw = [&](RasterKernels set, PixelBuffer* t, PixelBuffer* zb) {
      EXPECT_TRUE(RasterUseKernels(set));
      s.target = t;
      if (s.depth) s.depth = zb;
      GetRasterCounters() = {};
      RasterTriangle(s, v[0], v[1], v[2]);
      RasterTriangle(s, v[0], v[2], v[1]);  // the other winding over the same pixels
      return GetRasterCounters().general_spans;
    };
    PixelBuffer want = target, want_depth = depth;
    EXPECT_EQ(draw(RasterKernels::kGeneral, &want, &want_depth), 0u);
    for (RasterKernels set : VectorSets()) {
      // The AVX2 and AVX-512 sets read texels by gathers or by loads, whichever start-up chose:
      // both ways here.
      for (bool gathers : {false, true}) {
        if (gathers && set == RasterKernels::kSse2) continue;
        RasterUseTexelGathers(gathers);
        PixelBuffer got = target, got_depth = depth;
        kernel_pixels += draw(set, &got, &got_depth);
        ASSERT_EQ(FirstDifference(got.storage, want.storage), -1)
            << "round " << round << " set " << static_cast<int>(set) << " gathers " << gathers
            << " target " << static_cast<int>(target.format) << " stages " << stages << " kind "
            << kind;
        ASSERT_EQ(FirstDifference(got_depth.storage, want_depth.storage), -1) << "round " << round;
      }
    }
  }
  RasterUseTexelGathers(raster_internal::MeasuredTexelReads().gathers);
  RasterUseKernels(CpuKernelSet());
  EXPECT_GT(kernel_pixels, 200000u);  // the kernel drew most of it
}

// Meshes of small triangles, the kernel's usual work: many short pieces of several rows packed
// together, runs longer than a batch, pieces that end a group of eight anywhere. Each target
// format under each depth format and test, a perspective textured, lit and fogged state, the
// mesh drawn twice at different depths so that the test passes and fails within a run.
TEST(RasterGeneralKernel, MatchesTheGeneralPathOverMeshes) {
  const float cells[] = {1.7f, 3.3f, 6.1f, 13.0f, 41.0f};  // grid cell sizes in pixels
  constexpr int kW = 140, kH = 52;
  std::mt19937 rng(17);
  auto unit = [&] { return static_cast<float>(rng() % 100001u) / 100000.0f; };
  PixelBuffer texture;
  AllocatePixels(&texture, PixelFormat::kX8R8G8B8, 64, 32);
  for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
  uint64_t kernel_pixels = 0;
  int round = 0;
  for (PixelFormat tf : kTargets)
    for (PixelFormat zf : kDepths)
      for (uint32_t func = 1; func <= 8; ++func, ++round) {
        PixelBuffer target, depth;
        AllocatePixels(&target, tf, kW, kH);
        AllocatePixels(&depth, zf, kW, kH);
        for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : depth.storage) b = static_cast<uint8_t>(rng());
        RasterState s;
        s.clip_x1 = kW, s.clip_y1 = kH;
        s.cull = 1;
        s.z_enable = true, s.z_write = round % 5 != 0, s.z_func = func;
        s.specular = true;
        s.fog = true, s.fog_color = 0x406080u;
        s.blend = round % 4 == 0, s.src_blend = 5, s.dest_blend = 6;
        s.stages[0].color_op = 4, s.stages[0].color_arg1 = 2, s.stages[0].color_arg2 = 0;
        s.stages[0].alpha_op = 4, s.stages[0].alpha_arg1 = 2, s.stages[0].alpha_arg2 = 0;
        s.stages[0].mag_linear = s.stages[0].min_linear = round % 3 != 0;
        s.stages[0].texture = &texture;
        const float cell = cells[round % 5];
        const int nx = static_cast<int>(kW / cell) + 2, ny = static_cast<int>(kH / cell) + 2;
        std::vector<RasterVertex> grid(static_cast<size_t>(nx * ny));
        for (int j = 0; j < ny; ++j)
          for (int i = 0; i < nx; ++i) {
            RasterVertex& r = grid[static_cast<size_t>(j * nx + i)];
            r = RasterVertex{};
            r.x = (static_cast<float>(i) + unit() * 0.6f - 0.3f) * cell - 2;
            r.y = (static_cast<float>(j) + unit() * 0.6f - 0.3f) * cell - 2;
            r.z = unit() * 1.2f - 0.1f;
            r.rhw = 0.2f + unit();
            for (int c = 0; c < 4; ++c) r.diffuse[c] = unit() * 270 - 5, r.specular[c] = unit() * 270 - 5;
            r.tex[0][0] = static_cast<float>(i) * 0.37f, r.tex[0][1] = static_cast<float>(j) * 0.29f;
          }
        std::vector<uint32_t> indices;
        for (int j = 0; j + 1 < ny; ++j)
          for (int i = 0; i + 1 < nx; ++i) {
            const uint32_t a = static_cast<uint32_t>(j * nx + i), b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(nx), d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
          }
        auto draw = [&](RasterKernels set, PixelBuffer* t, PixelBuffer* zb) {
          EXPECT_TRUE(RasterUseKernels(set));
          s.target = t, s.depth = zb;
          GetRasterCounters() = {};
          std::vector<RasterVertex> v = grid;
          for (int pass = 0; pass < 2; ++pass) {
            RasterTriangles(s, v.data(), indices.data(), indices.size() / 3);
            for (RasterVertex& r : v) r.z = 1.0f - r.z;
          }
          return GetRasterCounters().general_spans;
        };
        PixelBuffer want = target, want_depth = depth;
        draw(RasterKernels::kGeneral, &want, &want_depth);
        for (RasterKernels set : VectorSets()) {
          PixelBuffer got = target, got_depth = depth;
          kernel_pixels += draw(set, &got, &got_depth);
          ASSERT_EQ(FirstDifference(got.storage, want.storage), -1)
              << "set " << static_cast<int>(set) << " target " << static_cast<int>(tf) << " depth "
              << static_cast<int>(zf) << " func " << func << " cell " << cell;
          ASSERT_EQ(FirstDifference(got_depth.storage, want_depth.storage), -1)
              << "set " << static_cast<int>(set) << " depth " << static_cast<int>(zf) << " func "
              << func << " cell " << cell;
        }
      }
  RasterUseKernels(CpuKernelSet());
  EXPECT_GT(kernel_pixels, 500000u);
}

// The kernel batches the pieces of consecutive triangles of a call whose plans agree but for
// their planes; drawn so, they must give what the triangles drawn one after another give. Heaps
// of small triangles over one another at different and at equal depths, under every depth test,
// blended and not, with plans that change in the middle of the call: flat colours of different
// values among Gouraud ones, affine triangles among perspective ones, affine rows of constant v
// (the row sampler) among others, and triangles that other paths draw (the sprite kernels, the
// fused sprite pass, and DrawChunk for one whose colour work is skipped, which still writes
// depth). Each heap is drawn in two calls with a depth clear between, at once and through the
// queue's bands, against the general path.
TEST(RasterGeneralKernel, BatchedTrianglesDrawAsOneAfterAnother) {
  enum Mix { kGouraud, kFlatAmongGouraud, kAffineAmongPerspective, kConstantVRows, kOtherPaths };
  struct Heap {
    const char* name;
    Mix mix;
    bool equal_depth;
    bool blend;
    uint32_t src, dest;
  } const heaps[] = {
      {"gouraud", kGouraud, false, false, 2, 1},
      {"gouraud, equal depths", kGouraud, true, false, 2, 1},
      {"blended", kGouraud, false, true, 5, 6},
      {"added, equal depths", kGouraud, true, true, 2, 2},
      {"flat among gouraud", kFlatAmongGouraud, false, true, 5, 6},
      {"affine among perspective", kAffineAmongPerspective, true, false, 2, 1},
      {"constant v rows among others", kConstantVRows, false, true, 2, 2},
      {"other paths between", kOtherPaths, false, true, 5, 6},
      {"other paths between, equal depths", kOtherPaths, true, true, 5, 6},
  };
  const PixelFormat targets[] = {PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5,
                                 PixelFormat::kA8R8G8B8};
  constexpr int kW = 72, kH = 44, kTriangles = 400;
  std::mt19937 rng(23);
  auto unit = [&] { return static_cast<float>(rng() % 100001u) / 100000.0f; };
  PixelBuffer texture;
  AllocatePixels(&texture, PixelFormat::kA8R8G8B8, 32, 16);
  for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
  uint64_t kernel_triangles = 0, kernel_batches = 0;
  int round = 0;
  for (const Heap& heap : heaps)
    for (uint32_t func = 1; func <= 8; ++func, ++round) {
      RasterState s;
      s.clip_x1 = kW, s.clip_y1 = kH;
      s.cull = 1;
      s.z_enable = true, s.z_write = round % 7 != 3, s.z_func = func;
      s.blend = heap.blend, s.src_blend = heap.src, s.dest_blend = heap.dest;
      RasterStage& st = s.stages[0];
      st.color_op = 4, st.color_arg1 = 2, st.color_arg2 = 0;
      st.alpha_op = 4, st.alpha_arg1 = 2, st.alpha_arg2 = 0;
      st.mag_linear = st.min_linear = true;
      st.texture = &texture;
      // The sprite's state (no specular or fog) where other paths must take some triangles.
      if (heap.mix != kOtherPaths) s.specular = true, s.fog = true, s.fog_color = 0x305070u;

      const float depth = unit();
      std::vector<RasterVertex> v;
      for (int t = 0; t < kTriangles; ++t) {
        const float cx = unit() * kW, cy = unit() * kH, size = 2 + unit() * 9;
        const int kind = static_cast<int>(rng() % 4);
        const bool flat = heap.mix == kFlatAmongGouraud && kind == 0;
        const bool affine = (heap.mix == kAffineAmongPerspective && kind != 0) ||
                            heap.mix == kConstantVRows;
        // An axis-aligned half quad of constant depth and v along its rows: the sprite kernels
        // (16-bit target) or the fused pass (32-bit) draw it under the sprite's state.
        const bool sprite = heap.mix == kOtherPaths && kind == 0;
        const bool invisible = heap.mix == kOtherPaths && kind == 1;  // alpha 0: colour skipped
        const bool constant_v = sprite || (heap.mix == kConstantVRows && kind != 0);
        const uint32_t colour = static_cast<uint32_t>(rng());
        const float z = heap.equal_depth || sprite ? depth : unit();
        for (int i = 0; i < 3; ++i) {
          RasterVertex r{};
          const float angle = static_cast<float>(i) * 2.1f + unit() * 0.8f;
          r.x = cx + size * std::cos(angle), r.y = cy + size * std::sin(angle);
          if (sprite) r.x = cx + (i == 1 ? size : 0), r.y = cy + (i == 2 ? size : 0);
          r.z = heap.equal_depth || sprite ? z : z + unit() * 0.2f;
          r.rhw = affine || sprite ? 1.0f : 0.3f + unit();
          for (int c = 0; c < 4; ++c) {
            r.diffuse[c] = flat || sprite ? static_cast<float>((colour >> (8 * c)) & 255)
                                          : unit() * 270 - 5;
            r.specular[c] = unit() * 270 - 5;
          }
          if (invisible) r.diffuse[3] = -unit() * 10;
          r.tex[0][0] = (r.x + unit()) * 0.11f;
          r.tex[0][1] = constant_v ? cy * 0.07f : r.y * 0.09f + unit() * 0.5f;
          v.push_back(r);
        }
      }
      std::vector<uint32_t> indices(v.size());
      for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
      const size_t half = kTriangles / 2;

      PixelBuffer target, zbuffer;
      AllocatePixels(&target, targets[round % 3], kW, kH);
      AllocatePixels(&zbuffer, kDepths[round % 3], kW, kH);
      for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
      ClearDepth(&zbuffer, 0.5f, 0, 0, kW, kH);
      const int clear[4] = {5, 9, 40, 30};
      // The two calls with the depth clear between them, at once or queued.
      auto draw = [&](RasterKernels set, bool queued, PixelBuffer* t, PixelBuffer* zb) {
        EXPECT_TRUE(RasterUseKernels(set));
        s.target = t, s.depth = zb;
        GetRasterCounters() = {};
        if (queued) {
          RasterQueue queue;
          queue.AddTriangles(s, v.data(), indices.data(), half);
          queue.AddClearDepth(zb, 0.25f, clear[0], clear[1], clear[2], clear[3]);
          queue.AddTriangles(s, v.data(), indices.data() + 3 * half, kTriangles - half);
          queue.Draw();
        } else {
          RasterTriangles(s, v.data(), indices.data(), half);
          ClearDepth(zb, 0.25f, clear[0], clear[1], clear[2], clear[3]);
          RasterTriangles(s, v.data(), indices.data() + 3 * half, kTriangles - half);
        }
        return GetRasterCounters();
      };
      PixelBuffer want = target, want_depth = zbuffer;
      const RasterCounters general = draw(RasterKernels::kGeneral, false, &want, &want_depth);
      for (RasterKernels set : VectorSets())
        for (bool queued : {false, true}) {
          PixelBuffer got = target, got_depth = zbuffer;
          const RasterCounters counts = draw(set, queued, &got, &got_depth);
          const char* route = queued ? "queued" : "at once";
          ASSERT_EQ(FirstDifference(got.storage, want.storage), -1)
              << heap.name << ", func " << func << ", set " << static_cast<int>(set) << ", "
              << route << ", target " << static_cast<int>(target.format);
          ASSERT_EQ(FirstDifference(got_depth.storage, want_depth.storage), -1)
              << heap.name << ", func " << func << ", set " << static_cast<int>(set) << ", "
              << route << ", depth " << static_cast<int>(zbuffer.format);
          EXPECT_EQ(counts.pixels, general.pixels) << heap.name << ", " << route;
          EXPECT_EQ(counts.triangles, general.triangles) << heap.name << ", " << route;
          if (!queued) kernel_triangles += counts.triangles, kernel_batches += counts.general_batches;
        }
    }
  RasterUseKernels(CpuKernelSet());
  // The batches held several triangles each: the heaps' triangles are of 10 to 250 pixels.
  EXPECT_GT(kernel_batches, 0u);
  EXPECT_LT(kernel_batches * 3, kernel_triangles);
}

// A triangle that samples the target it draws into sees what the triangles before it in the
// call drew: quads side by side, each copying the one on its left, carry the first one's
// pattern to the last, on every path.
TEST(RasterGeneralKernel, ATriangleSamplingItsTargetSeesTheTrianglesBefore) {
  constexpr int kW = 64, kH = 16, kQuad = 8;
  std::vector<RasterKernels> sets = VectorSets();
  sets.push_back(RasterKernels::kGeneral);
  for (RasterKernels set : sets) {
    ASSERT_TRUE(RasterUseKernels(set));
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kA8R8G8B8, kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kQuad; ++x)
        ArgbToPixel(target.format, 0xFF000000u | ((x * 31 + y * 97) & 255) * 0x10101u,
                    target.Row(y) + 4 * x);
    RasterState s;
    s.target = &target;
    s.clip_x1 = kW, s.clip_y1 = kH;
    s.cull = 1;
    s.stages[0].color_op = 2, s.stages[0].color_arg1 = 2;  // the texture: the target itself
    s.stages[0].alpha_op = 2, s.stages[0].alpha_arg1 = 2;
    s.stages[0].texture = &target;
    std::vector<RasterVertex> v;
    std::vector<uint32_t> indices;
    for (int q = 1; q < kW / kQuad; ++q) {
      const uint32_t at = static_cast<uint32_t>(v.size());
      for (int corner = 0; corner < 4; ++corner) {
        RasterVertex r{};
        const float x = static_cast<float>(q * kQuad + (corner & 1) * kQuad) - 0.5f;
        const float y = static_cast<float>((corner >> 1) * kH) - 0.5f;
        r.x = x, r.y = y, r.rhw = 1;
        // Texel x - kQuad at pixel x, row y at row y: half a texel past each texel's corner.
        r.tex[0][0] = (x - kQuad + 0.5f) / kW, r.tex[0][1] = (y + 0.5f) / kH;
        v.push_back(r);
      }
      indices.insert(indices.end(), {at, at + 1, at + 3, at, at + 3, at + 2});
    }
    RasterTriangles(s, v.data(), indices.data(), indices.size() / 3);
    for (int y = 0; y < kH; ++y)
      for (int x = kQuad; x < kW; ++x)
        ASSERT_EQ(PixelToArgb(target.format, target.Row(y) + 4 * x),
                  PixelToArgb(target.format, target.Row(y) + 4 * (x % kQuad)))
            << x << " " << y << " set " << static_cast<int>(set);
  }
  RasterUseKernels(CpuKernelSet());
}

// A stage without a texture that selects the specular colour gets it, on every path, though
// specular is not added and no texture is bound.
TEST(RasterGeneralKernel, AnUntexturedStageReadsTheSpecularColour) {
  std::vector<RasterKernels> sets = VectorSets();
  sets.push_back(RasterKernels::kGeneral);
  for (RasterKernels set : sets) {
    ASSERT_TRUE(RasterUseKernels(set));
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kA8R8G8B8, 16, 4);
    RasterState s;
    s.target = &target;
    s.clip_x1 = 16, s.clip_y1 = 4;
    s.cull = 1;
    s.stages[0].color_op = 2, s.stages[0].color_arg1 = 4;  // select D3DTA_SPECULAR
    s.stages[0].alpha_op = 2, s.stages[0].alpha_arg1 = 4;
    RasterVertex v[4] = {};
    const float xy[4][2] = {{0, 0}, {16, 0}, {16, 4}, {0, 4}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].rhw = 1;
      v[i].specular[0] = 10, v[i].specular[1] = 20, v[i].specular[2] = 30, v[i].specular[3] = 40;
    }
    RasterTriangle(s, v[0], v[1], v[2]);
    RasterTriangle(s, v[0], v[2], v[3]);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(PixelToArgb(target.format, target.Row(y) + 4 * x), 0x280A141Eu)
            << x << " " << y << " set " << static_cast<int>(set);
  }
  RasterUseKernels(CpuKernelSet());
}

}  // namespace

// A depth is quantised as round(z maxv) with z clamped to 0..1 and maxv = 2^bits - 1, in
// double (z maxv + 1/2, truncated): exact for 16 and 24 bits, and for 32 bits rounded as
// double arithmetic rounds it. Worked here for depths on and beside the half-way points where
// a rounding or a truncation goes wrong, by every set (the general path first), at every lane
// of a group (the rows start at x = 0 and run over 21 pixels).
TEST(RasterGeneralKernel, QuantisesDepthsAsTheFormula) {
  constexpr int kW = 21, kH = 2;
  const PixelFormat formats[] = {PixelFormat::kD16, PixelFormat::kD24X8, PixelFormat::kD32};
  for (PixelFormat format : formats) {
    const uint32_t maxv = format == PixelFormat::kD16     ? 0xFFFFu
                          : format == PixelFormat::kD24X8 ? 0xFFFFFFu
                                                          : 0xFFFFFFFFu;
    std::vector<float> zs = {0.0f, -0.0f, 1e-30f, -0.25f, 1.0f, 1.5f, 0.25f, 0.5f, 0.75f,
                             std::nextafter(1.0f, 0.0f), 0.3f, 0.123456789f};
    // Just past 1/2, where z maxv rounded to double goes up to the next whole number for the
    // first four floats (1/2 + k 2^-24, k = 1 .. 4) but not from the fifth on; 2^-10 and its
    // neighbours, and a float below it whose depth in 32 bits is not z 2^32 truncated.
    for (int k = 1; k <= 6; ++k) zs.push_back(0.5f + static_cast<float>(k) * 0x1p-24f);
    zs.insert(zs.end(), {0x1p-10f, std::nextafter(0x1p-10f, 0.0f), std::nextafter(0x1p-10f, 1.0f),
                         0x1.000006p-11f});
    // The half-way points (k + 1/2) / maxv for small, middle and large k, and the floats on
    // either side of them.
    for (double k : {0.0, 1.0, 2.0, 255.0, 4095.0, 32767.0, maxv / 2.0 - 0.5, maxv - 2.0, maxv - 1.0}) {
      const float h = static_cast<float>((k + 0.5) / maxv);
      zs.insert(zs.end(), {h, std::nextafter(h, 0.0f), std::nextafter(h, 2.0f),
                           std::nextafter(std::nextafter(h, 0.0f), 0.0f)});
    }
    for (float z : zs) {
      const double clamped = z < 0 ? 0.0 : z > 1 ? 1.0 : static_cast<double>(z);
      const uint32_t want = static_cast<uint32_t>(std::floor(clamped * maxv + 0.5));
      std::vector<RasterKernels> sets = VectorSets();
      sets.insert(sets.begin(), RasterKernels::kGeneral);
      for (RasterKernels set : sets) {
        PixelBuffer target, depth;
        AllocatePixels(&target, PixelFormat::kX8R8G8B8, kW, kH);
        AllocatePixels(&depth, format, kW, kH);
        RasterState s;
        s.target = &target, s.depth = &depth;
        s.clip_x0 = 0, s.clip_y0 = 0, s.clip_x1 = kW, s.clip_y1 = kH;
        s.z_enable = true, s.z_write = true, s.z_func = 8;  // always: every pixel writes
        s.stages[0].color_op = 1;
        auto at = [&](float x, float y) {
          RasterVertex r{};
          r.x = x, r.y = y, r.z = z, r.rhw = 1;
          for (float& c : r.diffuse) c = 200;
          return r;
        };
        ASSERT_TRUE(RasterUseKernels(set));
        GetRasterCounters() = {};
        RasterTriangle(s, at(0, 0), at(kW, 0), at(kW, kH));
        RasterTriangle(s, at(0, 0), at(kW, kH), at(0, kH));
        if (set != RasterKernels::kGeneral) {
          EXPECT_GT(GetRasterCounters().general_spans, 0u);
        }
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const uint8_t* p = depth.Row(y) + x * (format == PixelFormat::kD16 ? 2 : 4);
            uint32_t got = 0;
            std::memcpy(&got, p, format == PixelFormat::kD16 ? 2 : 4);
            if (format == PixelFormat::kD24X8) got &= 0xFFFFFFu;
            ASSERT_EQ(got, want) << "format " << static_cast<int>(format) << " z " << z << " ("
                                 << std::hexfloat << z << std::defaultfloat << ") set "
                                 << static_cast<int>(set) << " at " << x << ", " << y;
          }
      }
    }
  }
  RasterUseKernels(CpuKernelSet());
}
