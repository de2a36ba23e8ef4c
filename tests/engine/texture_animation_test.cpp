// Texture animations and texture-pattern animations on meshes over the headless device: every
// tick mode, the cell grid both ways, the ripple of 16, 24 and 32-bit textures against the wave,
// the pattern keys and the cells they show, the grids and scrolls below one cell, and the sets.
#include "engine/anim/texture_animation.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/object_group.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"
#include "engine_fixture.h"

namespace {

// The base coordinates of the meshes' first vertex.
constexpr float kBaseU = 0.125f;
constexpr float kBaseV = 0.0625f;

class TextureAnimationTest : public StartedEngine {
 protected:
  void TearDown() override {
    for (EngineObject* o : made_) ReleaseObject(o);
    StartedEngine::TearDown();
  }
  template <typename T>
  T* Keep(T* object) {
    made_.push_back(AsObject(object));
    return object;
  }
  Mesh* MakeMesh() {
    Mesh* m = nullptr;
    EXPECT_EQ(0, CreateMesh(&m, kMeshVertexFormat, 3));
    MeshVertex v[3] = {};
    v[0].tu0 = kBaseU;
    v[0].tv0 = kBaseV;
    v[1].tu0 = 1;
    for (MeshVertex& x : v) x.nz = 1;
    EXPECT_EQ(0, SetMeshVertices(m, v, 3, nullptr, 0));
    return Keep(m);
  }
  UvSnapshot* Snapshot(Mesh* mesh) {
    UvSnapshot* s = nullptr;
    EXPECT_EQ(0, CreateUvSnapshotFromMesh(mesh, &s));
    return Keep(s);
  }
  // A texture animation over one mesh.
  TextureAnimation* Make(Mesh* mesh, int32_t mode, int32_t columns = 8, int32_t rows = 1) {
    TextureAnimation* a = nullptr;
    EXPECT_EQ(0, CreateTextureAnimation(&a));
    a->mode = mode;
    a->columns = columns;
    a->rows = rows;
    AppendGroupMember(a->snapshot_count, a->snapshots, Snapshot(mesh));
    return Keep(a);
  }
  static float OffsetU(Mesh* m) { return m->vertices[0].tu0 - kBaseU; }
  static float OffsetV(Mesh* m) { return m->vertices[0].tv0 - kBaseV; }
  Frame* FrameShowing(EngineObject* visual) {
    Frame* f = nullptr;
    EXPECT_EQ(0, CreateFrame(nullptr, &f));
    if (visual) SetFrameVisual(f, visual);
    return Keep(f);
  }
  std::vector<EngineObject*> made_;
};

TEST_F(TextureAnimationTest, ModesStepByTheTable) {
  struct Case {
    const char* what;
    int32_t mode, start, end, wait, direction, parameter1, parameter2;
    bool along_v;
    std::vector<float> offsets;  // after each tick
    const char* redrawn;         // per tick: 1 when the tick wrote the mesh's coordinates anew
  } cases[] = {
      {"LOOP 2 to 5", kTextureLoop, 2, 5, 0, 0, 0, 0, false,
       {1 / 8.f, 2 / 8.f, 3 / 8.f, 4 / 8.f, 5 / 8.f, 2 / 8.f, 3 / 8.f}, "1111111"},
      // Past the end pattern nothing is drawn anew.
      {"ONESHOT to 3", kTextureOneShot, 0, 3, 1, 0, 0, 0, false,
       {1 / 8.f, 2 / 8.f, 3 / 8.f, 3 / 8.f, 3 / 8.f}, "11100"},
      {"HSCROLL of 4", kTextureHScroll, 0, 0, 0, 0, 4, 0, false, {0.25f, 0.5f, 0.75f, 0, 0.25f},
       "11111"},
      {"HSCROLL of 4 backwards", kTextureHScroll, 0, 0, 0, 1, 4, 0, false,
       {0.75f, 0.5f, 0.25f, 0, 0.75f}, "11111"},
      {"VSCROLL of 4", kTextureVScroll, 0, 0, 0, 0, 4, 0, true, {0.25f, 0.5f}, "11"},
      {"LOOP every third tick", kTextureLoop, 0, 7, 3, 0, 0, 0, false,
       {0, 0, 1 / 8.f, 1 / 8.f, 1 / 8.f, 2 / 8.f}, "001001"},
      // The countdown starts at 1: a blink at the first step, back at the second, then
      // RandomTicks(0) + 5 = 5 steps to the next blink; the steps between only count down.
      {"RANDOM1", kTextureRandom1, 0, 0, 0, 0, 0, 5, false,
       {1 / 8.f, 0, 0, 0, 0, 1 / 8.f, 0}, "1100011"},
      {"MANUAL", kTextureManual, 0, 5, 0, 0, 4, 0, false, {0, 0}, "00"},
      {"RANDOM2", kTextureRandom2, 0, 5, 0, 0, 4, 0, false, {0, 0}, "00"},
      {"unknown mode", 99, 0, 5, 0, 0, 4, 0, false, {0, 0}, "00"},
      // Scrolls of fewer than one step do nothing: the offset would divide by them.
      {"HSCROLL of 0", kTextureHScroll, 0, 0, 0, 0, 0, 0, false, {0, 0}, "00"},
      {"VSCROLL of -3", kTextureVScroll, 0, 0, 0, 1, -3, 0, true, {0, 0}, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    srand(1);  // never the largest rand(): RandomTicks(0) is 0
    Mesh* mesh = MakeMesh();
    TextureAnimation* a = Make(mesh, c.mode);
    EXPECT_EQ(1, a->header.user_int);
    a->start_pattern = c.start;
    a->end_pattern = c.end;
    a->wait = c.wait;
    a->direction = c.direction;
    a->parameter1 = c.parameter1;
    a->parameter2 = c.parameter2;
    std::vector<float> seen;
    std::string redrawn;
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      mesh->uploaded = 1;  // a write of the coordinates marks them for upload again
      TickTextureAnimation(a);
      redrawn += mesh->uploaded ? '0' : '1';
      seen.push_back(c.along_v ? OffsetV(mesh) : OffsetU(mesh));
      EXPECT_FLOAT_EQ(0, c.along_v ? OffsetU(mesh) : OffsetV(mesh));
    }
    EXPECT_EQ(c.offsets, seen);
    EXPECT_EQ(c.redrawn, redrawn);
  }
}

TEST_F(TextureAnimationTest, RandomBlinkCountdownIsUnsigned) {
  Mesh* mesh = MakeMesh();
  TextureAnimation* a = Make(mesh, kTextureRandom1);
  a->header.user_int = -5;  // a negative countdown never blinks
  for (int i = 0; i < 10; ++i) TickTextureAnimation(a);
  EXPECT_EQ(0, a->current_pattern);
  EXPECT_EQ(-15, a->header.user_int);

  // Each draw is rand() / (32767 / n) by whole-number division, n below 1 counting as 1 and
  // n above 32767 as 32767; rand() is the runtime's generator, modelled here from seed 7.
  srand(7);
  uint32_t state = 7;
  auto next_rand = [&state] {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>(state >> 16 & 0x7FFF);
  };
  for (int32_t n : {0, -4, 1, 6, 100, 32767, 40000, INT32_MAX}) {
    SCOPED_TRACE(n);
    const int32_t bounded = n < 1 ? 1 : n > 32767 ? 32767 : n;
    for (int i = 0; i < 50; ++i) {
      const int32_t r = RandomTicks(n);
      EXPECT_EQ(next_rand() / (32767 / bounded), r);
      EXPECT_GE(r, 0);
      EXPECT_LE(r, bounded);
    }
  }
}

// A blink's countdown of RandomTicks(parameter 1) + parameter 2 holds at the largest count a
// file's parameter 2 can reach: it never wraps to a negative count that would stop the blinks.
TEST_F(TextureAnimationTest, RandomBlinkCountdownHoldsAtTheLargestCount) {
  Mesh* mesh = MakeMesh();
  TextureAnimation* a = Make(mesh, kTextureRandom1);
  a->parameter1 = 32767;  // RandomTicks(32767) is rand() itself
  a->parameter2 = INT32_MAX;
  srand(1);  // the runtime's first draw after seed 1 is 41
  TickTextureAnimation(a);
  EXPECT_EQ(1, a->current_pattern);
  EXPECT_EQ(INT32_MAX, a->header.user_int);
  TickTextureAnimation(a);  // back to cell 0
  TickTextureAnimation(a);  // the countdown steps down from the largest count
  EXPECT_EQ(0, a->current_pattern);
  EXPECT_EQ(INT32_MAX - 1, a->header.user_int);

  // Below the top the sum is kept as it is: 41 + 1000.
  a->header.user_int = 1;
  a->parameter2 = 1000;
  srand(1);
  TickTextureAnimation(a);
  EXPECT_EQ(1, a->current_pattern);
  EXPECT_EQ(1041, a->header.user_int);
}

TEST_F(TextureAnimationTest, CellsOfAGrid) {
  Mesh* mesh = MakeMesh();
  UvSnapshot* s = Snapshot(mesh);
  const struct {
    int32_t cell, direction, result;
    float u, v;
  } cases[] = {
      {5, 0, 5, 0.25f, 0.5f}, {5, 1, 5, 0.5f, 0.5f}, {9, 0, 1, 0.25f, 0}, {9, 1, 1, 0, 0.5f},
      {0, 0, 0, 0, 0},        {7, 0, 7, 0.75f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(c.result, SelectTextureCell(c.cell, s, 4, 2, c.direction));
    EXPECT_FLOAT_EQ(c.u, OffsetU(mesh));
    EXPECT_FLOAT_EQ(c.v, OffsetV(mesh));
    EXPECT_FLOAT_EQ(1 + c.u, mesh->vertices[1].tu0);  // every vertex from its own base
  }
  // Grids below one cell, as files can give them: nothing moves.
  SelectTextureCell(0, s, 4, 2, 0);
  for (auto grid : {std::pair{0, 2}, std::pair{4, 0}, std::pair{-1, 2}, std::pair{4, -3}}) {
    EXPECT_EQ(0, SelectTextureCell(5, s, grid.first, grid.second, 0));
    EXPECT_EQ(0, SelectTexturePatternCell(5, s, grid.first, grid.second));
    EXPECT_EQ(0, OffsetU(mesh));
    EXPECT_EQ(0, OffsetV(mesh));
  }
  // A cell below 0 (damaged data) is taken modulo the grid like any other: -1 of 8 cells is 7.
  const struct {
    int32_t cell, direction, result;
    float u, v;
  } below[] = {{-1, 0, 7, 0.75f, 0.5f}, {-1, 1, 7, 0.75f, 0.5f}, {-6, 0, 2, 0.5f, 0},
               {-6, 1, 2, 0.25f, 0},    {-8, 0, 0, 0, 0},         {INT32_MIN, 0, 0, 0, 0},
               {INT32_MIN + 1, 1, 1, 0, 0.5f}};
  for (const auto& c : below) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(c.result, SelectTextureCell(c.cell, s, 4, 2, c.direction));
    EXPECT_FLOAT_EQ(c.u, OffsetU(mesh));
    EXPECT_FLOAT_EQ(c.v, OffsetV(mesh));
  }
  EXPECT_EQ(5, SelectTexturePatternCell(-1, s, 3, 2));
  EXPECT_FLOAT_EQ(2 / 3.f, OffsetU(mesh));
  EXPECT_FLOAT_EQ(0.5f, OffsetV(mesh));
  // A large grid is formed in 64 bits.
  EXPECT_EQ(70000, SelectTextureCell(70000, s, 65536, 65536, 0));
  EXPECT_EQ(5, SelectTextureCell(5, nullptr, 4, 2, 0));  // no mesh to move
  EXPECT_EQ(4, SelectTexturePatternCell(4, s, 3, 2));
  EXPECT_FLOAT_EQ(1 / 3.f, OffsetU(mesh));
  EXPECT_FLOAT_EQ(0.5f, OffsetV(mesh));
  EXPECT_EQ(1, SelectTexturePatternCell(7, s, 3, 2));
}

// The wave's displacement of row r after n ripples from phase 0, in pixels (right positive).
int32_t WaveShift(int32_t n, int32_t r) {
  static const int32_t wave[29] = {0,  0,  0,  1,  1,  2,  2,  3,  3,  3,  2,  2,  1,  1, 0,
                                   0,  0,  -1, -1, -2, -2, -3, -3, -3, -2, -2, -1, -1, 0};
  auto w = [](int32_t j) { return wave[j % 28]; };
  return w(n + r + 1) - w(r + 1);
}

TEST_F(TextureAnimationTest, RasterRipplesTheRowsAlongTheWave) {
  std::vector<uint32_t> depths;
  for (D3DX_SURFACEFORMAT format : {D3DX_SF_R5G6B5, D3DX_SF_R8G8B8, D3DX_SF_A8R8G8B8}) {
    Texture* texture = nullptr;
    ASSERT_EQ(0, CreateBlankTexture(&texture, 16, 32, format));
    Keep(texture);
    const int32_t size = static_cast<int32_t>(texture->bits_per_pixel / 8);
    const int32_t width = static_cast<int32_t>(texture->width);
    const int32_t height = static_cast<int32_t>(texture->height);
    SCOPED_TRACE(texture->bits_per_pixel);
    depths.push_back(texture->bits_per_pixel);
    // Every byte of a pixel holds its column.
    auto pixels = [&](auto visit) {
      char* memory = nullptr;
      ASSERT_EQ(0, LockTexture(texture, &memory));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          visit(reinterpret_cast<uint8_t*>(memory) + y * texture->pitch + x * size, x, y);
      UnlockTexture(texture);
    };
    pixels([&](uint8_t* p, int32_t x, int32_t) { std::memset(p, x, size); });
    Mesh* mesh = MakeMesh();
    SetMeshTexture(mesh, texture);
    TextureAnimation* a = Make(mesh, kTextureRaster);
    RipplePhase = 0;
    int32_t ticks = 0;
    for (int32_t calls : {1, 28}) {
      while (ticks < calls) TickTextureAnimation(a), ++ticks;
      SCOPED_TRACE(calls);
      int wrong = 0;
      pixels([&](uint8_t* p, int32_t x, int32_t y) {
        const int32_t from = ((x - WaveShift(calls, y)) % width + width) % width;
        for (int32_t b = 0; b < size; ++b) wrong += p[b] != from;
      });
      EXPECT_EQ(0, wrong);
    }
    EXPECT_EQ(28, RipplePhase);
  }
  EXPECT_EQ((std::vector<uint32_t>{16, 24, 32}), depths);
  // A mesh without a texture is passed over.
  Mesh* bare = MakeMesh();
  TextureAnimation* a = Make(bare, kTextureRaster);
  TickTextureAnimation(a);
}

TEST(RippleRows, TurnsWithinThePixelsOfEachRow) {
  // 5 pixels of 4 bytes in a pitch of 24: the 4 padding bytes of each row stay as they are, and
  // the last row ends with its pixels (the buffer is no longer).
  constexpr int32_t kPitch = 24, kWidth = 5, kHeight = 30;
  std::vector<uint8_t> bits((kHeight - 1) * kPitch + kWidth * 4, 0xEE);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) std::memset(&bits[y * kPitch + x * 4], x, 4);
  RipplePhase = 0;
  for (int i = 0; i < 5; ++i) RippleTextureRows(bits.data(), 32, kPitch, kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    SCOPED_TRACE(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t from = ((x - WaveShift(5, y)) % kWidth + kWidth) % kWidth;
      EXPECT_EQ(from, bits[y * kPitch + x * 4]);
    }
    if (y + 1 < kHeight) {
      EXPECT_EQ(0xEE, bits[y * kPitch + kWidth * 4]);
    }
  }
  // Rows of nothing, or pixels of under a byte, do nothing but step the phase.
  RippleTextureRows(nullptr, 32, kPitch, kWidth, kHeight);
  RippleTextureRows(bits.data(), 4, kPitch, kWidth, kHeight);
  EXPECT_EQ(7, RipplePhase);
}

