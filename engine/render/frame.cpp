#include "engine/render/frame.h"

#include <cmath>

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
  D3DXVECTOR3 lo = frame->local_box[0], hi = frame->local_box[1];
  // The radius is the largest length, and a square root never reverses an order: the largest
  // squared length is kept and its one root compared at the end (the same bits as a root and a
  // comparison per vertex; a length that is not a number never wins either way).
  float largest_square = -1.0f;
  const D3DXMATRIX m = frame->world;
  for (uint32_t i = 0; i < count; ++i) {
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
