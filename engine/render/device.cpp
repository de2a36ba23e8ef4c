/*
 * Brings the Direct3D engine up and down and holds its device globals. InitEngine resets the
 * engine's state, makes a D3DX context from the saved settings, then the name registry and render
 * queues, marks the engine started and calls SetupDevice. SetupDevice takes the device, DirectDraw
 * objects and surfaces from the context, creates the default material, light and two frames, sets
 * the starting view, projection and render states, and probes bump, cube and stencil support.
 * ShutdownEngine releases all of this only while EngineStarted is set. RestoreLostDevice can rerun
 * the whole start from SavedContextSettings.
 */
#include "engine/render/device.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/base/options.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/model_cache.h"
#include "engine/platform/surface2d.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/render_queue.h"
#include "engine/render/texture.h"

// The starting colour depth is 32; ChooseTextureFormats replaces both formats.
DrawQualitySettings DrawQuality = {32, D3DX_SF_R5G6B5, D3DX_SF_A4R4G4B4};
// The copy that RestoreLostDevice hands back to InitEngine for a full restart.
ContextSettings SavedContextSettings = {};

ID3DXContext* D3dxContext = nullptr;
IDirect3DDevice7* D3dDevice = nullptr;
IDirect3D7* D3dObject = nullptr;
IDirectDrawSurface7* BackBuffer = nullptr;
IDirectDrawSurface7* ZBuffer = nullptr;

int32_t EngineStarted = 0;
int32_t InScene = 0;
D3DDEVICEDESC7 DeviceCaps = {};
int32_t VideoMemoryVertexBuffers = 0;
Material* DefaultMaterial = nullptr;
Light* DefaultLight = nullptr;
Frame* SceneFrame = nullptr;
Frame* CameraFrame = nullptr;
D3DXVECTOR3 AxisX(1, 0, 0), AxisY(0, 1, 0), AxisZ(0, 0, 1);
// Filled by RecordDirectionTables: each entry past the first is read after one more degree has
// been added to the camera frame's rotation, so entry i follows i steps.
D3DXVECTOR3 DirectionTables[3][360];
// InitEngine sets this to 0, so D3DDP_WAIT holds only before the first start.
uint32_t DrawPrimitiveFlags = D3DDP_WAIT;
int32_t ReflectionMapping = 1;
int32_t BumpEnvMapping = 0;
// [0] is 1 when there is any stencil support, [1] is 1 when no increment and decrement pair
// exists, and [2] and [3] hold the chosen increment and decrement ops.
int32_t StencilCaps[4] = {};
D3DX_DEVICEDESC* D3dxDevices = nullptr;
uint32_t D3dxDeviceCount = 0;
int32_t EngineQuitRequested = 0;

