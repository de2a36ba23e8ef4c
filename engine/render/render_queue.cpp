#include "engine/render/render_queue.h"

#include <vector>

#include "engine/anim/blend_mesh.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/exchange_order.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh_record.h"
#include "engine/render/texture.h"

RenderQueue OpaqueQueue = {};
RenderQueue TranslucentQueue = {};
RenderQueue AlphaQueue = {};
ConstraintQueueList ConstraintQueue = {};
DeferredUpdateQueue DeferredUpdateList = {};
int32_t QueueDrawInProgress = 0;
int32_t FogSuppressed = 0;

namespace {

// The textures met by the last opaque sort, numbered by position; kept between flushes so that
// a frame allocates nothing once the queue has reached its size.
Texture** SortTextures = nullptr;
int32_t SortTextureCapacity = 0;

// Makes room for one more element: when the count is at capacity - 1 or more, a new array of
// capacity + step elements takes the old capacity's worth of elements (copied as words) and the
// old array is freed (an array never allocated is null, which MemFree traces and ignores).
// False when the new array cannot be had; the array is then as it was.
template <typename T>
bool MakeRoom(T** elements, int32_t count, int32_t* capacity, int32_t step) {
  if (count < *capacity - 1) return true;
  const int32_t grown = *capacity + step;
  T* fresh = static_cast<T*>(MemAlloc(grown * static_cast<int32_t>(sizeof(T))));
  if (!fresh) return false;
  CopyDwords(fresh, *elements, static_cast<uint32_t>(*capacity) * sizeof(T));
  MemFree(*elements);
  *elements = fresh;
  *capacity = grown;
  return true;
}

// The flush walks its entries in queue order and then in the sorted order, which the memory
// does not follow; a large scene's frames and meshes lie beyond the caches. So each loop asks
// for the lines that it will read of the entry kAhead places on while it works on the current
// one: the frame's and the visual's fields it reads (the visual taken as a mesh, whose header
// tells the type).
//
// Inlined where they are used: a function that only prefetches has no effect a compiler must
// keep, and a call to one left out of line is dropped.
constexpr int32_t kAhead = 16;

enum EntryReads : unsigned {
  kReadsTexture = 1,     // the opaque sort: the first texture, the constraint, the skin
  kReadsPlace = 2,       // the translucent sort: the frame's place, the bias, the priority
  kReadsSkin = 4,        // the skin pass
  kReadsEverything = 8,  // drawing: the frame's flags and callbacks, the whole mesh
};

template <unsigned kReads>
[[gnu::always_inline]] inline void PrefetchAhead(const RenderQueueEntry* entries, int32_t count,
                                                 int32_t i) {
  if (i + kAhead >= count) return;
  const RenderQueueEntry& entry = entries[i + kAhead];
  const Frame* frame = entry.frame;
  const auto* mesh = reinterpret_cast<const Mesh*>(entry.visual);
  if (frame && (kReads & kReadsPlace)) __builtin_prefetch(&frame->world._41);
  if (frame && (kReads & kReadsEverything)) {
    __builtin_prefetch(&frame->hidden);
    __builtin_prefetch(&frame->pre_draw);
    __builtin_prefetch(&frame->post_draw);
  }
  if (!mesh) return;
  if (kReads & kReadsEverything) {
    const char* bytes = reinterpret_cast<const char*>(mesh);
    for (size_t at = 0; at < sizeof(Mesh); at += 64) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + sizeof(Mesh) - 1);
    return;
  }
  __builtin_prefetch(&mesh->header.type_id);
  if (kReads & kReadsTexture) __builtin_prefetch(&mesh->textures[0]);
  if (kReads & kReadsPlace) {
    __builtin_prefetch(&mesh->distance_bias);
    __builtin_prefetch(&mesh->priority);
  }
  if (kReads & (kReadsSkin | kReadsTexture | kReadsPlace)) __builtin_prefetch(&mesh->skin_envelope);
  if (kReads & (kReadsTexture | kReadsPlace)) __builtin_prefetch(&mesh->vertex_constraint);
}