// The phase counter goes on past the largest int without a jump in the wave: the phase after
// INT32_MAX calls is 2147483648 modulo 28 = 16, and a phase set below 0 reads modulo 28 too
// (-13 + 1 = -12, which is 16 modulo 28).
TEST(RippleRows, ThePhaseWrapsAlongTheWave) {
  static const int32_t wave[29] = {0,  0,  0,  1,  1,  2,  2,  3,  3,  3,  2,  2,  1,  1, 0,
                                   0,  0,  -1, -1, -2, -2, -3, -3, -3, -2, -2, -1, -1, 0};
  constexpr int32_t kWidth = 8, kHeight = 28;
  for (int32_t start : {INT32_MAX, -13}) {
    SCOPED_TRACE(start);
    std::vector<uint8_t> bits(kWidth * kHeight * 2);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) std::memset(&bits[(y * kWidth + x) * 2], x, 2);
    RipplePhase = start;
    RippleTextureRows(bits.data(), 16, kWidth * 2, kWidth, kHeight);
    EXPECT_EQ(16, (RipplePhase % 28 + 28) % 28);
    for (int32_t y = 0; y < kHeight; ++y) {
      // One call at phase 16 moves row y by wave[(16 + y + 1) % 28] - wave[(16 + y) % 28].
      const int32_t step = wave[(16 + y + 1) % 28] - wave[(16 + y) % 28];
      for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t from = ((x - step) % kWidth + kWidth) % kWidth;
        EXPECT_EQ(from, bits[(y * kWidth + x) * 2]) << y << " " << x;
      }
    }
  }
  RipplePhase = 0;
}