namespace {

// Pi / 180, the step RecordDirectionTables turns by.
constexpr float kOneDegree = 0.017453292f;
// Written by FindBumpFormat through the enumeration context.
DDPIXELFORMAT BumpFormat;  // the bump-map format the probe found

HWND WindowFromSetting(int32_t value) {
  return HandleFromValue<HWND>(static_cast<uint32_t>(value));
}

template <typename T>
void ReleaseInterface(T** pointer) {
  // The pointer is nulled even when it was already null, so a second call does nothing.
  if (*pointer) (*pointer)->Release();
  *pointer = nullptr;
}

// Reads the D3DX colour-texture format list into *format from index 0 until an entry equals
// the candidate; true when one did.
bool FindFormat(DWORD count, uint32_t candidate, int32_t* format) {
  // *format is overwritten with each entry read, so when nothing matches it holds the last entry.
  // For example, with a count of 3 and no match it holds entry 2.
  for (DWORD i = 0; i < count; ++i) {
    D3DX_SURFACEFORMAT entry = D3DX_SF_UNKNOWN;
    D3DXGetSurfaceFormat(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE, i, &entry);
    *format = static_cast<int32_t>(entry);
    if (entry == candidate) return true;
  }
  return false;
}

// The first candidate on offer, else the first known format on the list.
void ChooseFormat(DWORD count, const uint32_t* candidates, int n, int32_t* format) {
  // With an empty list *format keeps the preset that ChooseTextureFormats gave it.
  if (count == 0) return;
  for (int c = 0; c < n; ++c)
    if (FindFormat(count, candidates[c], format)) return;
  // The fallback takes the first entry that is not D3DX_SF_UNKNOWN; when every entry is unknown,
  // *format ends as unknown.
  for (DWORD i = 0; i < count; ++i) {
    D3DX_SURFACEFORMAT entry = D3DX_SF_UNKNOWN;
    D3DXGetSurfaceFormat(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE, i, &entry);
    *format = static_cast<int32_t>(entry);
    if (entry != D3DX_SF_UNKNOWN) return;
  }
}

void ChooseTextureFormats() {
  const DWORD count = D3DXGetMaxSurfaceFormats(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE);
  // Any depth other than 32 is forced to 16.
  const bool deep = DrawQuality.color_depth == 32;
  if (!deep) DrawQuality.color_depth = 16;
  static const uint32_t kAlpha32[] = {D3DX_SF_A8R8G8B8, D3DX_SF_A4R4G4B4, D3DX_SF_A1R5G5B5};
  static const uint32_t kAlpha16[] = {D3DX_SF_A4R4G4B4, D3DX_SF_A8R8G8B8, D3DX_SF_A1R5G5B5};
  static const uint32_t kOpaque32[] = {D3DX_SF_X8R8G8B8, D3DX_SF_R8G8B8,   D3DX_SF_R5G6B5,
                                       D3DX_SF_R5G5B5,   D3DX_SF_X4R4G4B4, D3DX_SF_R3G3B2};
  static const uint32_t kOpaque16[] = {D3DX_SF_R5G6B5,   D3DX_SF_R5G5B5, D3DX_SF_R8G8B8,
                                       D3DX_SF_X4R4G4B4, D3DX_SF_R3G3B2, D3DX_SF_X8R8G8B8};
  // The presets only survive when the format list is empty; otherwise ChooseFormat overwrites
  // both. Example at 16 bits: if A4R4G4B4 is not offered but A8R8G8B8 is, alpha_format becomes
  // A8R8G8B8.
  DrawQuality.alpha_format = deep ? D3DX_SF_A8R8G8B8 : D3DX_SF_A4R4G4B4;
  DrawQuality.opaque_format = deep ? D3DX_SF_R8G8B8 : D3DX_SF_R5G6B5;
  D3DX_SURFACEFORMAT first = static_cast<D3DX_SURFACEFORMAT>(DrawQuality.opaque_format);
  D3DXGetSurfaceFormat(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE, 0, &first);
  DrawQuality.opaque_format = static_cast<int32_t>(first);
  ChooseFormat(count, deep ? kAlpha32 : kAlpha16, 3, &DrawQuality.alpha_format);
  ChooseFormat(count, deep ? kOpaque32 : kOpaque16, 6, &DrawQuality.opaque_format);
}

HRESULT CALLBACK FindBumpFormat(LPDDPIXELFORMAT format, LPVOID context) {
  // Only flags exactly equal to DDPF_BUMPDUDV match, so formats with extra flags such as luminance
  // are passed over; the first match is copied and the enumeration stops.
  if (format->dwFlags != DDPF_BUMPDUDV) return D3DENUMRET_OK;
  std::memcpy(context, format, sizeof(DDPIXELFORMAT));
  BumpEnvMapping = 1;
  return D3DENUMRET_CANCEL;
}

void RecordDirectionTables() {
  // Entry 0 of each table is the unrotated direction, set by hand: forward (0,0,1) for tables 0
  // and 1, up (0,1,0) for table 2.
  DirectionTables[0][0] = D3DXVECTOR3(0, 0, 1);
  D3DXVECTOR3 up;
  for (int i = 1; i < 360; ++i) {
    AddFrameRotation(CameraFrame, CombineAfter, &AxisY, kOneDegree);
    GetFrameOrientationVectors(CameraFrame, SceneFrame, &DirectionTables[0][i], &up);
  }
  DirectionTables[1][0] = D3DXVECTOR3(0, 0, 1);
  DirectionTables[2][0] = D3DXVECTOR3(0, 1, 0);
  // The X steps continue from the rotation the Y loop left on the frame; it is not reset in
  // between.
  for (int i = 1; i < 360; ++i) {
    AddFrameRotation(CameraFrame, CombineAfter, &AxisX, kOneDegree);
    GetFrameOrientationVectors(CameraFrame, SceneFrame, &DirectionTables[1][i],
                               &DirectionTables[2][i]);
  }
}

}  // namespace

