// Screen vertex buffers: the edits through the lock, the upload at the next draw, and what a
// draw sends when the buffer has nothing to draw.
#include "engine/render/screen_vertex_buffer.h"

#include <cmath>

#include <string>
#include <vector>

#include "d3d/trace.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"

namespace {

class ScreenVertexBufferTest : public StartedEngine {
 protected:
  ScreenVertexBuffer* Make(int capacity) {
    ScreenVertexBuffer* b = nullptr;
    EXPECT_EQ(0, CreateScreenVertexBuffer(&b, kScreenVertexFormat, capacity));
    return b;
  }
};

TEST_F(ScreenVertexBufferTest, MovesAndOffsetsGoThroughTheLock) {
  ScreenVertexBuffer* b = Make(3);
  const ScreenVertex v[3] = {{1, 2, 0, 1, 0xFF000000u, 0, 0, 0},
                             {3, 4, 0, 1, 0x80112233u, 0, 1, 0},
                             {5, 6, 0, 1, 0, 0, 0, 1}};
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_EQ(0, FillScreenVertexBuffer(b, v, 3, indices, 3));
  EXPECT_EQ(1, b->uploaded);
  MoveScreenVertices(b, 10, 20);
  EXPECT_EQ(0, b->uploaded);
  MoveScreenVertices(b, 15, 20);
  EXPECT_EQ(16.0f, b->vertices[0].x);
  EXPECT_EQ(22.0f, b->vertices[0].y);
  OffsetScreenVertices(b, -1, 1);
  EXPECT_EQ(17.0f, b->vertices[1].x);
  EXPECT_EQ(25.0f, b->vertices[1].y);
  SetScreenVertexColor(b, 0x00ABCDEFu);
  struct Case {
    float value;
    uint32_t alpha;
  } cases[] = {{2.0f, 255}, {-1.0f, 0}, {0.5f, 127}, {1.5f, 127}, {-0.5f, 127}, {1.0f, 255},
               {3.0f, 254},  // 510: its low byte
               // No integer holds these: truncation saturates, NaN counts as 0.
               {std::nanf(""), 0}, {INFINITY, 255}, {-INFINITY, 0}, {1e10f, 255}, {-1e10f, 0}};
  for (const Case& c : cases) {
    SetScreenVertexAlpha(b, c.value);
    EXPECT_EQ(c.alpha << 24 | 0xABCDEFu, b->vertices[2].diffuse) << c.value;
  }
  ReleaseObject(b);
}

// Counts and indices that do not fit the arrays are refused before anything changes.
TEST_F(ScreenVertexBufferTest, FillRefusesCountsAndIndicesPastTheArrays) {
  ScreenVertexBuffer* b = Make(2);
  const ScreenVertex v[3] = {};
  const uint16_t bad[3] = {0, 1, 2};
  EXPECT_EQ(E_INVALIDARG, FillScreenVertexBuffer(b, v, 3, bad, 3));
  EXPECT_EQ(E_INVALIDARG, FillScreenVertexBuffer(b, v, 2, bad, 3));
  EXPECT_EQ(E_INVALIDARG, FillScreenVertexBuffer(b, v, -1, bad, 0));
  EXPECT_EQ(0, b->vertex_count);
  EXPECT_EQ(nullptr, b->indices);
  EXPECT_EQ(0, FillScreenVertexBuffer(b, v, 2, bad, 2));
  ReleaseObject(b);
}

TEST_F(ScreenVertexBufferTest, DrawUploadsOnceAndDrawsOnlyWithIndices) {
  ScreenVertexBuffer* b = Make(3);
  const ScreenVertex v[3] = {};
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_EQ(0, BeginScene());
  // Nothing filled: the texture is bound and the material applied, nothing drawn.
  CurrentMaterial = nullptr;
  Texture* other = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&other, 8, 8, D3DX_SF_A8R8G8B8));
  BindTexture(other, 0);  // another entry, so that binding null is sent
  StartD3dTrace();
  DrawObject(b);
  std::vector<std::string> trace = TakeD3dTrace();
  EXPECT_EQ(1u, Calls(trace, "SetTexture 0 0").size());
  EXPECT_EQ(DefaultMaterial, CurrentMaterial);
  EXPECT_TRUE(Calls(trace, "DrawIndexedPrimitiveVB").empty());

  ASSERT_EQ(0, FillScreenVertexBuffer(b, v, 3, indices, 3));
  LockScreenVertices(b, nullptr, nullptr);
  StartD3dTrace();
  DrawObject(b);
  DrawObject(b);
  trace = TakeD3dTrace();
  EXPECT_EQ(2u, Calls(trace, "DrawIndexedPrimitiveVB").size());
  EXPECT_EQ(1, b->uploaded);
  EndScene();
  ReleaseObject(b);
  ReleaseObject(other);
}

}  // namespace
