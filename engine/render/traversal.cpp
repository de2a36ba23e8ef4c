#include "engine/render/traversal.h"

#include <cstddef>
#include <vector>

#include "engine/anim/blend_mesh.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/ik.h"
#include "engine/render/light.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_queue.h"

Frame* RenderStartFrame = nullptr;
int32_t QueueingStarted = 0;
int32_t NoQueueing = 0;

namespace {

// The stack of the pass or update under way; made at its start and released at its end.
ID3DXMatrixStack* SceneMatrixStack = nullptr;

// A large scene's frames lie beyond the caches, and a child list is a chain of pointers the
// processor cannot run ahead on. But a walk visits the frames the same walk visited last time, as
// a rule (a scene changes little from one frame to the next): each walk keeps the list of its
// visits, and while it works on its v-th visit it asks for the lines of the last walk's visit
// kVisitAhead on. A hint only: a frame released since is an address asked for, never read, and a
// changed tree costs one walk of wrong guesses.
constexpr size_t kVisitAhead = 16;

struct Visit {
  const Frame* frame;
  const FrameChildNode* via;  // the node the frame was reached through; null for the first
  const EngineObject* visual;
};

// One list, overwritten in place as the walk goes: the visit asked about lies ahead of the one
// written, so the last walk's list is read before it is replaced, and the lines written are
// those just read.
class VisitHistory {
 public:
  void Begin() { count_ = 0; }
  // The last walk's visit kVisitAhead on from the one about to be recorded, or null.
  const Visit* Ahead() const {
    const size_t at = count_ + kVisitAhead;
    return at < visits_.size() ? &visits_[at] : nullptr;
  }
  void Record(const Frame* frame, const FrameChildNode* via, const EngineObject* visual) {
    if (count_ < visits_.size())
      visits_[count_] = {frame, via, visual};
    else
      visits_.push_back({frame, via, visual});
    ++count_;
  }
  void End() { visits_.resize(count_); }