Mesh* AsMesh(EngineObject* visual) {
  return visual && visual->type_id == kTypeMesh ? reinterpret_cast<Mesh*>(visual) : nullptr;
}

// Gives the queue's second matrices room for as many as it has entries; false when the array
// cannot be had (it is then as it was). Rare, and kept out of the append it would swell.
[[gnu::noinline]] bool MakeWorld1Room(RenderQueue* queue) {
  const int32_t grown = queue->capacity;
  auto* fresh =
      static_cast<D3DXMATRIX*>(MemAlloc(grown * static_cast<int32_t>(sizeof(D3DXMATRIX))));
  if (!fresh) return false;
  if (queue->world1) {
    CopyDwords(fresh, queue->world1,
               static_cast<uint32_t>(queue->world1_capacity) * sizeof(D3DXMATRIX));
    MemFree(queue->world1);
  }
  queue->world1 = fresh;
  queue->world1_capacity = grown;
  return true;
}

// An entry's slot is the count when it was queued: the entries of a queue hold the slots 0 to
// count - 1 in some order, so a new one's slot is free.
void Append(RenderQueue* queue, const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
            EngineObject* visual, int32_t z_write) {
  if (!MakeRoom(&queue->entries, queue->count, &queue->capacity, kRenderQueueGrowth)) return;
  const int32_t slot = queue->count;
  if (world1) {
    if (slot >= queue->world1_capacity && !MakeWorld1Room(queue)) return;
    queue->world1[slot] = *world1;
  }
  RenderQueueEntry& entry = queue->entries[queue->count++];
  entry.world = *world;
  entry.frame = frame;
  entry.visual = visual;
  entry.z_write = z_write;
  entry.key = 0;
  entry.blended = world1 ? 1 : 0;
  entry.slot = slot;
  if (Mesh* mesh = AsMesh(visual); mesh && mesh->skin_envelope)
    ResetSkinEnvelopeWeights(mesh->skin_envelope);
}

void QueueConstraint(VertexConstraint* constraint, const RenderQueueEntry& entry) {
  if (!MakeRoom(&ConstraintQueue.entries, ConstraintQueue.count, &ConstraintQueue.capacity,
                kConstraintQueueStart))
    return;
  ConstraintQueueEntry& c = ConstraintQueue.entries[ConstraintQueue.count++];
  c.world = entry.world;
  c.constraint = constraint;
}

void CollectConstraint(const RenderQueueEntry& entry) {
  if (Mesh* mesh = AsMesh(entry.visual); mesh && mesh->vertex_constraint)
    QueueConstraint(mesh->vertex_constraint, entry);
}

