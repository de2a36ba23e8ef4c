// The rasteriser on several threads draws what one thread draws, byte for byte: the story's
// frame (both depths), the lit torus, and batches of overlapping random triangles under depth,
// blending and every band boundary, with the same counts; and the device, which queues a
// scene's calls for the threads, gives what it gives drawing each call at once, whatever
// touches the pixels between two calls.
// kova-test: timeout=300
#include <gtest/gtest.h>

#include <host/gdi.h>

#include <random>
#include <vector>

#include "lit_peer.h"
#include "raster/raster.h"
#include "story_scene.h"

namespace {

std::vector<uint8_t> Bytes(const PixelBuffer& p) {
  std::vector<uint8_t> out;
  const size_t row = static_cast<size_t>(p.width) * BytesPerPixel(p.format);
  for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.Row(y), p.Row(y) + row);
  return out;
}

struct Drawn {
  std::vector<uint8_t> pixels;
  RasterCounters counts;
};

template <typename Draw>
Drawn DrawWithThreads(int threads, const PixelBuffer& target, Draw&& draw) {
  RasterSetThreads(threads);
  GetRasterCounters() = {};
  draw();
  Drawn d{Bytes(target), GetRasterCounters()};
  RasterSetThreads(1);
  return d;
}

void ExpectSame(const Drawn& one, const Drawn& four, const char* what) {
  EXPECT_GT(one.counts.pixels, 0u) << what;
  EXPECT_TRUE(one.pixels == four.pixels) << what << ": the pictures differ";
  EXPECT_EQ(one.counts.triangles, four.counts.triangles) << what;
  EXPECT_EQ(one.counts.pixels, four.counts.pixels) << what;
  EXPECT_EQ(one.counts.sprite_spans, four.counts.sprite_spans) << what;
}

TEST(RasterThreads, TheStoryFrameIsTheOneThreadFrame) {
  for (bool bits16 : {false, true}) {
    StoryScene scene;
    ASSERT_TRUE(CreateStoryScene(1024, 768, bits16, 1024, &scene));
    const PixelBuffer& back = *SurfacePixels(scene.back);
    const Drawn one = DrawWithThreads(1, back, [&] { DrawStoryFrame(&scene); });
    const Drawn four = DrawWithThreads(4, back, [&] { DrawStoryFrame(&scene); });
    ExpectSame(one, four, bits16 ? "story frame, 16 bits" : "story frame, 32 bits");
    ReleaseStoryScene(&scene);
  }
}

TEST(RasterThreads, TheLitSceneIsTheOneThreadScene) {
  LitSpec spec = LitTorusScene();
  LitOurs ours;
  ASSERT_TRUE(ours.Open(spec));
  const PixelBuffer& back = *SurfacePixels(ours.lc.back);
  const Drawn one = DrawWithThreads(1, back, [&] { ours.Draw(spec); });
  const Drawn four = DrawWithThreads(4, back, [&] { ours.Draw(spec); });
  ExpectSame(one, four, "lit scene");
}

// Overlapping triangles of every size, some thin across many bands, drawn over one another with
// depth tests and writes and with blending, so that any pixel drawn out of order shows.
TEST(RasterThreads, OverlappingRandomTrianglesKeepTheirOrder) {
  std::mt19937 random(36);
  auto coordinate = [&](float extent) {
    return std::uniform_real_distribution<float>(-20.0f, extent + 20.0f)(random);
  };
  std::vector<RasterVertex> vertices;
  std::vector<uint32_t> indices;
  for (int t = 0; t < 600; ++t) {
    for (int k = 0; k < 3; ++k) {
      RasterVertex v = {};
      v.x = coordinate(301), v.y = coordinate(203);
      if (t % 5 == 0 && k > 0) v.x = vertices.back().x + 1.5f;  // tall and thin
      v.z = std::uniform_real_distribution<float>(0, 1)(random);
      v.rhw = 1;
      for (float& c : v.diffuse) c = static_cast<float>(random() % 256);
      vertices.push_back(v);
      indices.push_back(static_cast<uint32_t>(vertices.size() - 1));
    }
  }
  for (PixelFormat format : {PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5}) {
    for (bool blend : {false, true}) {
      PixelBuffer target, depth;
      AllocatePixels(&target, format, 301, 203);
      AllocatePixels(&depth, PixelFormat::kD16, 301, 203);
      RasterState s;
      s.target = &target;
      s.depth = &depth;
      s.clip_x1 = 301, s.clip_y1 = 203;
      s.z_enable = !blend, s.z_write = !blend;
      s.blend = blend, s.src_blend = 5, s.dest_blend = 6;
      s.cull = 1;
      s.stages[0].color_op = 3, s.stages[0].color_arg2 = 0;  // the diffuse colour
      s.stages[0].alpha_op = 3, s.stages[0].alpha_arg2 = 0;
      auto draw = [&] {
        ClearPixels(&target, 0xFF102030u, 0, 0, 301, 203);
        ClearDepth(&depth, 1, 0, 0, 301, 203);
        RasterTriangles(s, vertices.data(), indices.data(), indices.size() / 3);
      };
      const Drawn one = DrawWithThreads(1, target, draw);
      for (int threads : {2, 3, 4, 7}) {
        const Drawn many = DrawWithThreads(threads, target, draw);
        ExpectSame(one, many, blend ? "random triangles, blended" : "random triangles, depth");
      }
    }
  }
}

