// Frames: the scene-graph nodes, their child lists, attachments (visual, light, blend mesh),
// flags, search by name and the FrameArray snapshot of a child list.
//
// world = local x parent-world (row vectors). A frame's creation reference is shared between
// its creator and its parent's child list: releasing it destroys the frame and takes it out of
// its parent; destroying a parent releases each child once. Every setter takes the new object's
// reference before it releases the old one, so setting the object already attached keeps it.
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

#include "engine/base/object.h"

struct BlendMesh;
struct Frame;
struct Light;

struct FrameChildNode {
  Frame* child;
  FrameChildNode* previous;
  FrameChildNode* next;
};

typedef void (*FrameDrawCallback)(Frame* frame);

struct Frame {
  EngineObject header;
  // What the scene pass, the IK pass and the flush read of every frame, every frame, side by
  // side: a large scene's frames lie beyond the caches, and each line a walk reads is a line
  // fetched from memory. The rest, read on a change or by the model files, follows.
  int32_t hidden;       // the scene pass skips the visual and the whole subtree
  int32_t no_fog;       // entries of this frame are drawn with fog off
  int32_t no_draw;      // the visual and blend mesh are not queued (children still are)
  int32_t face_camera;  // the scene pass turns the frame toward CameraFrame
  int32_t ik_mode;      // 3: an IK goal
  Frame* parent;        // no reference; null for a root
  FrameChildNode* first_child;
  EngineObject* visual;    // a Mesh or MeshList, counted
  Light* light;            // counted
  BlendMesh* blend_mesh;   // counted
  Frame* blend_reference;  // whose world matrix is the blend mesh's first matrix
  FrameDrawCallback pre_draw;
  FrameDrawCallback post_draw;
  int32_t particle_made;  // made by particles for themselves; the model writer skips it
  int32_t child_count;
  D3DXMATRIX local;
  D3DXMATRIX world;
  D3DXMATRIX parent_world;  // the parent's world matrix at the last update
  FrameChildNode* last_child;
  D3DXMATRIX collider_matrix;  // the cloth collider's previous world matrix
  uint32_t file_words9[9];     // carried for the binary model files
  D3DXMATRIX bind_matrix;      // the local matrix when the blend mesh was attached
  D3DXVECTOR3 local_box[2];    // minimum, maximum of the visual's positions (model space)
  D3DXVECTOR3 box_corners[8];  // the local box's corners in world space
  D3DXVECTOR3 world_box[2];    // minimum, maximum of the corners
  float radius;                // largest world distance of a visual vertex; never shrinks
  int32_t ik_joint_count;
  Frame* ik_effector;
  uint32_t file_words7[7];   // carried for the binary model files
  D3DXVECTOR3 stored_euler;  // degrees about x, y, z, for the model files
  D3DXVECTOR3 angles;        // degrees about x, y, z as the model files give them
  char attach_name[64];
  Frame* attach_target;
  int32_t attach_mode;  // 1 by name within the model, 2 among all registered frames
};

struct FrameArray {
  EngineObject header;
  int32_t count;
  Frame** frames;  // no references
};

// A new frame (local and world identity) under parent (null: SceneFrame); 0, or E_FAIL when
// memory cannot be had.
int32_t CreateFrame(Frame* parent, Frame** out);
int32_t CreateRootFrame(Frame** out);
void DestroyFrame(Frame* frame);

// Appends child to parent's list (taking it out of its old parent's) and updates the scene's
// transforms; returns the child. Nothing when parent already is its parent. Refused (null
// returned, the child left where it was) when parent is the child itself or lies below it:
// model files can ask for that, and the cycle would never let the scene pass end.
Frame* AddFrameChild(Frame* parent, Frame* child);
// AddFrameChild without the update of the scene's transforms: for a builder that hangs many
// frames and lets one later update cover them all.
Frame* LinkFrameChild(Frame* parent, Frame* child);
void RemoveFrameChild(Frame* parent, Frame* child);
void UnlinkFrameChild(Frame* parent, Frame* child);
Frame* GetFrameParent(Frame* frame);  // with a reference, or null
int32_t GetFrameChildren(Frame* frame, FrameArray** out);
// 1 when other lies below frame (at any depth).
int32_t IsFrameInSubtree(const Frame* frame, const Frame* other);
// Depth first, comparing name with the part of each frame's name after its first blank.
int32_t FindFrameByName(Frame* frame, const char* name, Frame** out);
void NotifyModelLoaded(Frame* root);

void SetFrameVisual(Frame* frame, EngineObject* visual);
void GetFrameVisual(Frame* frame, EngineObject** out);
void ClearFrameVisual(Frame* frame);
void SetFrameBlendMesh(Frame* frame, BlendMesh* blend_mesh, Frame* reference);
void GetFrameBlendMesh(Frame* frame, BlendMesh** out);
void ClearFrameBlendMesh(Frame* frame);
void SetFrameLight(Frame* frame, Light* light);
void GetFrameLight(Frame* frame, Light** out);
void ClearFrameLight(Frame* frame);
void OptimizeSubtreeMeshes(Frame* frame);

void SetFrameHidden(Frame* frame, int32_t hidden);
void SetFrameNoDraw(Frame* frame, int32_t value);
void SetFrameNoFog(Frame* frame, int32_t value);
void SetSubtreeNoFog(Frame* frame, int32_t value);

int32_t CreateFrameArray(FrameArray** out);
int32_t GetFrameArrayMember(FrameArray* array, int32_t index, Frame** out);
int32_t GetFrameArrayCount(const FrameArray* array);
void DestroyFrameArray(FrameArray* array);