// Sorts elements descending by SortKeys[0..count) in the order the exchange sort gives them
// (see exchange_order.h); along, when not null, holds a value per element and is reordered
// with them. The keys and the order go through arrays kept between frames.
std::vector<double> SortKeys;
std::vector<int32_t> SortOrder;
template <typename T>
void SortByKeys(T* elements, int32_t count, double* along) {
  if (count < 2) return;
  SortOrder.resize(count);
  ExchangeSortOrder(SortKeys.data(), count, SortOrder.data());
  // Nothing moves (keys that never rise, as the translucent queue's priorities mostly are): the
  // elements stay where they are, uncopied.
  int32_t first_moved = 0;
  while (first_moved < count && SortOrder[first_moved] == first_moved) ++first_moved;
  if (first_moved == count) return;
  // Each element moves once, along the cycles of the permutation (position i takes the element
  // at order[i]); a placed position is marked by order[i] = i. The element two steps on in a
  // cycle is asked for while one moves.
  for (int32_t start = first_moved; start < count; ++start) {
    if (SortOrder[start] == start) continue;
    const T held = elements[start];
    const double held_along = along ? along[start] : 0;
    int32_t at = start;
    for (;;) {
      const int32_t from = SortOrder[at];
      SortOrder[at] = at;
      if (from == start) {
        elements[at] = held;
        if (along) along[at] = held_along;
        break;
      }
      const char* ahead = reinterpret_cast<const char*>(&elements[SortOrder[from]]);
      for (size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(ahead + line);
      __builtin_prefetch(ahead + sizeof(T) - 1);
      elements[at] = elements[from];
      if (along) along[at] = along[from];
      at = from;
    }
  }
}

// Sorts elements descending by key(element), as SortByKeys.
template <typename T, typename Key>
void SortLikeExchange(T* elements, int32_t count, const Key& key) {
  if (count < 2) return;
  SortKeys.resize(count);
  for (int32_t i = 0; i < count; ++i) SortKeys[i] = static_cast<double>(key(elements[i]));
  SortByKeys(elements, count, nullptr);
}

// Whether the last opaque and translucent sorts met a mesh with a skin envelope. The sorts read
// each entry's mesh on the line that holds its envelope; the flush's skin pass, which comes next
// and meets the same meshes with the same envelopes (nothing between attaches or detaches one),
// need not walk a queue in which they met none.
bool OpaqueSortMetSkin = false;
bool TranslucentSortMetSkin = false;
// The translucent sort's priorities, read with the distances and carried through their sort.
std::vector<double> SortPriorities;

void RunSkinPassOver(RenderQueue* queue) {
  for (int32_t i = 0; i < queue->count; ++i) {
    PrefetchAhead<kReadsSkin>(queue->entries, queue->count, i);
    RenderQueueEntry& entry = queue->entries[i];
    Mesh* mesh = AsMesh(entry.visual);
    if (!mesh || !mesh->skin_envelope) continue;
    ApplySkinEnvelope(mesh->skin_envelope);
    D3DXMatrixIdentity(&entry.world);  // the envelope writes world-space vertices
  }
}

enum QueueKind { kOpaqueKind, kSortedKind };

void DrawEntry(const RenderQueueEntry& entry, const D3DXMATRIX& world1, QueueKind kind,
               DWORD* z_write) {
  Frame* frame = entry.frame;
  if (frame && frame->hidden) return;
  if (entry.blended) {
    D3dDevice->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_1WEIGHT);
    D3DXMATRIX w = entry.world, w1 = world1;
    D3dDevice->SetTransform(D3DTRANSFORMSTATE_WORLD, &w);
    D3dDevice->SetTransform(D3DTRANSFORMSTATE_WORLD1, &w1);
  } else {
    D3DXMATRIX w = entry.world;
    D3dDevice->SetTransform(D3DTRANSFORMSTATE_WORLD, &w);
  }
  if (kind == kSortedKind && static_cast<DWORD>(entry.z_write) != *z_write) {
    *z_write = static_cast<DWORD>(entry.z_write);
    D3dDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, *z_write);
  }
  FogSuppressed = 0;
  if (frame && frame->no_fog && FogSettings.FogEnabled) {
    D3dDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, 0);
    FogSuppressed = 1;
  }
  if (frame && frame->pre_draw) frame->pre_draw(frame);
  DrawObject(entry.visual);
  if (kind == kOpaqueKind) {
    if (entry.blended) D3dDevice->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE);
    if (frame && frame->post_draw) frame->post_draw(frame);
  } else {
    if (frame && frame->post_draw) frame->post_draw(frame);
    if (entry.blended) D3dDevice->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE);
  }
  if (FogSuppressed) {
    D3dDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
    FogSuppressed = 0;
  }
}

// Draws the queue by index: a callback may queue more and so move the arrays; each entry (and
// its second matrix) is copied before it is drawn.
void DrawQueue(RenderQueue* queue, QueueKind kind, DWORD* z_write) {
  for (int32_t i = 0; i < queue->count; ++i) {
    PrefetchAhead<kReadsEverything>(queue->entries, queue->count, i);
    const RenderQueueEntry entry = queue->entries[i];
    D3DXMATRIX world1;
    if (entry.blended) world1 = queue->world1[entry.slot];
    DrawEntry(entry, world1, kind, z_write);
  }
}

Texture* FirstTexture(EngineObject* visual) {
  if (Mesh* mesh = AsMesh(visual)) return mesh->textures[0];
  if (visual && visual->type_id == kTypeBlendMesh)
    return reinterpret_cast<BlendMesh*>(visual)->textures[0];
  return nullptr;
}

