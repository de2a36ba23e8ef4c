#include "engine/render/frame.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/render/device.h"
#include "engine/render/frame_transform.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_record.h"
#include "engine/render/traversal.h"

namespace {

Frame* NewFrame() {
  auto* frame = reinterpret_cast<Frame*>(AllocateObject(kTypeFrame, sizeof(Frame)));
  if (!frame) return nullptr;
  D3DXMatrixIdentity(&frame->local);
  D3DXMatrixIdentity(&frame->world);
  return frame;
}

// The sign a zero bound takes: the vertex pass keeps the first of equal values, so the zero it
// ends on is the first zero in order from the starting bound through the vertices.
float FirstZero(float start, const MeshVertex* vertices, uint32_t count, size_t field) {
  if (start == 0.0f) return start;
  for (uint32_t i = 0; i < count; ++i) {
    float value;
    std::memcpy(&value, reinterpret_cast<const char*>(vertices + i) + field, sizeof value);
    if (value == 0.0f) return value;
  }
  return 0.0f;
}

// The lanes' bound as the vertex pass gives it, beyond(a, b) telling whether a replaces b (below
// for the lowest bound, above for the highest). Each lane kept the first of equal values in its
// own vertices, and equal values have the same bits except for zeros, so the lowest (or highest)
// lane is the pass's result but for a zero's sign, which comes from the vertices again. A lane
// that is not a number started so (every lane did) and stays so, as the pass does.
template <typename Beyond>
float LaneBound(__m128 lanes, Beyond beyond, float start, const MeshVertex* vertices,
                uint32_t count, size_t field) {
  alignas(16) float lane[4];
  _mm_store_ps(lane, lanes);
  float bound = lane[0];
  for (int k = 1; k < 4; ++k) bound = beyond(lane[k], bound) ? lane[k] : bound;
  return bound == 0.0f ? FirstZero(start, vertices, count, field) : bound;
}

float LaneMin(__m128 lanes, float start, const MeshVertex* vertices, uint32_t count, size_t field) {
  return LaneBound(lanes, [](float a, float b) { return a < b; }, start, vertices, count, field);
}

float LaneMax(__m128 lanes, float start, const MeshVertex* vertices, uint32_t count, size_t field) {
  return LaneBound(lanes, [](float a, float b) { return a > b; }, start, vertices, count, field);
}

// Widens the frame's local box and radius by the mesh's vertices; first starts the box.
void MeasureMesh(Frame* frame, Mesh* mesh, bool* first) {
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  if (!vertices || count == 0) {
    UnlockMeshVertices(mesh);
    return;
  }
  // The box, the radius and the matrix in locals for the loop (the frame's fields would be
  // stored and loaded again for every vertex), written back once: the same comparisons in the
  // same order, so the same result.
  if (*first) {
    frame->local_box[0] = frame->local_box[1] =
        D3DXVECTOR3(vertices[0].x, vertices[0].y, vertices[0].z);
    *first = false;
  }
  const D3DXVECTOR3 start_lo = frame->local_box[0], start_hi = frame->local_box[1];
  D3DXVECTOR3 lo = start_lo, hi = start_hi;
  // The radius is the largest length, and a square root never reverses an order: the largest
  // squared length is kept and its one root compared at the end (the same bits as a root and a
  // comparison per vertex; a length that is not a number never wins either way). A squared
  // length is never -0, so equal ones have the same bits and the lanes below need no care.
  float largest_square = -1.0f;
  const D3DXMATRIX m = frame->world;
  // Four vertices at a time, each lane with the vertex pass's own operations: minps and maxps
  // keep the bound unless the vertex is below (above) it, as the selections below do, and each
  // product and sum is rounded as the single ones are.
  uint32_t i = 0;
  if (count >= 4) {
    __m128 lo_x = _mm_set1_ps(lo.x), lo_y = _mm_set1_ps(lo.y), lo_z = _mm_set1_ps(lo.z);
    __m128 hi_x = _mm_set1_ps(hi.x), hi_y = _mm_set1_ps(hi.y), hi_z = _mm_set1_ps(hi.z);
    __m128 square4 = _mm_set1_ps(largest_square);
    const __m128 m11 = _mm_set1_ps(m._11), m21 = _mm_set1_ps(m._21), m31 = _mm_set1_ps(m._31);
    const __m128 m12 = _mm_set1_ps(m._12), m22 = _mm_set1_ps(m._22), m32 = _mm_set1_ps(m._32);
    const __m128 m13 = _mm_set1_ps(m._13), m23 = _mm_set1_ps(m._23), m33 = _mm_set1_ps(m._33);
    const __m128 m41 = _mm_set1_ps(m._41), m42 = _mm_set1_ps(m._42), m43 = _mm_set1_ps(m._43);
    for (; i + 4 <= count; i += 4) {
      // x, y, z and the blend weight of each vertex, turned into a row per coordinate.
      __m128 x = _mm_loadu_ps(&vertices[i].x);
      __m128 y = _mm_loadu_ps(&vertices[i + 1].x);
      __m128 z = _mm_loadu_ps(&vertices[i + 2].x);
      __m128 w = _mm_loadu_ps(&vertices[i + 3].x);
      _MM_TRANSPOSE4_PS(x, y, z, w);
      lo_x = _mm_min_ps(x, lo_x), lo_y = _mm_min_ps(y, lo_y), lo_z = _mm_min_ps(z, lo_z);
      hi_x = _mm_max_ps(x, hi_x), hi_y = _mm_max_ps(y, hi_y), hi_z = _mm_max_ps(z, hi_z);
      const __m128 wx = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m11), _mm_mul_ps(y, m21)), _mm_mul_ps(z, m31)), m41);
      const __m128 wy = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m12), _mm_mul_ps(y, m22)), _mm_mul_ps(z, m32)), m42);
      const __m128 wz = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m13), _mm_mul_ps(y, m23)), _mm_mul_ps(z, m33)), m43);
      const __m128 square =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy)), _mm_mul_ps(wz, wz));
      square4 = _mm_max_ps(square, square4);
    }
    lo.x = LaneMin(lo_x, start_lo.x, vertices, i, offsetof(MeshVertex, x));
    lo.y = LaneMin(lo_y, start_lo.y, vertices, i, offsetof(MeshVertex, y));
    lo.z = LaneMin(lo_z, start_lo.z, vertices, i, offsetof(MeshVertex, z));
    hi.x = LaneMax(hi_x, start_hi.x, vertices, i, offsetof(MeshVertex, x));
    hi.y = LaneMax(hi_y, start_hi.y, vertices, i, offsetof(MeshVertex, y));
    hi.z = LaneMax(hi_z, start_hi.z, vertices, i, offsetof(MeshVertex, z));
    alignas(16) float lane[4];
    _mm_store_ps(lane, square4);
    for (int k = 0; k < 4; ++k) largest_square = lane[k] > largest_square ? lane[k] : largest_square;
  }
  for (; i < count; ++i) {
    const D3DXVECTOR3 p(vertices[i].x, vertices[i].y, vertices[i].z);
    // As selections rather than branches: the compiler makes each one a single min or max.
    lo.x = p.x < lo.x ? p.x : lo.x;
    lo.y = p.y < lo.y ? p.y : lo.y;
    lo.z = p.z < lo.z ? p.z : lo.z;
    hi.x = p.x > hi.x ? p.x : hi.x;
    hi.y = p.y > hi.y ? p.y : hi.y;
    hi.z = p.z > hi.z ? p.z : hi.z;
    // D3DXVec3Transform's x, y and z and D3DXVec3Length, written out in the same order of
    // operations (the same bits) without two calls a vertex.
    const float wx = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    const float wy = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    const float wz = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
    const float square = wx * wx + wy * wy + wz * wz;
    largest_square = square > largest_square ? square : largest_square;
  }
  float radius = frame->radius;
  if (largest_square >= 0.0f) {
    const float length = std::sqrt(largest_square);
    if (length > radius) radius = length;
  }
  frame->local_box[0] = lo;
  frame->local_box[1] = hi;
  frame->radius = radius;
  UnlockMeshVertices(mesh);
}

