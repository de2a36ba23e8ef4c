/*
 * Keeps a frame timer and the stage 0 filter flag in one file-local record, and strings the
 * engine's clear, begin, render, end and present calls into per-frame steps. A frame runs
 * BeginFrame, RenderFrame and EndFrame, then EndFramePacing, which stamps the time that
 * FrameSeconds converts. ResetFrameTimer starts the measure. The filter setters skip the device
 * calls when the flag already matches, so the flag must stay in step with what the device holds.
 */
#include "engine/platform/frame_helpers.h"

#include "engine/platform/surface2d.h"
#include "engine/render/device.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"

namespace {

// Written only by the operations below, on the window thread.
struct FrameHelperState {
  int32_t linear_filtering;  // stage 0 filters are linear
  uint32_t last_stamp;       // timeGetTime at the last EndFramePacing or ResetFrameTimer, ms
  float frame_ms;            // the last frame time, ms
};

FrameHelperState g_frame = {};

void SetStageFilters(DWORD min_filter, DWORD mag_filter) {
  if (!D3dDevice) return;
  D3dDevice->SetTextureStageState(0, D3DTSS_MINFILTER, min_filter);
  D3dDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, mag_filter);
}

}  // namespace

void InitFrameHelpers() { g_frame = FrameHelperState{}; }

MMRESULT SetTimerResolution() {
  TIMECAPS caps;
  MMRESULT r = timeGetDevCaps(&caps, sizeof caps);
  if (r != TIMERR_NOERROR) return r;
  UINT period = caps.wPeriodMin;
  // A device reporting a minimum of 0 ms is raised to 1 ms before the upper clamp.
  if (period < 1) period = 1;
  if (period > caps.wPeriodMax) period = caps.wPeriodMax;
  return timeBeginPeriod(period);
}

uint32_t ResetFrameTimer() {
  g_frame.frame_ms = 0.0f;
  g_frame.last_stamp = timeGetTime();
  return g_frame.last_stamp;
}

float FrameSeconds() { return g_frame.frame_ms * 0.001f; }

void SetBilinearFiltering() {
  if (g_frame.linear_filtering) return;
  SetStageFilters(D3DTFN_LINEAR, D3DTFG_LINEAR);
  g_frame.linear_filtering = 1;
}

void SetPointFiltering() {
  if (!g_frame.linear_filtering) return;
  SetStageFilters(D3DTFN_POINT, D3DTFG_POINT);
  g_frame.linear_filtering = 0;
}

HRESULT BeginFrame() {
  ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  return BeginScene();
}

int RenderFrame() {
  RenderScene(SceneFrame);
  return FlushRenderQueues(1);
}

HRESULT EndFrame() {
  EndScene();
  return PresentScreen(0);
}

void EndFramePacing() {
  HDC dc = nullptr;
  if (SUCCEEDED(GetSurfaceDc(BackBuffer, &dc))) BackBuffer->ReleaseDC(dc);
  uint32_t now = timeGetTime();
  // Unsigned subtraction keeps the difference right across the 32-bit millisecond wrap: a stamp of
  // 0xFFFFFFF0 and a now of 0x10 give 32 ms.
  g_frame.frame_ms = static_cast<float>(now - g_frame.last_stamp);
  g_frame.last_stamp = now;
}