bool OutsideOpaqueBand(float alpha) {
  return alpha <= 0.999999f || alpha >= 1.000001f;
}

}  // namespace

void CreateRenderQueues() {
  auto make = [](RenderQueue* queue) {
    queue->entries = static_cast<RenderQueueEntry*>(
        MemAlloc(kRenderQueueStartCapacity * static_cast<int32_t>(sizeof(RenderQueueEntry))));
    queue->count = 0;
    queue->capacity = queue->entries ? kRenderQueueStartCapacity : 0;
    queue->world1 = nullptr;
    queue->world1_capacity = 0;
  };
  make(&OpaqueQueue);
  make(&TranslucentQueue);
  AlphaQueue = {};
  ConstraintQueue.entries = static_cast<ConstraintQueueEntry*>(
      MemAlloc(kConstraintQueueStart * static_cast<int32_t>(sizeof(ConstraintQueueEntry))));
  ConstraintQueue.count = 0;
  ConstraintQueue.capacity = ConstraintQueue.entries ? kConstraintQueueStart : 0;
  DeferredUpdateList.sets = static_cast<JiggleDeformerSet**>(
      MemAlloc(kDeferredUpdateStart * static_cast<int32_t>(sizeof(JiggleDeformerSet*))));
  DeferredUpdateList.count = 0;
  DeferredUpdateList.capacity = DeferredUpdateList.sets ? kDeferredUpdateStart : 0;
}

void FreeRenderQueues() {
  for (RenderQueue* queue : {&OpaqueQueue, &TranslucentQueue, &AlphaQueue}) {
    if (queue->entries) MemFree(queue->entries);
    if (queue->world1) MemFree(queue->world1);
    *queue = {};
  }
  if (ConstraintQueue.entries) MemFree(ConstraintQueue.entries);
  ConstraintQueue = {};
  if (DeferredUpdateList.sets) MemFree(DeferredUpdateList.sets);
  DeferredUpdateList = {};
  if (SortTextures) MemFree(SortTextures);
  SortTextures = nullptr;
  SortTextureCapacity = 0;
}

void QueueOpaque(const D3DXMATRIX* world, Frame* frame, EngineObject* visual, int32_t z_write) {
  Append(&OpaqueQueue, world, nullptr, frame, visual, z_write);
}
void QueueOpaqueBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                        EngineObject* visual, int32_t z_write) {
  Append(&OpaqueQueue, world, world1, frame, visual, z_write);
}
void QueueTranslucent(const D3DXMATRIX* world, Frame* frame, EngineObject* visual,
                      int32_t z_write) {
  Append(&TranslucentQueue, world, nullptr, frame, visual, z_write);
}
void QueueTranslucentBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                             EngineObject* visual, int32_t z_write) {
  Append(&TranslucentQueue, world, world1, frame, visual, z_write);
}
void QueueAlpha(const D3DXMATRIX* world, Frame* frame, EngineObject* visual, int32_t z_write) {
  Append(&AlphaQueue, world, nullptr, frame, visual, z_write);
}
void QueueAlphaBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                       EngineObject* visual, int32_t z_write) {
  Append(&AlphaQueue, world, world1, frame, visual, z_write);
}

void QueueJiggleDeformerSetUpdate(JiggleDeformerSet* set, float step) {
  reinterpret_cast<EngineObject*>(set)->user_float = step;
  if (!MakeRoom(&DeferredUpdateList.sets, DeferredUpdateList.count, &DeferredUpdateList.capacity,
                kDeferredUpdateStart))
    return;
  DeferredUpdateList.sets[DeferredUpdateList.count++] = set;
}

void RouteMesh(const D3DXMATRIX* world, Frame* frame, Mesh* mesh) {
  EngineObject* visual = AsObject(mesh);
  if (mesh->texture_count <= 0 || !mesh->material) return QueueOpaque(world, frame, visual, 1);
  if (OutsideOpaqueBand(mesh->material->working_alpha))
    return QueueTranslucent(world, frame, visual, 0);
  Texture* texture = mesh->textures[0];
  if (!texture) return QueueOpaque(world, frame, visual, 1);
  if (texture->has_alpha) return QueueTranslucent(world, frame, visual, 1);
  QueueOpaque(world, frame, visual, 1);
}

