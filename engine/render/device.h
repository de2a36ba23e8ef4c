// The Direct3D 7 device and the frame cycle: engine start-up from a ContextSettings record,
// device set-up, the per-frame clear, begin, end and present calls, recovery of a lost device,
// and shutdown. Also the engine-wide DrawQuality.
//
// InitEngine: memory, the engine state reset, D3DX, the context, the registry, the queues, then
// SetupDevice (interfaces, caps, DefaultMaterial, SceneFrame and CameraFrame, view and
// projection, render states, DefaultLight, probes) and the texture formats. ShutdownEngine
// undoes it; each global is null once released, and a second call does nothing.
#pragma once

#include <host/d3dx.h>

#include <cstdint>

#include "engine/base/options.h"

struct Frame;
struct Light;
struct Material;

// The thirteen values the context is made from, in this order.
struct ContextSettings {
  int32_t device_index;
  int32_t flags;         // D3DX context flags (1 = full screen)
  int32_t window;        // window handle value
  int32_t focus_window;  // -1 = the default
  int32_t color_bits;    // -1 = the default
  int32_t alpha_bits;    // -1 = the default
  int32_t depth_bits;    // -1 = the default
  int32_t stencil_bits;
  int32_t back_buffers;
  int32_t width;
  int32_t height;
  int32_t refresh_rate;  // -1 = the default
  int32_t use_extended;  // nonzero: D3DXCreateContextEx from the first twelve
};

// The colour depth and the two texture formats (D3DX_SURFACEFORMAT numbers). The setup dialog
// writes all three; InitEngine keeps the depth (32, else 16) and chooses both formats.
struct DrawQualitySettings {
  int32_t color_depth;    // starts 32
  int32_t opaque_format;  // starts 4 (D3DX_SF_R5G6B5)
  int32_t alpha_format;   // starts 10 (D3DX_SF_A4R4G4B4)
};
extern DrawQualitySettings DrawQuality;

extern ContextSettings SavedContextSettings;

// Device globals, each holding its own reference; null outside InitEngine .. ShutdownEngine.
// The DirectDraw object and the primary surface are the 2D layer's (surface2d.h), published here.
extern ID3DXContext* D3dxContext;
extern IDirect3DDevice7* D3dDevice;
extern IDirect3D7* D3dObject;
extern IDirectDrawSurface7* BackBuffer;
extern IDirectDrawSurface7* ZBuffer;

extern int32_t EngineStarted;
extern int32_t InScene;
extern D3DDEVICEDESC7 DeviceCaps;
extern int32_t VideoMemoryVertexBuffers;
extern Material* DefaultMaterial;
extern Light* DefaultLight;
extern Frame* SceneFrame;
extern Frame* CameraFrame;
extern D3DXVECTOR3 AxisX, AxisY, AxisZ;
// Per-degree directions recorded at set-up: turns about y (direction), about x (direction and
// up).
extern D3DXVECTOR3 DirectionTables[3][360];
extern uint32_t DrawPrimitiveFlags;  // passed to every DrawPrimitive of the drawables
extern int32_t ReflectionMapping;
extern int32_t BumpEnvMapping;
// Stencil present; lacks increment or decrement; the increment and the decrement operation.
extern int32_t StencilCaps[4];
extern D3DX_DEVICEDESC* D3dxDevices;  // ListD3dxDevices' array
extern uint32_t D3dxDeviceCount;

HRESULT InitEngine(const ContextSettings* settings);
void ShutdownEngine();
HRESULT SetupDevice();

HRESULT ClearScreen(DWORD flags);
HRESULT BeginScene();
int32_t IsInScene();
HRESULT EndScene();
HRESULT PresentScreen(DWORD flags);
// Recovers a lost device. While another program holds exclusive mode it sleeps and tests again;
// Escape (read with GetAsyncKeyState between the sleeps) ends the wait with EngineQuitRequested
// set and DDERR_NOEXCLUSIVEMODE returned.
HRESULT RestoreLostDevice();
// Set when the player pressed Escape during RestoreLostDevice's wait: the program ends as after
// its frame loop.
extern int32_t EngineQuitRequested;

void ListD3dxDevices();
int32_t ProbeCubeMaps();
int32_t ProbeBumpEnvMap();
void ProbeStencil();
