// Polygon buffers: the LVERTEX edits, their refusal for other layouts, and the draw.
#include "engine/render/polygon_buffer.h"

#include <cstring>
#include <vector>

#include "d3d/trace.h"
#include "engine_fixture.h"

namespace {

// Mirrors the 32-byte layout the edits require: position in bytes 0 to 11, the reserved word at
// 12, the diffuse colour at byte 16.
struct LVertex {  // D3DFVF_LVERTEX, 0x1E2
  float x, y, z;
  uint32_t reserved, diffuse, specular;
  float u, v;
};

class PolygonBufferTest : public StartedEngine {};

TEST_F(PolygonBufferTest, EditsOfTheLVertexLayout) {
  PolygonBuffer* b = nullptr;
  // Format 0x1E2 with room for 2 vertices; the vertex count given to the fills below is checked
  // against it.
  ASSERT_EQ(0, CreatePolygonBuffer(&b, 0x1E2, 2));
  EXPECT_EQ(32, b->stride);
  const LVertex v[2] = {{1, 1, 1, 0, 0, 0, 0, 0}, {2, 2, 2, 0, 0, 0, 0, 0}};
  const uint16_t idx[3] = {0, 1, 1};
  ASSERT_EQ(0, FillPolygonBuffer(b, v, 2, idx, 3));
  SetPolygonVertexColor(b, 0xFF00FF00u);
  MovePolygonVertices(b, 1, 2, 3);
  MovePolygonVertices(b, 1, 2, 4);
  // The expected numbers below trace as each move shifting the vertices by the change from the
  // previous move's point, first (1,2,3) and then (0,0,1), plus the offset of (0.5,0,0): for
  // vertex 0, x is 1+1+0+0.5 = 2.5, y is 1+2+0 = 3 and z is 1+3+1 = 5.
  OffsetPolygonVertices(b, 0.5f, 0, 0);
  const LVertex* out = reinterpret_cast<const LVertex*>(b->vertices);
  EXPECT_EQ(0xFF00FF00u, out[1].diffuse);
  EXPECT_EQ(2.5f, out[0].x);
  EXPECT_EQ(3.0f, out[0].y);
  EXPECT_EQ(5.0f, out[0].z);
  EXPECT_EQ(0, b->uploaded);
  // Index 2 names a vertex past the two supplied.
  const uint16_t bad[1] = {2};
  EXPECT_EQ(E_INVALIDARG, FillPolygonBuffer(b, v, 2, bad, 1));
  // Three vertices exceed the two the buffer was created for, so the fill is refused even with no
  // indices.
  EXPECT_EQ(E_INVALIDARG, FillPolygonBuffer(b, v, 3, idx, 0));
  ReleaseObject(b);
}

// A stride below 32, or the colour elsewhere than byte 16: the edits do nothing.
TEST_F(PolygonBufferTest, OtherLayoutsAreLeftAlone) {
  for (uint32_t format : {0x002u | 0x040u | 0x100u /* 24 bytes */, 0x112u /* no colour */}) {
    PolygonBuffer* b = nullptr;
    ASSERT_EQ(0, CreatePolygonBuffer(&b, format, 2));
    // Every byte is 0x11, so any write by the edits shows up in the memcmp.
    std::vector<uint8_t> bytes(2 * b->stride, 0x11);
    ASSERT_EQ(0, FillPolygonBuffer(b, bytes.data(), 2, nullptr, 0));
    SetPolygonVertexColor(b, 0);
    MovePolygonVertices(b, 5, 5, 5);
    OffsetPolygonVertices(b, 1, 1, 1);
    EXPECT_EQ(0, std::memcmp(bytes.data(), b->vertices, bytes.size())) << std::hex << format;
    ReleaseObject(b);
  }
}

TEST_F(PolygonBufferTest, DrawsOnlyWithIndices) {
  PolygonBuffer* b = nullptr;
  ASSERT_EQ(0, CreatePolygonBuffer(&b, 0x1E2, 3));
  const LVertex v[3] = {};
  ASSERT_EQ(0, BeginScene());
  ASSERT_EQ(0, FillPolygonBuffer(b, v, 3, nullptr, 0));
  // Tracing starts after the fill, so only the draw's device calls are counted.
  StartD3dTrace();
  DrawObject(b);
  EXPECT_TRUE(Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").empty());
  const uint16_t idx[3] = {0, 1, 2};
  ASSERT_EQ(0, FillPolygonBuffer(b, v, 3, idx, 3));
  StartD3dTrace();
  DrawObject(b);
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").size());
  EndScene();
  ReleaseObject(b);
}

}  // namespace