TEST_F(TextureAnimationTest, SetTicksEveryMember) {
  TextureAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateTextureAnimationSet(&set));
  Keep(set);
  Mesh* first = MakeMesh();
  Mesh* second = MakeMesh();
  TextureAnimation* a = Make(first, kTextureHScroll);
  TextureAnimation* b = Make(second, kTextureHScroll);
  a->parameter1 = 4;
  b->parameter1 = 2;
  AddTextureAnimationToSet(set, a);
  AddTextureAnimationToSet(set, b);
  EXPECT_EQ(2u, GetTextureAnimationSetCount(set));
  EXPECT_EQ(b, GetTextureAnimationSetMember(set, 1));
  EXPECT_EQ(nullptr, GetTextureAnimationSetMember(set, 2));
  TickTextureAnimationSet(set);
  EXPECT_FLOAT_EQ(0.25f, OffsetU(first));
  EXPECT_FLOAT_EQ(0.5f, OffsetU(second));
  EXPECT_EQ(0, RemoveTextureAnimationAt(set, 2));  // at the count: refused
  EXPECT_EQ(2u, GetTextureAnimationSetCount(set));
  EXPECT_EQ(1, RemoveTextureAnimationAt(set, 0));
  EXPECT_EQ(b, GetTextureAnimationSetMember(set, 0));
  EXPECT_EQ(1, a->header.ref_count);
  RemoveTextureAnimationFromSet(set, b);
  EXPECT_EQ(0u, GetTextureAnimationSetCount(set));
  // The animation holds its snapshots: releasing it lets them go, the meshes keep their look.
  UvSnapshot* s = a->snapshots[0];
  EXPECT_EQ(2, s->header.ref_count);
}