 private:
  std::vector<Visit> visits_;
  size_t count_ = 0;
};
VisitHistory PassVisits;
VisitHistory IkVisits;

// Inlined where they are used: a function that only prefetches has no effect a compiler must
// keep, and a call to one left out of line is dropped.
//
// What the scene pass reads and writes of a frame (its flags, its three matrices, its child list
// and attachments, its face-camera flag), of the node it is reached through, and of its mesh.
[[gnu::always_inline]] inline void PrefetchPassVisit(const Visit* visit) {
  if (!visit) return;
  const Frame* frame = visit->frame;
  // The frame's fields from its flags to its parent-world matrix lie together (see frame.h):
  // a line every 64 bytes of them and their last byte.
  constexpr size_t kFirst = offsetof(Frame, hidden);
  constexpr size_t kEnd = offsetof(Frame, parent_world) + sizeof(D3DXMATRIX);
  const char* bytes = reinterpret_cast<const char*>(frame);
  for (size_t at = kFirst; at < kEnd; at += 64) __builtin_prefetch(bytes + at);
  __builtin_prefetch(bytes + kEnd - 1);
  if (visit->via) __builtin_prefetch(visit->via);
  if (const auto* mesh = reinterpret_cast<const Mesh*>(visit->visual)) {
    __builtin_prefetch(&mesh->header.type_id);
    __builtin_prefetch(&mesh->textures[0]);
    __builtin_prefetch(&mesh->material);
    __builtin_prefetch(&mesh->skin_envelope);
  }
}

// What the IK pass reads: a frame's mode and child list, and the node it is reached through.
[[gnu::always_inline]] inline void PrefetchIkVisit(const Visit* visit) {
  if (!visit) return;
  __builtin_prefetch(&visit->frame->ik_mode);
  __builtin_prefetch(&visit->frame->first_child);
  if (visit->via) __builtin_prefetch(visit->via);
}

void FaceCamera(Frame* frame) {
  if (frame->face_camera && CameraFrame) LookAtFrame(frame, CameraFrame, 0, 0);
}

// parent-world = top; push; top = local x top; world = top.
void EnterFrame(ID3DXMatrixStack* stack, Frame* frame) {
  frame->parent_world = *stack->GetTop();
  stack->Push();
  stack->MultMatrixLocal(&frame->local);
  frame->world = *stack->GetTop();
}

void UpdateFrameNoQueue(Frame* frame) {
  FaceCamera(frame);
  EnterFrame(SceneMatrixStack, frame);
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    UpdateFrameNoQueue(node->child);
  SceneMatrixStack->Pop();
}

void UpdateAndQueueFrame(Frame* frame, const FrameChildNode* via) {
  PrefetchPassVisit(PassVisits.Ahead());
  PassVisits.Record(frame, via, frame->visual);
  FaceCamera(frame);
  EnterFrame(SceneMatrixStack, frame);
  if (frame == RenderStartFrame) QueueingStarted = 1;
  const D3DXMATRIX& w = frame->world;
  if (frame->light) FollowFrameLight(frame->light, w._41, w._42, w._43, w._13, w._23, w._33);
  if (!frame->hidden) {
    if (QueueingStarted && !NoQueueing) {
      if (!QueueDrawInProgress && frame->visual && !frame->no_draw) {
        EngineObject* visual = frame->visual;
        if (visual->type_id == kTypeMesh) {
          RouteMesh(&frame->world, frame, reinterpret_cast<Mesh*>(visual));
        } else if (visual->type_id == kTypeMeshList) {
          auto* list = reinterpret_cast<MeshList*>(visual);
          for (int32_t i = 0; i < list->count; ++i) {
            if (!list->meshes[i]) continue;
            list->meshes[i]->skip_once = 1;
            RouteMesh(&frame->world, frame, list->meshes[i]);
          }
        }
      }
      if (frame->blend_mesh && !frame->no_draw) {
        const Frame* reference = frame->blend_reference ? frame->blend_reference : frame->parent;
        D3DXMATRIX a;
        if (reference)
          a = reference->world;
        else
          D3DXMatrixIdentity(&a);
        BlendFrameMesh(frame, &a, &frame->world);
      }
    }
    for (FrameChildNode* node = frame->first_child; node; node = node->next) {
      Frame* child = node->child;
      UpdateAndQueueFrame(child, node);
      if (child == RenderStartFrame) break;
    }
  }
  SceneMatrixStack->Pop();
}

// Builds the camera's world matrix fresh from the local matrices on the way down; true once
// CameraFrame has been met.
bool FindCamera(ID3DXMatrixStack* stack, Frame* frame) {
  stack->Push();
  stack->MultMatrixLocal(&frame->local);
  bool found = false;
  if (frame == CameraFrame) {
    SetViewFromCamera(stack->GetTop());
    found = true;
  } else {
    for (FrameChildNode* node = frame->first_child; node && !found; node = node->next)
      found = FindCamera(stack, node->child);
  }
  stack->Pop();
  return found;
}

// Recomputes every frame below frame, starting the stack from the matrix start. A pass under
// way keeps its own stack: a transform update from inside it (a callback, the IK solver) runs
// on a stack of its own.
HRESULT UpdateChildren(Frame* frame, const D3DXMATRIX& start) {
  ID3DXMatrixStack* outer = SceneMatrixStack;
  if (FAILED(D3DXCreateMatrixStack(0, &SceneMatrixStack))) {
    SceneMatrixStack = outer;
    return E_FAIL;
  }
  SceneMatrixStack->Push();
  SceneMatrixStack->LoadMatrix(&start);
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    UpdateFrameNoQueue(node->child);
  SceneMatrixStack->Pop();
  const HRESULT result = static_cast<HRESULT>(SceneMatrixStack->Release());
  SceneMatrixStack = outer;
  return result;
}

void VisitIkGoals(Frame* frame, const FrameChildNode* via);

}  // namespace

HRESULT RenderScene(Frame* start) {
  if (!SceneFrame || !start) return E_FAIL;
  RunIkPass(start);
  QueueingStarted = 0;
  RenderStartFrame = start;
  UpdateCameraView();
  if (FAILED(D3DXCreateMatrixStack(0, &SceneMatrixStack))) return E_FAIL;
  SceneMatrixStack->Push();
  SceneMatrixStack->LoadMatrix(&SceneFrame->local);
  if (start == SceneFrame) QueueingStarted = 1;
  if (!start->hidden) {
    PassVisits.Begin();
    for (FrameChildNode* node = SceneFrame->first_child; node; node = node->next) {
      Frame* child = node->child;
      UpdateAndQueueFrame(child, node);
      if (child == start) break;
    }
    PassVisits.End();
  }
  SceneMatrixStack->Pop();
  const HRESULT result = static_cast<HRESULT>(SceneMatrixStack->Release());
  SceneMatrixStack = nullptr;
  return result;
}