HRESULT InitEngine(const ContextSettings* settings) {
  // Memory comes first; failing here returns E_FAIL with nothing else changed.
  if (!MemInit(16000000)) return E_FAIL;

  // Everything is reset before D3DXInitialize, so that a start after ShutdownEngine, as in
  // RestoreLostDevice, begins from known values.
  EngineOptions = {};
  CompressSavedModels = 0;
  StrictModelChecks = 0;
  DrawPrimitiveFlags = 0;
  ClearModelCache();
  MotionArchive.open = 0;  // marked closed, with an empty path
  MotionArchive.archive = nullptr;
  MotionArchive.path[0] = 0;
  ResetLightSlots();
  D3DXMatrixIdentity(&ViewportMatrix);
  // When RestoreLostDevice calls, settings already is the saved copy and is not copied onto
  // itself.
  if (settings != &SavedContextSettings) SavedContextSettings = *settings;
  NameRegistry = {nullptr, kNameRegistryStartCapacity, 1};
  EngineStarted = 0;
  D3dxContext = nullptr;
  D3dDevice = nullptr;
  DirectDrawObject = nullptr;
  D3dObject = nullptr;
  PrimarySurface = BackBuffer = ZBuffer = nullptr;
  std::memset(BoundTextures, 0, sizeof(BoundTextures));
  CurrentMaterial = nullptr;
  // A value other than 0; SetupDevice stores 0 once it has set its blend states.
  BlendStateCache = 100;
  FogSuppressed = 0;
  FogColorInverted = 0;
  DeviceCaps = {};

  HRESULT result = D3DXInitialize();
  if (FAILED(result)) return result;

  const ContextSettings& s = SavedContextSettings;
  if (s.use_extended) {
    result = D3DXCreateContextEx(s.device_index, s.flags, WindowFromSetting(s.window),
                                 WindowFromSetting(s.focus_window), s.color_bits, s.alpha_bits,
                                 s.depth_bits, s.stencil_bits, s.back_buffers, s.width, s.height,
                                 s.refresh_rate, &D3dxContext);
  } else {
    result = D3DXCreateContext(s.device_index, s.flags, WindowFromSetting(s.window), s.width,
                               s.height, &D3dxContext);
  }
  if (FAILED(result)) {
    D3dxContext = nullptr;
    ShutdownEngine();
    return result;
  }

  if (!CreateNameRegistry(kNameRegistryStartCapacity)) {
    // The engine is not started yet, so shutdown would leave the context: release it here.
    ReleaseInterface(&D3dxContext);
    ShutdownEngine();
    return E_FAIL;
  }
  CreateRenderQueues();

  // Set before SetupDevice, which refuses to run otherwise, so that ShutdownEngine also releases
  // whatever a failed setup left behind.
  EngineStarted = 1;
  result = SetupDevice();
  // Runs even when SetupDevice failed; the result returned is still SetupDevice's.
  ChooseTextureFormats();
  return result;
}