// ---- Texture pattern animations ----------------------------------------------------------------

TEST_F(TextureAnimationTest, PatternShowsTheCellAtOrBeforeTheTime) {
  Mesh* mesh = MakeMesh();
  Frame* frame = FrameShowing(AsObject(mesh));
  mesh->uploaded = 1;
  TexturePatternAnimation* a = nullptr;
  ASSERT_EQ(0, CreateTexturePatternAnimation(&a, frame, 4, 2, 77));
  Keep(a);
  EXPECT_EQ(1u, a->snapshot_count);
  EXPECT_EQ(1, a->track.loop);
  EXPECT_EQ(77, a->kept_value);
  EXPECT_EQ(1, mesh->uploaded);  // time 0 applied nothing
  SetTexturePatternAnimationLoop(a, 0);
  EXPECT_EQ(1, AddTexturePatternAnimationKey(a, 10, 3));
  EXPECT_EQ(1, AddTexturePatternAnimationKey(a, 20, 5));
  EXPECT_EQ(20.0f, GetTexturePatternAnimationEndTime(a));

  SetTexturePatternTime(a, 15);
  EXPECT_EQ(3, a->current_cell);
  EXPECT_FLOAT_EQ(0.75f, OffsetU(mesh));
  EXPECT_FLOAT_EQ(0, OffsetV(mesh));
  // The same time again, or another in the same key's span, applies nothing.
  mesh->uploaded = 1;
  SetTexturePatternTime(a, 15);
  SetTexturePatternTime(a, 12);
  EXPECT_EQ(1, mesh->uploaded);
  SetTexturePatternTime(a, 25);  // past the end: the last key's cell
  EXPECT_EQ(5, a->current_cell);
  EXPECT_FLOAT_EQ(0.25f, OffsetU(mesh));
  EXPECT_FLOAT_EQ(0.5f, OffsetV(mesh));

  // Looping keeps the fraction: 45.5 is 5.5, key 0's cell.
  SetTexturePatternAnimationLoop(a, 1);
  SetTexturePatternTime(a, 45.5f);
  EXPECT_FLOAT_EQ(5.5f, a->current_time);
  EXPECT_EQ(0, a->current_cell);
  EXPECT_FLOAT_EQ(0, OffsetU(mesh));

  // A time below 0 reads as 0; a key cannot be set there.
  EXPECT_EQ(0, AddTexturePatternAnimationKey(a, -1, 2));
  EXPECT_EQ(0, AddTexturePatternAnimationKey(a, NAN, 2));
  SetTexturePatternTime(a, -3);
  EXPECT_EQ(0, a->current_cell);
}