template <typename Visit>
void ForSubtree(Frame* frame, const Visit& visit) {
  visit(frame);
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    ForSubtree(node->child, visit);
}

// Each Mesh of a visual: the mesh itself, or every member of a mesh list.
template <typename Visit>
void ForVisualMeshes(EngineObject* visual, const Visit& visit) {
  if (!visual) return;
  if (visual->type_id == kTypeMesh) {
    visit(reinterpret_cast<Mesh*>(visual));
  } else if (visual->type_id == kTypeMeshList) {
    auto* list = reinterpret_cast<MeshList*>(visual);
    for (int32_t i = 0; i < list->count; ++i)
      if (list->meshes[i]) visit(list->meshes[i]);
  }
}

// Lets go of the frame's visual. A mesh shared with other frames outlives this one, so it must
// not keep pointing here as the frame that shows it.
void DropFrameVisual(Frame* frame) {
  EngineObject* visual = frame->visual;
  if (!visual) return;
  ForVisualMeshes(visual, [frame](Mesh* mesh) {
    if (mesh->frame == frame) mesh->frame = nullptr;
  });
  frame->visual = nullptr;
  ReleaseObject(visual);
}

}  // namespace

int32_t CreateFrame(Frame* parent, Frame** out) {
  Frame* frame = NewFrame();
  if (!frame) return E_FAIL;
  D3DXMatrixIdentity(&frame->collider_matrix);
  *out = frame;
  if (!parent) parent = SceneFrame;
  if (parent) AddFrameChild(parent, frame);
  return 0;
}