HRESULT SetupDevice() {
  if (!EngineStarted) return E_FAIL;
  // Each missing piece returns E_FAIL at once, and the pieces already taken stay in the globals
  // for ShutdownEngine to release.
  D3dDevice = D3dxContext->GetD3DDevice();
  if (!D3dDevice) return E_FAIL;
  if (FAILED(D3dDevice->GetCaps(&DeviceCaps))) return E_FAIL;
  VideoMemoryVertexBuffers = (DeviceCaps.dwDevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) ? 1 : 0;

  DirectDrawObject = D3dxContext->GetDD();
  if (!DirectDrawObject) return E_FAIL;
  D3dObject = D3dxContext->GetD3D();
  if (!D3dObject) return E_FAIL;
  BackBuffer = D3dxContext->GetBackBuffer(0);
  if (!BackBuffer) return E_FAIL;
  PrimarySurface = D3dxContext->GetPrimary();
  if (!PrimarySurface) return E_FAIL;
  ZBuffer = D3dxContext->GetZBuffer();
  if (!ZBuffer) return E_FAIL;

  // A nonzero result from the create calls is failure.
  if (CreateMaterial(&DefaultMaterial) != 0) return E_FAIL;
  D3DMATERIAL7 white = {};
  white.diffuse = {1, 1, 1, 1};
  white.ambient = {1, 1, 1, 1};
  SetMaterialData(DefaultMaterial, &white);

  if (CreateRootFrame(&SceneFrame) != 0) return E_FAIL;
  SetObjectName(AsObject(SceneFrame), "SceneFrame");
  // CameraFrame is a child of SceneFrame.
  if (CreateFrame(SceneFrame, &CameraFrame) != 0) return E_FAIL;
  SetObjectName(AsObject(CameraFrame), "CameraFrame");

  // The view sits at the origin looking along +Z with +Y up; the projection comes from the camera
  // globals.
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  MakeLookAtMatrix(&ViewMatrix, &eye, &at, &up);
  D3dDevice->SetTransform(D3DTRANSFORMSTATE_VIEW, &ViewMatrix);
  ApplyProjection();

  AxisX = D3DXVECTOR3(1, 0, 0);
  AxisY = D3DXVECTOR3(0, 1, 0);
  AxisZ = D3DXVECTOR3(0, 0, 1);
  // This turns CameraFrame itself, so after setup the frame keeps the rotation the tables built
  // up.
  RecordDirectionTables();

  IDirect3DDevice7* d = D3dDevice;
  d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
  d->SetRenderState(D3DRENDERSTATE_CLIPPING, 1);
  d->SetRenderState(D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_SORTINDEPENDENT);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  // Only failures of Z enable, alpha blending and the colour-key state stop the setup; the other
  // results are dropped.
  HRESULT result = d->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
  if (FAILED(result)) return result;
  d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  result = d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  if (FAILED(result)) return result;

  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Stored after source-alpha / inverse-source-alpha blending is set.
  BlendStateCache = 0;

  result = d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
  if (FAILED(result)) return result;
  d->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE);
  SetLighting(1);

  D3DLIGHT7 ambient = {};
  // A half-grey ambient light.
  ambient.dltType = kLightAmbient;
  ambient.dcvDiffuse = {0.5f, 0.5f, 0.5f, 0};
  if (CreateLight(&DefaultLight, &ambient) != 0) return E_FAIL;

  d->SetRenderState(D3DRENDERSTATE_COLORVERTEX, 1);
  // Set directly on the device here, with the same effect as SetSpecular.
  SpecularFlag = 1;
  d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, 1);

  D3dxContext->SetClearColor(0);
  // The target and Z buffer are cleared with colour 0.
  D3dxContext->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);

  // The probe results are not checked; setup returns 0 whatever they find.
  ProbeBumpEnvMap();
  ProbeCubeMaps();
  ProbeStencil();
  return 0;
}

void ShutdownEngine() {
  // The release order is archives, default objects, the device list, queues, surfaces, frames and
  // the registry, then the DirectDraw, device, Direct3D and context interfaces; D3DX and the
  // memory pool end last.
  if (!EngineStarted) return;
  CloseMotionArchive();
  CloseModelArchive();
  CloseTextureArchive();
  if (DefaultLight) ReleaseObject(DefaultLight);
  DefaultLight = nullptr;
  if (DefaultMaterial) ReleaseObject(DefaultMaterial);
  DefaultMaterial = nullptr;
  CurrentMaterial = nullptr;
  if (D3dxDevices) MemFree(D3dxDevices);
  D3dxDevices = nullptr;
  D3dxDeviceCount = 0;
  FreeRenderQueues();
  ReleaseInterface(&ZBuffer);
  ReleaseInterface(&BackBuffer);
  ReleaseInterface(&PrimarySurface);
  if (CameraFrame) ReleaseObject(CameraFrame);
  CameraFrame = nullptr;
  if (SceneFrame) ReleaseObject(SceneFrame);
  SceneFrame = nullptr;
  FreeNameRegistry();
  ReleaseInterface(&DirectDrawObject);
  ReleaseInterface(&D3dDevice);
  ReleaseInterface(&D3dObject);
  ReleaseInterface(&D3dxContext);
  EngineStarted = 0;
  InScene = 0;
  D3DXUninitialize();
  MemTerm();
}

HRESULT ClearScreen(DWORD flags) {
  return D3dxContext ? D3dxContext->Clear(flags) : E_FAIL;
}

HRESULT BeginScene() {
  if (!EngineStarted || !D3dDevice) return E_FAIL;
  const HRESULT result = D3dDevice->BeginScene();
  InScene = 1;  // also when the call failed: the next EndScene still calls the device
  return result;
}

int32_t IsInScene() {
  return InScene;
}

HRESULT EndScene() {
  if (!EngineStarted || !D3dDevice) return E_FAIL;
  // An EndScene with no scene open returns 0 without calling the device.
  if (!InScene) return 0;
  const HRESULT result = D3dDevice->EndScene();
  InScene = 0;
  return result;
}

HRESULT PresentScreen(DWORD flags) {
  // Queued geometry is flushed before the frame is shown, even when there is no context.
  if (OpaqueQueue.count || TranslucentQueue.count || AlphaQueue.count) FlushRenderQueues(0);
  if (!D3dxContext) return E_FAIL;
  const HRESULT result = D3dxContext->UpdateFrame(flags);
  // A lost or busy surface hands over to RestoreLostDevice, whose result replaces UpdateFrame's.
  if (result == DDERR_SURFACELOST || result == DDERR_SURFACEBUSY) return RestoreLostDevice();
  return result;
}

