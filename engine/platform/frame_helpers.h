// Helpers for a host program's frame loop: the multimedia timer resolution, a millisecond frame
// timer, bilinear or point filtering on texture stage 0, and three wrappers that make one frame
// from the engine's begin, render and end calls (engine/render/device.h, render_queue.h,
// traversal.h).
#pragma once

#include <host/d3d.h>
#include <host/mmsystem.h>

#include <cstdint>

// Filtering flag, last time stamp and frame time all 0.
void InitFrameHelpers();
// timeBeginPeriod with the finest period the timer offers, at least 1 ms and at most its
// longest; a failing timeGetDevCaps is returned as it is.
MMRESULT SetTimerResolution();
// Starts the frame timer: the frame time is 0 and the stamp now, which is returned.
uint32_t ResetFrameTimer();
// The time between the last two EndFramePacing calls (or since ResetFrameTimer), in seconds.
float FrameSeconds();
// Stage 0 filters to linear, or to point; each sets the states only when the filtering changes.
void SetBilinearFiltering();
void SetPointFiltering();
// ClearScreen of target and depth, then BeginScene.
HRESULT BeginFrame();
// The scene graph into the render queues, then the queues drawn.
int RenderFrame();
// EndScene, then PresentScreen.
HRESULT EndFrame();
// Waits for the back buffer's pending drawing (its device context taken and given back at
// once), then measures the frame time.
void EndFramePacing();
