// The render queues. The scene pass puts each visible visual with its world matrix into one of
// them; FlushRenderQueues runs the deformers that need the final positions, sorts, sets the
// per-entry state and draws every entry through DrawObject. OpaqueQueue is drawn first (depth
// writes on, grouped by texture), TranslucentQueue second (far to near, then by priority).
// AlphaQueue has its own drawer, which the flush does not call.
#pragma once

#include <host/d3d.h>
#include <host/d3dxmath.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct JiggleDeformerSet;
struct Mesh;
struct VertexConstraint;

// The flush reads its queues in several walks and moves their entries as it sorts: an entry
// holds what every entry needs; the second matrix that only a blended entry has waits beside
// the queue, at the entry's slot.
struct RenderQueueEntry {
  D3DXMATRIX world;
  Frame* frame;          // no reference
  EngineObject* visual;  // what DrawObject draws
  int32_t z_write;       // D3DRENDERSTATE_ZWRITEENABLE (translucent and alpha queues)
  float key;             // filled by the sort
  int32_t blended;       // 1: two-matrix vertex blending, the second matrix at world1[slot]
  int32_t slot;          // the entry's place when queued: the sorts move the entry, not its slot
};

struct RenderQueue {
  RenderQueueEntry* entries;
  int32_t count;
  int32_t capacity;
  // D3DTRANSFORMSTATE_WORLD1 of the blended entries, by slot: null until the first blended
  // entry, then as long as the entries were when a blended one last needed more.
  D3DXMATRIX* world1;
  int32_t world1_capacity;
};

struct ConstraintQueueEntry {
  D3DXMATRIX world;
  VertexConstraint* constraint;
};
struct ConstraintQueueList {
  ConstraintQueueEntry* entries;
  int32_t count;
  int32_t capacity;
};

struct DeferredUpdateQueue {
  JiggleDeformerSet** sets;  // each set's step is its user float
  int32_t count;
  int32_t capacity;
};

extern RenderQueue OpaqueQueue;
extern RenderQueue TranslucentQueue;
extern RenderQueue AlphaQueue;
extern ConstraintQueueList ConstraintQueue;
extern DeferredUpdateQueue DeferredUpdateList;
extern int32_t QueueDrawInProgress;  // the translucent or alpha queue is being drawn
extern int32_t FogSuppressed;        // an entry of a no-fog frame is being drawn

constexpr int32_t kRenderQueueStartCapacity = 1024;
constexpr int32_t kRenderQueueGrowth = 256;
constexpr int32_t kConstraintQueueStart = 64;
constexpr int32_t kDeferredUpdateStart = 16;

// Allocates the opaque and translucent queues, the constraint queue and the deferred list
// (engine start); AlphaQueue is left empty, to be allocated by its first append.
void CreateRenderQueues();
// Frees all five arrays (engine shutdown).
void FreeRenderQueues();

void QueueOpaque(const D3DXMATRIX* world, Frame* frame, EngineObject* visual, int32_t z_write);
void QueueOpaqueBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                        EngineObject* visual, int32_t z_write);
void QueueTranslucent(const D3DXMATRIX* world, Frame* frame, EngineObject* visual, int32_t z_write);
void QueueTranslucentBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                             EngineObject* visual, int32_t z_write);
void QueueAlpha(const D3DXMATRIX* world, Frame* frame, EngineObject* visual, int32_t z_write);
void QueueAlphaBlended(const D3DXMATRIX* world, const D3DXMATRIX* world1, Frame* frame,
                       EngineObject* visual, int32_t z_write);
void QueueJiggleDeformerSetUpdate(JiggleDeformerSet* set, float step);

// The routing rule of the scene pass for one Mesh.
void RouteMesh(const D3DXMATRIX* world, Frame* frame, Mesh* mesh);
// The shorter rule for a blend mesh, queued with SceneFrame's world matrix.
struct BlendMesh;
void RouteBlendMesh(const D3DXMATRIX* world, Frame* frame, BlendMesh* blend_mesh);

HRESULT FlushRenderQueues(int32_t draw);
HRESULT DrawTranslucentQueue(int32_t draw);
void DrawAlphaQueue(int32_t draw);
void SortOpaqueQueue();
void SortTranslucentQueue();
void RunConstraintQueue();
void RunDeferredUpdates();
void RunSkinPass();