int32_t CreateRootFrame(Frame** out) {
  Frame* frame = NewFrame();
  if (!frame) return E_FAIL;
  D3DXMatrixIdentity(&frame->parent_world);
  *out = frame;
  return 0;
}

void DestroyFrame(Frame* frame) {
  if (DropExtraReference(AsObject(frame))) return;
  if (frame->blend_mesh) ReleaseObject(AsObject(frame->blend_mesh));
  frame->blend_mesh = nullptr;
  DropFrameVisual(frame);
  ClearFrameLight(frame);
  while (FrameChildNode* node = frame->first_child) {
    Frame* child = node->child;
    UnlinkFrameChild(frame, child);
    ReleaseObject(AsObject(child));
  }
  if (frame->parent) UnlinkFrameChild(frame->parent, frame);
  if (SceneFrame == frame) SceneFrame = nullptr;
  if (CameraFrame == frame) CameraFrame = nullptr;
  FreeObject(AsObject(frame));
}

Frame* AddFrameChild(Frame* parent, Frame* child) {
  if (child->parent == parent) return child;
  if (!LinkFrameChild(parent, child)) return nullptr;
  UpdateSceneTransforms();
  return child;
}

Frame* LinkFrameChild(Frame* parent, Frame* child) {
  if (child->parent == parent) return child;
  if (parent == child || IsFrameInSubtree(child, parent)) return nullptr;
  auto* node = static_cast<FrameChildNode*>(MemAlloc(sizeof(FrameChildNode)));
  if (!node) return nullptr;
  node->child = child;
  node->previous = parent->last_child;
  if (parent->last_child)
    parent->last_child->next = node;
  else
    parent->first_child = node;
  parent->last_child = node;
  ++parent->child_count;
  if (child->parent) UnlinkFrameChild(child->parent, child);
  child->parent = parent;
  return child;
}

void RemoveFrameChild(Frame* parent, Frame* child) {
  if (!parent->first_child) return;
  UnlinkFrameChild(parent, child);
  if (parent == SceneFrame || !SceneFrame)
    UpdateSceneTransforms();
  else
    AddFrameChild(SceneFrame, child);
}

void UnlinkFrameChild(Frame* parent, Frame* child) {
  for (FrameChildNode* node = parent->first_child; node; node = node->next) {
    if (node->child != child) continue;
    if (node->previous)
      node->previous->next = node->next;
    else
      parent->first_child = node->next;
    if (node->next)
      node->next->previous = node->previous;
    else
      parent->last_child = node->previous;
    --parent->child_count;
    MemFree(node);
    child->parent = nullptr;
    return;
  }
}

Frame* GetFrameParent(Frame* frame) {
  return frame->parent ? AddRefObject(frame->parent) : nullptr;
}

int32_t GetFrameChildren(Frame* frame, FrameArray** out) {
  *out = nullptr;
  if (frame->child_count <= 0) return 0;
  FrameArray* array = nullptr;
  if (CreateFrameArray(&array) != 0) return E_FAIL;
  array->frames = static_cast<Frame**>(MemAlloc(frame->child_count * sizeof(Frame*)));
  if (!array->frames) {
    DestroyFrameArray(array);
    return E_FAIL;
  }
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    array->frames[array->count++] = node->child;
  *out = array;
  return 0;
}