TEST_F(TextureAnimationTest, PatternKeys) {
  Mesh* mesh = MakeMesh();
  TexturePatternAnimation* a = nullptr;
  ASSERT_EQ(0, CreateTexturePatternAnimation(&a, FrameShowing(AsObject(mesh)), 3, 2, 0));
  Keep(a);
  AddTexturePatternAnimationKey(a, 10, 3);
  AddTexturePatternAnimationKey(a, 20, 5);
  // Between two keys: the tail stays; past the end: after the last key, the new tail.
  AddTexturePatternAnimationKey(a, 15, 4);
  const int32_t tail = a->track.tail;
  EXPECT_EQ(20.0f, a->track.keys[tail].time);
  AddTexturePatternAnimationKey(a, 30, 1);
  EXPECT_EQ(30.0f, a->track.keys[a->track.tail].time);
  EXPECT_EQ(tail, a->track.keys[a->track.tail].previous);
  EXPECT_EQ(30.0f, GetTexturePatternAnimationEndTime(a));
  AddTexturePatternAnimationKey(a, 15, 2);  // an exact key takes the cell
  EXPECT_EQ(5u, a->track.key_count);

  TexturePatternKey key = {};
  const float times[] = {0, 10, 15, 20, 30, 30, 30};
  for (uint32_t n = 0; n < 7; ++n) {
    EXPECT_EQ(1, GetTexturePatternAnimationKeyByIndex(a, n, &key));
    EXPECT_EQ(times[n], key.time) << n;
    EXPECT_EQ(times[n], GetTexturePatternKeyTime(a, n));
  }
  EXPECT_EQ(1, key.cell);
  EXPECT_EQ(1, GetTexturePatternAnimationKey(a, 15, &key));
  EXPECT_EQ(2, key.cell);
  EXPECT_EQ(0, GetTexturePatternAnimationKey(a, 17, &key));
  EXPECT_EQ(15.0f, key.time);
  // Looping copy-out: trunc(t) modulo (trunc(length) + 1); 46 is 15.
  EXPECT_EQ(1, GetTexturePatternAnimationKey(a, 46.5f, &key));
  EXPECT_EQ(15.0f, key.time);
  int32_t before = 0, next = 0;
  EXPECT_EQ(0, FindTexturePatternKey(a, 12, &before, &next));
  EXPECT_EQ(10.0f, a->track.keys[before].time);
  EXPECT_EQ(15.0f, a->track.keys[next].time);

  // Deleting the last key moves the tail and the length back; the cell shown stays.
  SetTexturePatternTime(a, 30);
  EXPECT_EQ(1, DeleteTexturePatternKey(a, 30));
  EXPECT_EQ(0, DeleteTexturePatternKey(a, 0));
  EXPECT_EQ(0, DeleteTexturePatternKey(a, 31));
  EXPECT_EQ(20.0f, GetTexturePatternAnimationEndTime(a));
  EXPECT_EQ(1, a->current_cell);
  EXPECT_EQ(4u, a->track.key_count);
}