void RouteBlendMesh(const D3DXMATRIX* world, Frame* frame, BlendMesh* blend_mesh) {
  const Material* material = blend_mesh->material;
  const Texture* texture = blend_mesh->textures[0];
  EngineObject* visual = AsObject(blend_mesh);
  if (material && OutsideOpaqueBand(material->working_alpha))
    return QueueTranslucent(world, frame, visual, 0);
  if (material && blend_mesh->texture_count > 0 && texture && texture->has_alpha)
    return QueueTranslucent(world, frame, visual, 1);
  QueueOpaque(world, frame, visual, 1);
}

HRESULT FlushRenderQueues(int32_t draw) {
  if (DefaultMaterial) {
    ApplyMaterial(DefaultMaterial);
    CurrentMaterial = DefaultMaterial;
  }
  if (OpaqueQueue.count == 0) {
    RunDeferredUpdates();
    RunSkinPass();
    RunConstraintQueue();
  } else if (!draw || !D3dDevice) {
    OpaqueQueue.count = 0;
  } else {
    SortOpaqueQueue();
    SortTranslucentQueue();
    RunDeferredUpdates();
    if (OpaqueSortMetSkin) RunSkinPassOver(&OpaqueQueue);
    if (TranslucentSortMetSkin) RunSkinPassOver(&TranslucentQueue);
    RunSkinPassOver(&AlphaQueue);
    RunConstraintQueue();
    D3dDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
    DWORD z_write = 1;
    DrawQueue(&OpaqueQueue, kOpaqueKind, &z_write);
    OpaqueQueue.count = 0;
  }
  return DrawTranslucentQueue(draw);
}

HRESULT DrawTranslucentQueue(int32_t draw) {
  if (TranslucentQueue.count == 0) return 0;
  if (!draw || !D3dDevice) {
    QueueDrawInProgress = 0;
    TranslucentQueue.count = 0;
    return 0;
  }
  DWORD z_write = 0;
  D3dDevice->GetRenderState(D3DRENDERSTATE_ZWRITEENABLE, &z_write);
  QueueDrawInProgress = 1;
  DrawQueue(&TranslucentQueue, kSortedKind, &z_write);
  QueueDrawInProgress = 0;
  TranslucentQueue.count = 0;
  return D3dDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
}

void DrawAlphaQueue(int32_t draw) {
  if (AlphaQueue.count == 0) return;
  if (!draw || !D3dDevice) {
    QueueDrawInProgress = 0;
    AlphaQueue.count = 0;
    return;
  }
  DWORD z_write = 0;
  D3dDevice->GetRenderState(D3DRENDERSTATE_ZWRITEENABLE, &z_write);
  D3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  D3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  BlendStateCache = 0;  // the pair just set is the normal one: the cache must say so
  QueueDrawInProgress = 1;
  DrawQueue(&AlphaQueue, kSortedKind, &z_write);
  QueueDrawInProgress = 0;
  AlphaQueue.count = 0;
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
}

// The key of an entry is its first texture's number within this sort: textures are numbered
// 1, 2, ... in the order they are first met (0: no texture). Equal for one texture and
// different for two, which is all the grouping needs, and exact as a float, which a 64-bit
// address is not.
void SortOpaqueQueue() {
  const int32_t count = OpaqueQueue.count;
  if (count == 0) return;
  if (count > SortTextureCapacity) {
    if (SortTextures) MemFree(SortTextures);
    SortTextures = static_cast<Texture**>(MemAlloc(count * static_cast<int32_t>(sizeof(Texture*))));
    SortTextureCapacity = SortTextures ? count : 0;
  }
  Texture** seen = SortTextures;
  int32_t distinct = 0;
  bool met_skin = false;
  SortKeys.resize(count);
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead<kReadsTexture>(OpaqueQueue.entries, count, i);
    RenderQueueEntry& entry = OpaqueQueue.entries[i];
    if (const Mesh* mesh = AsMesh(entry.visual); mesh && mesh->skin_envelope) met_skin = true;
    Texture* texture = FirstTexture(entry.visual);
    entry.key = 0;
    if (texture && seen) {
      int32_t number = 0;
      while (number < distinct && seen[number] != texture) ++number;
      if (number == distinct) seen[distinct++] = texture;
      entry.key = static_cast<float>(number + 1);
    } else if (texture) {
      entry.key = 1;  // no memory for the numbering: one group
    }
    SortKeys[i] = static_cast<double>(entry.key);
    CollectConstraint(entry);
  }
  OpaqueSortMetSkin = met_skin;
  SortByKeys(OpaqueQueue.entries, count, nullptr);
}