// ---- A scene of many calls through the device -----------------------------------------------

// What a scene does between two of its draw calls, touching pixels that the calls before it
// draw into or read (or, for the last two, changing how the calls after it are drawn).
enum class Between {
  kNothing,
  kLockTarget,      // reads the target and writes a stripe over it
  kLockDepth,       // reads the depth buffer
  kBltOntoTarget,   // colour-keyed glyph blits, as the script player draws text
  kBltFromTarget,   // copies part of the target away and reads the copy
  kDcOnTarget,      // reads and sets pixels through a DC
  kLockTexture,     // rewrites a texture the calls before and after it sample
  kLoadTexture,     // the same through D3DX
  kReleaseTexture,  // frees the texture the calls before it sampled
  kPresent,         // shows the frame so far and reads what was shown
  kClearDepth,      // a clear between the calls
  kOneThread,       // the threads set to one in the middle of the scene
};

struct SceneDrawn {
  std::vector<uint8_t> pixels, depth;
  std::vector<uint8_t> seen;  // what the action between the calls read
  RasterCounters counts;
};

void Append(const PixelBuffer& p, std::vector<uint8_t>* out) {
  const std::vector<uint8_t> bytes = Bytes(p);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// A surface of the format and size whose pixels are a pattern of the seed, black where
// (x / 3 + y / 3 + seed) % 4 == 0 (the glyphs' colour key).
IDirectDrawSurface7* PatternSurface(IDirectDraw7* dd, PixelFormat format, int size, int seed,
                                    DWORD caps) {
  IDirectDrawSurface7* s = nullptr;
  if (CreateSurfaceOfFormat(dd, format, size, size, caps, &s) != DD_OK) return nullptr;
  PixelBuffer* px = SurfacePixels(s);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      ArgbToPixel(px->format,
                  (x / 3 + y / 3 + seed) % 4 ? StoryTexel(seed, x, y) | 0x80000000u : 0xFF000000u,
                  px->Row(y) + x * BytesPerPixel(px->format));
  return s;
}

// The story's frame with 200 sprites of 10 to 50 pixels after its three layers, one call each,
// over the three textures in turn, at depths that make some hide others, with the blend off for
// a stretch; the action comes between sprites 99 and 100.
SceneDrawn DrawManyCalls(int threads, Between action) {
  SceneDrawn d;
  StoryScene scene;
  if (!CreateStoryScene(640, 480, false, 256, &scene)) return d;
  IDirect3DDevice7* dev = scene.dev;
  IDirectDraw7* dd = scene.ctx->GetDD();
  IDirectDrawSurface7* depth = scene.ctx->GetZBuffer();
  IDirectDrawSurface7* primary = scene.ctx->GetPrimary();
  const PixelFormat format = SurfacePixels(scene.back)->format;

  struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
  };
  std::mt19937 random(7);
  std::vector<V> quads;
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(random() % 620) - 10, y = static_cast<float>(random() % 460);
    const float size = static_cast<float>(10 + random() % 41), z = (random() % 100) / 100.0f;
    const uint32_t c = ((64 + random() % 192) << 24) | (random() & 0xFFFFFFu);
    const V a{x, y, z, 1, c, 0, 0, 0}, b{x + size, y, z, 1, c, 0, 1, 0};
    const V e{x + size, y + size, z, 1, c, 0, 1, 1}, f{x, y + size, z, 1, c, 0, 0, 1};
    quads.insert(quads.end(), {a, b, e, a, e, f});
  }
  IDirect3DVertexBuffer7* vb = nullptr;
  D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_SYSTEMMEMORY, 0x1C4,
                           static_cast<DWORD>(quads.size())};
  void* mem = nullptr;
  if (scene.d3d->CreateVertexBuffer(&desc, &vb, 0) == D3D_OK &&
      vb->Lock(DDLOCK_WAIT, &mem, nullptr) == D3D_OK) {
    std::memcpy(mem, quads.data(), quads.size() * sizeof(V));
    vb->Unlock();
  }
  IDirectDrawSurface7* glyph = PatternSurface(dd, format, 24, 5, DDSCAPS_OFFSCREENPLAIN);
  DDCOLORKEY key{0, 0};
  if (glyph) glyph->SetColorKey(DDCKEY_SRCBLT, &key);
  IDirectDrawSurface7* spare = PatternSurface(dd, format, 256, 6, DDSCAPS_TEXTURE);
  IDirectDrawSurface7* copy = PatternSurface(dd, format, 200, 7, DDSCAPS_OFFSCREENPLAIN);
  if (!vb || !depth || !primary || !glyph || !spare || !copy) {
    ADD_FAILURE() << "the scene's surfaces could not be made";
    return d;
  }

  auto act = [&] {
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof(lock);
    switch (action) {
      case Between::kNothing: break;
      case Between::kLockTarget:
        if (scene.back->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr) != DD_OK) break;
        Append(*SurfacePixelsForQueue(scene.back), &d.seen);
        for (int y = 200; y < 216; ++y)
          std::memset(static_cast<uint8_t*>(lock.lpSurface) + y * lock.lPitch, 0x5A, 640 * 4);
        scene.back->Unlock(nullptr);
        break;
      case Between::kLockDepth:
        if (depth->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr) != DD_OK) break;
        Append(*SurfacePixelsForQueue(depth), &d.seen);
        depth->Unlock(nullptr);
        break;
      case Between::kBltOntoTarget:
        for (int i = 0; i < 40; ++i) {
          RECT r{8 + (i % 20) * 30, 100 + (i / 20) * 30, 8 + (i % 20) * 30 + 16,
                 100 + (i / 20) * 30 + 16};
          scene.back->Blt(&r, glyph, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
        }
        break;
      case Between::kBltFromTarget: {
        RECT r{100, 100, 300, 300};
        copy->BltFast(0, 0, scene.back, &r, DDBLTFAST_WAIT);
        Append(*SurfacePixelsForQueue(copy), &d.seen);
        break;
      }
      case Between::kDcOnTarget: {
        HDC dc = nullptr;
        if (scene.back->GetDC(&dc) != DD_OK) break;
        for (int i = 0; i < 64; ++i) {
          const COLORREF c = GetPixel(dc, 10 * i, 7 * i);
          d.seen.insert(d.seen.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c >> 16)});
          SetPixel(dc, 10 * i + 1, 7 * i, RGB(255, 0, 255));
        }
        scene.back->ReleaseDC(dc);
        break;
      }
      case Between::kLockTexture:
        if (scene.tex[0]->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr) != DD_OK) break;
        for (int y = 0; y < 256; ++y)
          std::memset(static_cast<uint8_t*>(lock.lpSurface) + y * lock.lPitch, y, 256 * 4);
        scene.tex[0]->Unlock(nullptr);
        break;
      case Between::kLoadTexture: {
        std::vector<uint32_t> texels(256 * 256);
        for (int i = 0; i < 256 * 256; ++i)
          texels[static_cast<size_t>(i)] = StoryTexel(9, i % 256, i / 256);
        D3DXLoadTextureFromMemory(dev, scene.tex[1], 0, texels.data(), nullptr, D3DX_SF_A8R8G8B8,
                                  D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT);
        break;
      }
      case Between::kReleaseTexture:
        dev->SetTexture(0, nullptr);
        spare->Release();
        spare = nullptr;
        break;
      case Between::kPresent:
        scene.ctx->UpdateFrame(0);
        Append(*SurfacePixels(primary), &d.seen);
        break;
      case Between::kClearDepth:
        scene.ctx->Clear(D3DCLEAR_ZBUFFER);
        break;
      case Between::kOneThread:
        RasterSetThreads(1);
        break;
    }
  };

  RasterSetThreads(threads);
  GetRasterCounters() = {};
  DrawStoryFrame(&scene);
  scene.ctx->Clear(D3DCLEAR_ZBUFFER);  // the layers lie at depth 0, which would hide every sprite
  dev->BeginScene();
  for (int i = 0; i < 200; ++i) {
    if (i == 100) act();
    // The spare texture goes to the sprites just before the action, which may free it.
    const bool spare_one = spare && i >= 90 && i < 100;
    dev->SetTexture(0, spare_one ? spare : scene.tex[i % 3]);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, i < 130 || i >= 160);
    dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, static_cast<DWORD>(6 * i), 6, 0);
  }
  dev->EndScene();
  d.counts = GetRasterCounters();
  d.pixels = Bytes(*SurfacePixels(scene.back));
  d.depth = Bytes(*SurfacePixels(depth));
  RasterSetThreads(1);

  for (IDirectDrawSurface7* s : {glyph, spare, copy, depth, primary})
    if (s) s->Release();
  vb->Release();
  dd->Release();
  ReleaseStoryScene(&scene);
  return d;
}

