// The scene pass: once per frame it runs the IK goals, sets the view from CameraFrame,
// recomputes every world matrix on a D3DX matrix stack, moves attached lights, blends blend
// meshes and routes the visuals into the render queues. The same walk without queueing updates
// transforms after a change of the tree.
#pragma once

#include <host/d3dx.h>

#include <cstdint>

struct Frame;

extern Frame* RenderStartFrame;
extern int32_t QueueingStarted;
extern int32_t NoQueueing;

HRESULT RenderScene(Frame* start);
HRESULT UpdateSceneNoQueue(Frame* start);
HRESULT UpdateSceneTransforms();
void UpdateFrameTransforms(Frame* frame);
void UpdateCameraView();
HRESULT SetViewFromCamera(const D3DXMATRIX* camera_world);
void RunIkPass(Frame* frame);
void BlendFrameMesh(Frame* frame, const D3DXMATRIX* a, const D3DXMATRIX* b);