void SortTranslucentQueue() {
  const int32_t count = TranslucentQueue.count;
  TranslucentSortMetSkin = false;
  if (count == 0) return;
  // Each entry's position relative to the camera, as GetFramePositionVector gives it (the
  // translation of world x inverse camera world), with the camera inverted once for all.
  D3DXMATRIX inverse_camera;
  if (CameraFrame && !D3DXMatrixInverse(&inverse_camera, nullptr, &CameraFrame->world))
    D3DXMatrixIdentity(&inverse_camera);
  // The priorities are read here too, from the line of the mesh that holds the bias, and go
  // through the distance sort with their entries. Blend meshes carry no priority: they sort as
  // priority 0.
  SortKeys.resize(count);
  SortPriorities.resize(count);
  bool met_skin = false;
  const D3DXMATRIX& c = inverse_camera;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead<kReadsPlace>(TranslucentQueue.entries, count, i);
    RenderQueueEntry& entry = TranslucentQueue.entries[i];
    D3DXVECTOR3 p(0, 0, 0);
    if (entry.frame && CameraFrame) {
      // The bottom row of world x inverse camera, the sums in the product's order.
      const D3DXMATRIX& w = entry.frame->world;
      p = D3DXVECTOR3(w._41 * c._11 + w._42 * c._21 + w._43 * c._31 + w._44 * c._41,
                      w._41 * c._12 + w._42 * c._22 + w._43 * c._32 + w._44 * c._42,
                      w._41 * c._13 + w._42 * c._23 + w._43 * c._33 + w._44 * c._43);
    }
    const Mesh* mesh = AsMesh(entry.visual);
    entry.key = D3DXVec3Length(&p) + (mesh ? static_cast<float>(mesh->distance_bias) : 0.0f);
    SortKeys[i] = static_cast<double>(entry.key);
    SortPriorities[i] = mesh ? static_cast<double>(mesh->priority) : 0.0;
    if (mesh && mesh->skin_envelope) met_skin = true;
    CollectConstraint(entry);
  }
  TranslucentSortMetSkin = met_skin;
  SortByKeys(TranslucentQueue.entries, count, SortPriorities.data());
  SortKeys.assign(SortPriorities.begin(), SortPriorities.begin() + count);
  SortByKeys(TranslucentQueue.entries, count, nullptr);
}

void RunConstraintQueue() {
  SortLikeExchange(ConstraintQueue.entries, ConstraintQueue.count,
                   [](const ConstraintQueueEntry& e) { return e.constraint->apply_order; });
  for (int32_t i = 0; i < ConstraintQueue.count; ++i)
    ApplyVertexConstraint(ConstraintQueue.entries[i].constraint, &ConstraintQueue.entries[i].world);
  ConstraintQueue.count = 0;
}

void RunDeferredUpdates() {
  for (int32_t i = 0; i < DeferredUpdateList.count; ++i) {
    JiggleDeformerSet* set = DeferredUpdateList.sets[i];
    UpdateJiggleDeformerSet(set, reinterpret_cast<EngineObject*>(set)->user_float);
  }
  DeferredUpdateList.count = 0;
}

void RunSkinPass() {
  for (RenderQueue* queue : {&OpaqueQueue, &TranslucentQueue, &AlphaQueue}) RunSkinPassOver(queue);
}