TEST(RasterThreads, ASceneOfManyCallsIsTheOneThreadScene) {
  const struct {
    Between action;
    const char* name;
    bool reads;  // whether the action reads pixels back
  } kCases[] = {
      {Between::kNothing, "nothing", false},
      {Between::kLockTarget, "a lock of the target", true},
      {Between::kLockDepth, "a lock of the depth buffer", true},
      {Between::kBltOntoTarget, "blits onto the target", false},
      {Between::kBltFromTarget, "a blit from the target", true},
      {Between::kDcOnTarget, "a DC on the target", true},
      {Between::kLockTexture, "a texture rewritten through a lock", false},
      {Between::kLoadTexture, "a texture loaded by D3DX", false},
      {Between::kReleaseTexture, "a texture freed", false},
      {Between::kPresent, "a present", true},
      {Between::kClearDepth, "a clear of the depth buffer", false},
      {Between::kOneThread, "the threads set to one", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const SceneDrawn one = DrawManyCalls(1, c.action);
    const SceneDrawn four = DrawManyCalls(4, c.action);
    ASSERT_FALSE(one.pixels.empty());
    EXPECT_EQ(!one.seen.empty(), c.reads);
    EXPECT_GT(one.counts.triangles, 400u);
    EXPECT_TRUE(one.pixels == four.pixels) << "the pictures differ";
    EXPECT_TRUE(one.depth == four.depth) << "the depth buffers differ";
    EXPECT_TRUE(one.seen == four.seen) << "what was read between the calls differs";
    EXPECT_EQ(one.counts.triangles, four.counts.triangles);
    EXPECT_EQ(one.counts.pixels, four.counts.pixels);
    EXPECT_EQ(one.counts.sprite_spans, four.counts.sprite_spans);
  }
}

// The lit torus in slices of 600 triangles, one call each, the second half under vertex fog
// off and flat shading: many calls of the general path, and state changes between them.
TEST(RasterThreads, TheLitSceneInManyCallsIsTheOneThreadScene) {
  LitSpec spec = LitTorusScene();
  LitOurs ours;
  ASSERT_TRUE(ours.Open(spec));
  IDirect3DDevice7* dev = ours.lc.dev;
  const DWORD n = static_cast<DWORD>(spec.vertices.size());
  auto draw = [&] {
    ours.lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    dev->BeginScene();
    const size_t slice = 3 * 600;
    for (size_t first = 0; first < spec.indices.size(); first += slice) {
      const bool second_half = first * 2 >= spec.indices.size();
      dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, !second_half);
      dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, second_half ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
      const DWORD count = static_cast<DWORD>(std::min(slice, spec.indices.size() - first));
      dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, ours.vb, 0, n,
                                  const_cast<WORD*>(spec.indices.data() + first), count, 0);
    }
    dev->EndScene();
  };
  const PixelBuffer& back = *SurfacePixels(ours.lc.back);
  const Drawn one = DrawWithThreads(1, back, draw);
  const Drawn four = DrawWithThreads(4, back, draw);
  ExpectSame(one, four, "lit scene in many calls");
}

}  // namespace