TEST_F(TextureAnimationTest, PatternOverVisualsAndInSets) {
  // No visual: nothing is made.
  TexturePatternAnimation* none = nullptr;
  EXPECT_EQ(-1, CreateTexturePatternAnimation(&none, FrameShowing(nullptr), 2, 2, 0));
  EXPECT_EQ(nullptr, none);
  // A mesh list: one snapshot per member, in order.
  MeshList* list = nullptr;
  ASSERT_EQ(0, CreateMeshList(&list));
  Keep(list);
  Mesh* first = MakeMesh();
  Mesh* second = MakeMesh();
  AddMeshListMesh(list, first);
  AddMeshListMesh(list, second);
  TexturePatternAnimation* a = nullptr;
  ASSERT_EQ(0, CreateTexturePatternAnimation(&a, FrameShowing(AsObject(list)), 2, 2, 0));
  Keep(a);
  ASSERT_EQ(2u, a->snapshot_count);
  EXPECT_EQ(AsObject(second), a->snapshots[1]->source);
  AddTexturePatternAnimationKey(a, 5, 3);

  TexturePatternAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateTexturePatternAnimationSet(&set));
  Keep(set);
  AddTexturePatternAnimationToSet(set, a);
  EXPECT_EQ(1u, GetTexturePatternAnimationSetCount(set));
  EXPECT_EQ(a, GetTexturePatternAnimationSetMember(set, 0));
  SetTexturePatternAnimationSetTime(set, 0);  // the last time: nothing
  EXPECT_EQ(0, a->current_cell);
  SetTexturePatternAnimationSetTime(set, 5);
  EXPECT_EQ(3, a->current_cell);
  EXPECT_FLOAT_EQ(0.5f, OffsetU(second));
  EXPECT_FLOAT_EQ(0.5f, OffsetV(first));
  SetTexturePatternTime(a, 0);
  SetTexturePatternAnimationSetTime(set, 5);  // equal to the last set: skipped
  EXPECT_EQ(0, a->current_cell);
  EXPECT_EQ(0, RemoveTexturePatternAnimationAt(set, 1));
  EXPECT_EQ(1, RemoveTexturePatternAnimationAt(set, 0));
  EXPECT_EQ(0u, GetTexturePatternAnimationSetCount(set));
  AddTexturePatternAnimationToSet(set, a);
  RemoveTexturePatternAnimationFromSet(set, a);
  EXPECT_EQ(1, a->header.ref_count);
}

}  // namespace