// The wait while another program holds exclusive mode keeps its half-second sleeps but reads
// Escape between them, so that the player can still quit at any moment; no message is handled.
HRESULT RestoreLostDevice() {
  if (!DirectDrawObject) return E_FAIL;
  HRESULT result = DirectDrawObject->TestCooperativeLevel();
  while (result == DDERR_NOEXCLUSIVEMODE) {
    // The high bit means Escape is down now; EngineQuitRequested is set and DDERR_NOEXCLUSIVEMODE
    // is returned.
    if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) {
      EngineQuitRequested = 1;
      return result;
    }
    Sleep(500);
    result = DirectDrawObject->TestCooperativeLevel();
  }
  if (SUCCEEDED(result)) {
    DirectDrawObject->RestoreAllSurfaces();
    return 0;
  }
  // A display mode change restarts the whole engine from the saved settings; ShutdownEngine
  // releases every object made before and SetupDevice makes them anew.
  if (result == DDERR_WRONGMODE) {
    ShutdownEngine();
    result = InitEngine(&SavedContextSettings);
    return SUCCEEDED(result) ? 0 : result;
  }
  return result;
}

void ListD3dxDevices() {
  // The old list is freed and the count zeroed first; when allocation fails the list is null and
  // the count stays 0.
  if (D3dxDevices) MemFree(D3dxDevices);
  D3dxDeviceCount = 0;
  const DWORD count = D3DXGetDeviceCount();
  D3dxDevices = static_cast<D3DX_DEVICEDESC*>(
      MemAlloc(static_cast<int32_t>(count * sizeof(D3DX_DEVICEDESC))));
  if (!D3dxDevices) return;
  D3dxDeviceCount = count;
  for (DWORD i = 0; i < count; ++i) D3DXGetDeviceDescription(i, &D3dxDevices[i]);
}

int32_t ProbeCubeMaps() {
  if (!DirectDrawObject) return 0;
  DDCAPS hardware = {}, emulation = {};
  hardware.dwSize = sizeof(DDCAPS);
  emulation.dwSize = sizeof(DDCAPS);
  DirectDrawObject->GetCaps(&hardware, &emulation);
  // Only the hardware caps are checked. Without cube maps this returns 0 and leaves
  // ReflectionMapping as it is, which starts at 1.
  if (!(hardware.ddsCaps.dwCaps2 & DDSCAPS2_CUBEMAP)) return 0;
  ReflectionMapping = 1;
  return 1;
}

int32_t ProbeBumpEnvMap() {
  if (!D3dDevice) return 0;
  D3DDEVICEDESC7 caps = {};
  D3dDevice->GetCaps(&caps);
  const DWORD bump = D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;
  // Either bump op is enough, together with at least three blend stages.
  if (!(caps.dwTextureOpCaps & bump) || caps.wMaxTextureBlendStages < 3) return 0;
  // Cleared first, so that only a du/dv format found by FindBumpFormat sets it again.
  BumpEnvMapping = 0;
  D3dDevice->EnumTextureFormats(FindBumpFormat, &BumpFormat);
  return BumpEnvMapping;
}

void ProbeStencil() {
  std::memset(StencilCaps, 0, sizeof(StencilCaps));
  const DWORD caps = DeviceCaps.dwStencilCaps;
  // With no stencil caps all four entries stay 0.
  if (caps == 0) return;
  StencilCaps[0] = 1;
  // Example: INCR with DECRSAT gives [2] INCR and [3] DECRSAT, with [1] left 0; INCR alone sets
  // [1] to 1 and leaves [2] and [3] at 0.
  const bool increments = caps & (D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_INCRSAT);
  const bool decrements = caps & (D3DSTENCILCAPS_DECR | D3DSTENCILCAPS_DECRSAT);
  if (increments && decrements) {
    StencilCaps[2] = (caps & D3DSTENCILCAPS_INCRSAT) ? D3DSTENCILOP_INCRSAT : D3DSTENCILOP_INCR;
    StencilCaps[3] = (caps & D3DSTENCILCAPS_DECRSAT) ? D3DSTENCILOP_DECRSAT : D3DSTENCILOP_DECR;
  } else {
    StencilCaps[1] = 1;
  }
}
