// The fixed-function vertex pipeline of the software device: world (with one-weight vertex
// blending), view and projection transforms, lighting, vertex fog, texture coordinate
// selection and generation, and clipping against the view frustum in homogeneous space.
#pragma once

#include <host/d3d.h>

#include <vector>

#include "d3d/vertex_buffer.h"
#include "raster/raster.h"

struct PipelineLight {
  D3DLIGHT7 light;
};

// What the pipeline reads of the device's state for one draw.
struct PipelineState {
  D3DMATRIX world, world1, view, projection;
  D3DVIEWPORT7 viewport;
  D3DMATERIAL7 material;
  std::vector<D3DLIGHT7> lights;  // the enabled ones
  bool lighting = true;
  uint32_t ambient = 0;  // A8R8G8B8
  bool specular = false;
  bool normalize = false;
  bool local_viewer = true;
  bool color_vertex = true;
  uint32_t diffuse_source = 1, specular_source = 2, ambient_source = 0, emissive_source = 0;
  uint32_t vertex_blend = 0;
  bool fog = false;
  uint32_t fog_vertex_mode = 0;  // D3DFOG_*, used when there is no table fog
  uint32_t fog_table_mode = 0;
  bool range_fog = false;
  float fog_start = 0, fog_end = 1, fog_density = 1;
  uint32_t texcoord_index[kRasterStages] = {0, 1, 2, 3, 4, 5, 6, 7};
  int stage_count = 1;  // stages that read coordinates
};

// What the pipeline makes of one draw, its buffers kept from draw to draw so that they are
// not grown again each time.
struct VertexBatch {
  // Screen vertices: first the draw's own, one for each input vertex in order (the texture
  // coordinates of each stage in tex[stage]), then the vertices of the clipped pieces.
  std::vector<RasterVertex> vertices;
  // Triples of numbers into vertices: the triangles to rasterise, in order.
  std::vector<uint32_t> triangles;
  // For each own vertex: its clip-space position (x, y, z, w) and its outcode, the planes it
  // lies outside of (bits 0 to 5: near, far, left, right, bottom, top; kNotFinite when a
  // coordinate is not finite).
  struct ClipPoint {
    float c[4];
    uint32_t outside;
  };
  std::vector<ClipPoint> clip;
  static constexpr uint32_t kNotFinite = 1u << 6;
};

// Transforms and lights vertices first .. first + count - 1 of a buffer into batch->vertices
// and batch->clip: each vertex is mapped to the viewport and its outcode taken once, however
// many triangles share it. The common lit case runs four vertices at once, to the same bits as
// one at a time (four_at_once false: the reference a test holds it to).
void ProcessVertices(const PipelineState& state, const uint8_t* data, const FvfLayout& layout,
                     uint32_t first, uint32_t count, VertexBatch* batch, bool four_at_once = true);

// Clips count triangles (triples of numbers into the batch's own vertices) against the frustum
// (0 <= z <= w, |x|, |y| within the guard band) into batch->triangles: a triangle inside every
// plane keeps its numbers, one outside any plane is dropped, one across planes becomes the fan
// of its clipped polygon, whose new screen vertices follow the own ones. A triangle with a
// coordinate that is not finite is dropped.
void ClipTriangles(const PipelineState& state, const uint32_t* triangles, size_t count,
                   VertexBatch* batch);

// Resolves the texture coordinates of each stage from a vertex (set selected by
// D3DTSS_TEXCOORDINDEX); out has one pair per stage.
void SelectTexCoords(const uint32_t* texcoord_index, int stage_count, const uint8_t* vertex,
                     const FvfLayout& layout, float out[][2]);