HRESULT UpdateSceneNoQueue(Frame* start) {
  NoQueueing = 1;
  const HRESULT result = RenderScene(start);
  NoQueueing = 0;
  return result;
}

HRESULT UpdateSceneTransforms() {
  if (!SceneFrame) return 0;
  return UpdateChildren(SceneFrame, SceneFrame->world);
}

void UpdateFrameTransforms(Frame* frame) {
  UpdateChildren(frame, frame->world);
}

void UpdateCameraView() {
  if (!SceneFrame || !CameraFrame) return;
  ID3DXMatrixStack* stack = nullptr;
  if (FAILED(D3DXCreateMatrixStack(0, &stack))) return;
  stack->Push();
  stack->LoadMatrix(&SceneFrame->local);
  bool found = SceneFrame == CameraFrame;
  if (found) SetViewFromCamera(stack->GetTop());
  for (FrameChildNode* node = SceneFrame->first_child; node && !found; node = node->next)
    found = FindCamera(stack, node->child);
  stack->Release();
}

HRESULT SetViewFromCamera(const D3DXMATRIX* camera_world) {
  D3DXMatrixInverse(&ViewMatrix, nullptr, camera_world);
  if (!D3dDevice) return E_FAIL;
  return D3dDevice->SetTransform(D3DTRANSFORMSTATE_VIEW, &ViewMatrix);
}

void RunIkPass(Frame* frame) {
  IkVisits.Begin();
  VisitIkGoals(frame, nullptr);
  IkVisits.End();
}

namespace {

void VisitIkGoals(Frame* frame, const FrameChildNode* via) {
  PrefetchIkVisit(IkVisits.Ahead());
  IkVisits.Record(frame, via, nullptr);  // the IK pass reads no visual
  if (frame->ik_mode == 3) {
    if (frame->attach_target && frame->attach_mode == 2 && SceneFrame) {
      D3DXVECTOR3 p;
      GetFramePositionVector(frame->attach_target, SceneFrame, &p);
      SetFramePositionVector(frame, SceneFrame, &p);
    }
    if (frame->ik_effector)
      SolveIkChain(frame->ik_effector, frame->ik_joint_count, frame->world._41, frame->world._42,
                   frame->world._43);
  }
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    VisitIkGoals(node->child, node);
}

}  // namespace

void BlendFrameMesh(Frame* frame, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  BlendMesh* blend_mesh = frame->blend_mesh;
  uint32_t count = 0;
  MeshVertex* out = nullptr;
  LockBlendMeshVertices(blend_mesh, &count, &out);
  const MeshVertex* first = blend_mesh->rest_a;  // carries the weights
  const MeshVertex* second = blend_mesh->rest_b;
  for (uint32_t i = 0; i < count && out && first && second; ++i) {
    const float w = first[i].blend_weight;
    const D3DXVECTOR3 pa(first[i].x, first[i].y, first[i].z),
        na(first[i].nx, first[i].ny, first[i].nz);
    const D3DXVECTOR3 pb(second[i].x, second[i].y, second[i].z),
        nb(second[i].nx, second[i].ny, second[i].nz);
    D3DXVECTOR3 p, n, p2, n2;
    if (w == 0.0f) {
      D3DXVec3TransformCoord(&p, &pa, a);
      D3DXVec3TransformNormal(&n, &na, a);
    } else if (w == 1.0f) {
      D3DXVec3TransformCoord(&p, &pb, b);
      D3DXVec3TransformNormal(&n, &nb, b);
    } else {
      D3DXVec3TransformCoord(&p, &pa, a);
      D3DXVec3TransformCoord(&p2, &pb, b);
      D3DXVec3Lerp(&p, &p, &p2, w);
      D3DXVec3TransformNormal(&n, &na, a);
      D3DXVec3TransformNormal(&n2, &nb, b);
      D3DXVec3Lerp(&n, &n, &n2, w);
    }
    out[i].x = p.x, out[i].y = p.y, out[i].z = p.z;
    out[i].nx = n.x, out[i].ny = n.y, out[i].nz = n.z;
  }
  UnlockBlendMeshVertices(blend_mesh);
  if (!frame->no_draw && SceneFrame) RouteBlendMesh(&SceneFrame->world, frame, blend_mesh);
}