int32_t IsFrameInSubtree(const Frame* frame, const Frame* other) {
  for (const FrameChildNode* node = frame->first_child; node; node = node->next)
    if (node->child == other || IsFrameInSubtree(node->child, other)) return 1;
  return 0;
}

int32_t FindFrameByName(Frame* frame, const char* name, Frame** out) {
  const char* blank = std::strchr(frame->header.name, ' ');
  const char* own = blank ? blank + 1 : frame->header.name;
  if (std::strcmp(own, name) == 0) {
    *out = frame;
    return 1;
  }
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    if (FindFrameByName(node->child, name, out)) return 1;
  return 0;
}

void NotifyModelLoaded(Frame* root) {
  (void)root;
}

void SetFrameVisual(Frame* frame, EngineObject* visual) {
  AddRefObject(visual);
  DropFrameVisual(frame);
  frame->visual = visual;
  bool first = true;
  ForVisualMeshes(visual, [&](Mesh* mesh) {
    mesh->frame = frame;
    MeasureMesh(frame, mesh, &first);
  });
}

void GetFrameVisual(Frame* frame, EngineObject** out) {
  *out = frame->visual ? AddRefObject(frame->visual) : nullptr;
}

void ClearFrameVisual(Frame* frame) { DropFrameVisual(frame); }

void SetFrameBlendMesh(Frame* frame, BlendMesh* blend_mesh, Frame* reference) {
  AddRefObject(AsObject(blend_mesh));
  if (frame->blend_mesh) ReleaseObject(AsObject(frame->blend_mesh));
  frame->blend_mesh = blend_mesh;
  frame->blend_reference = reference ? reference : frame->parent;
  frame->bind_matrix = frame->local;
}

void GetFrameBlendMesh(Frame* frame, BlendMesh** out) {
  *out = frame->blend_mesh ? AddRefObject(frame->blend_mesh) : nullptr;
}

void ClearFrameBlendMesh(Frame* frame) {
  if (frame->blend_mesh) ReleaseObject(AsObject(frame->blend_mesh));
  frame->blend_mesh = nullptr;
}

void SetFrameLight(Frame* frame, Light* light) {
  if (!light) return;
  AddRefObject(light);
  ClearFrameLight(frame);
  frame->light = light;
  light->frame = frame;
  const D3DXMATRIX& w = frame->world;
  FollowFrameLight(light, w._41, w._42, w._43, w._13, w._23, w._33);
}

void GetFrameLight(Frame* frame, Light** out) {
  *out = frame->light ? AddRefObject(frame->light) : nullptr;
}

void ClearFrameLight(Frame* frame) {
  Light* light = frame->light;
  if (!light) return;
  light->frame = nullptr;
  frame->light = nullptr;
  ReleaseObject(light);
}

void OptimizeSubtreeMeshes(Frame* frame) {
  ForSubtree(frame, [](Frame* f) {
    ForVisualMeshes(f->visual, [](Mesh* mesh) { OptimizeMeshVertexBuffer(mesh); });
  });
}

void SetFrameHidden(Frame* frame, int32_t hidden) {
  ForSubtree(frame, [hidden](Frame* f) {
    f->hidden = hidden;
    if (f->light && D3dDevice) D3dDevice->LightEnable(f->light->slot, hidden ? FALSE : TRUE);
  });
}

void SetFrameNoDraw(Frame* frame, int32_t value) {
  ForSubtree(frame, [value](Frame* f) { f->no_draw = value; });
}

void SetFrameNoFog(Frame* frame, int32_t value) {
  frame->no_fog = value;
}

void SetSubtreeNoFog(Frame* frame, int32_t value) {
  ForSubtree(frame, [value](Frame* f) { f->no_fog = value; });
}

int32_t CreateFrameArray(FrameArray** out) {
  auto* array = reinterpret_cast<FrameArray*>(AllocateObject(kTypeFrameArray, sizeof(FrameArray)));
  if (!array) return E_FAIL;
  *out = array;
  return 0;
}

int32_t GetFrameArrayMember(FrameArray* array, int32_t index, Frame** out) {
  if (index < 0 || index >= array->count) return E_FAIL;
  *out = AddRefObject(array->frames[index]);
  return 0;
}

int32_t GetFrameArrayCount(const FrameArray* array) {
  return array->count;
}

void DestroyFrameArray(FrameArray* array) {
  if (DropExtraReference(AsObject(array))) return;
  if (array->frames) MemFree(array->frames);
  FreeObject(AsObject(array));
}
