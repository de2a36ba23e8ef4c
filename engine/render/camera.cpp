/*
 * Holds the lens values, the view, projection and viewport matrices, the fog settings and the
 * lighting flags as globals, and passes each change on to D3dDevice when one exists. The globals
 * change even with no device, so a later ApplyProjection or state call picks them up.
 * ApplyProjection rebuilds ProjectionMatrix from the four lens globals, and field-of-view and
 * aspect changes also rebuild ViewportMatrix from the device's current viewport. The screen
 * projections multiply a matrix through view, projection and ViewportMatrix, then divide the
 * translation row by w.
 */
#include "engine/render/camera.h"

#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/render/device.h"

float CameraFieldOfView = 0.5f;
float CameraAspect = 0.75f;
float CameraNear = 1.0f;
float CameraFar = 200000.0f;

D3DXMATRIX ViewMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
D3DXMATRIX ProjectionMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// While ViewportMatrix is identity, the projections return x/w and y/w in -1..1 truncated to
// integers (only -1, 0 or 1) until BuildViewportMatrix runs.
D3DXMATRIX ViewportMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

FogSettingsRecord FogSettings = {0, D3DFOG_LINEAR, 0, 0, 0xFFFFFFFFu, 0.0f, 10000.0f, 0.0f};

int32_t LightingFlag = 1;
int32_t SpecularFlag = 1;
uint32_t StepCounter = 0;

namespace {

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// With no device, E_FAIL is returned while the caller's globals have already changed.
HRESULT SetState(D3DRENDERSTATETYPE state, DWORD value) {
  return D3dDevice ? D3dDevice->SetRenderState(state, value) : E_FAIL;
}

// DeviceCaps is filled by SetupDevice and zeroed by InitEngine, so before setup every capability
// test here fails.
DWORD RasterCaps() {
  return DeviceCaps.dpcTriCaps.dwRasterCaps;
}

// The pixel of R = M x view x projection x viewport; (-10000, -10000) when R's w is exactly 0
// and test_w is set.
float Project(const D3DXMATRIX& m, const D3DXMATRIX& view, const D3DXMATRIX& projection,
              bool test_w, int32_t* x, int32_t* y) {
  // With row vectors, the fourth row of the product is m's origin carried through all four
  // matrices. Example: a 640x480 viewport at (0,0) gives _11 320, _22 -240, _41 320, _42 240; a
  // clip x/w of 0.5 becomes 0.5*320+320 = 480, and y/w 0.5 becomes 240-120 = 120.
  const D3DXMATRIX r = m * view * projection * ViewportMatrix;
  // Only an exact zero is caught; a tiny or negative w is still divided by.
  if (test_w && r._44 == 0.0f) {
    *x = -10000;
    *y = -10000;
    return 0;
  }
  *x = TruncToInt(r._41 / r._44);
  *y = TruncToInt(r._42 / r._44);
  // ViewportMatrix never changes _33 or _43, so this is the projection's own z / w.
  return r._43 / r._44;
}

}  // namespace

int32_t MakeLookAtMatrix(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                         const D3DXVECTOR3* up) {
  // Always 0; the D3DX call gives no result to pass on.
  D3DXMatrixLookAt(out, eye, target, up);
  return 0;
}

int32_t MakePerspectiveMatrix(D3DXMATRIX* out, float field_of_view, float aspect, float zn,
                              float zf) {
  D3DXMatrixPerspectiveFov(out, field_of_view, aspect, zn, zf);
  return 0;
}

HRESULT ApplyProjection() {
  // ProjectionMatrix is rebuilt even with no device, which then gives E_FAIL.
  MakePerspectiveMatrix(&ProjectionMatrix, CameraFieldOfView, CameraAspect, CameraNear, CameraFar);
  if (!D3dDevice) return E_FAIL;
  return D3dDevice->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &ProjectionMatrix);
}

void SetFieldOfView(float radians) {
  CameraFieldOfView = radians;
  ApplyProjection();
  BuildViewportMatrix();
}

float GetFieldOfView() {
  return CameraFieldOfView;
}

void SetAspectRatio(float aspect) {
  CameraAspect = aspect;
  ApplyProjection();
  BuildViewportMatrix();
}

HRESULT SetClipRange(float zn, float zf) {
  CameraNear = zn;
  CameraFar = zf;
  // Near and far do not affect the viewport mapping, so ViewportMatrix is not rebuilt here.
  return ApplyProjection();
}

void GetClipRange(float* zn, float* zf) {
  *zn = CameraNear;
  *zf = CameraFar;
}

void BuildViewportMatrix() {
  D3DVIEWPORT7 viewport = {};
  // With no device or a failed GetViewport the previous matrix stays; only the four entries below
  // are ever written, and the rest keep their identity values.
  if (!D3dDevice || FAILED(D3dDevice->GetViewport(&viewport))) return;
  const float w = viewport.dwWidth / 2.0f, h = viewport.dwHeight / 2.0f;
  ViewportMatrix._11 = w;
  // Negative because projected y points up while pixel rows count downward.
  ViewportMatrix._22 = -h;
  ViewportMatrix._41 = viewport.dwX + w;
  ViewportMatrix._42 = viewport.dwY + h;
}

void SetLighting(int32_t on) {
  LightingFlag = on;
  // The device result is dropped; LightingFlag keeps the value either way.
  SetState(D3DRENDERSTATE_LIGHTING, on);
}

HRESULT SetSpecular(int32_t on) {
  SpecularFlag = on;
  return SetState(D3DRENDERSTATE_SPECULARENABLE, on);
}

HRESULT SetRenderStateValue(DWORD state, DWORD value) {
  return SetState(static_cast<D3DRENDERSTATETYPE>(state), value);
}

// The mode is always reset to linear with table fog requested, which also recomputes FogTable from
// the caps. Range fog is only ever switched on here, and only when the caps allow it, range is
// nonzero and fog is on; then the result is that call's.
HRESULT SetFogEnable(int32_t on, int32_t range) {
  FogSettings.FogEnabled = on;
  HRESULT result = SetState(D3DRENDERSTATE_FOGENABLE, on);
  SetFogMode(1, D3DFOG_LINEAR);
  if (RasterCaps() & D3DPRASTERCAPS_FOGRANGE) {
    FogSettings.FogRange = 0;
    if (range && FogSettings.FogEnabled) result = SetState(D3DRENDERSTATE_RANGEFOGENABLE, 1);
  }
  return result;
}

HRESULT SetFogMode(int32_t table, uint32_t mode) {
  FogSettings.FogMode = mode;
  // Table fog needs both the request and the caps; otherwise the mode goes to the vertex fog
  // state. The state not chosen keeps its old value.
  FogSettings.FogTable = table && (RasterCaps() & D3DPRASTERCAPS_FOGTABLE) ? 1 : 0;
  return SetState(FogSettings.FogTable ? D3DRENDERSTATE_FOGTABLEMODE : D3DRENDERSTATE_FOGVERTEXMODE,
                  mode);
}

HRESULT SetFogColor(DWORD color) {
  FogSettings.FogColor = color;
  return SetState(D3DRENDERSTATE_FOGCOLOR, color);
}

HRESULT SetFogRange(float start, float end) {
  // Start and end are stored after the device calls even when those fail; the FOGSTART result is
  // dropped.
  if (FogSettings.FogMode != D3DFOG_LINEAR) return 0;
  SetState(D3DRENDERSTATE_FOGSTART, FloatBits(start));
  const HRESULT result = SetState(D3DRENDERSTATE_FOGEND, FloatBits(end));
  FogSettings.FogStart = start;
  FogSettings.FogEnd = end;
  return result;
}

HRESULT SetFogDensity(float density) {
  if (FogSettings.FogMode == D3DFOG_LINEAR) return 0;
  const HRESULT result = SetState(D3DRENDERSTATE_FOGDENSITY, FloatBits(density));
  FogSettings.FogDensity = density;
  return result;
}

uint32_t GetStepCounter() {
  return StepCounter;
}

uint32_t AdvanceStepCounter() {
  // Unsigned, so it wraps past 2^32 back to small values.
  StepCounter += 66;
  return StepCounter;
}

void ProjectToScreen(const D3DXMATRIX* world, int32_t* x, int32_t* y) {
  Project(*world, ViewMatrix, ProjectionMatrix, true, x, y);
}

float ProjectToScreenDepth(const D3DXMATRIX* world, int32_t* x, int32_t* y) {
  return Project(*world, ViewMatrix, ProjectionMatrix, false, x, y);
}

void ProjectPointToScreen(float px, float py, float pz, int32_t* x, int32_t* y) {
  D3DXMATRIX m;
  // The point becomes a translation matrix whose origin is the point itself.
  D3DXMatrixTranslation(&m, px, py, pz);
  Project(m, ViewMatrix, ProjectionMatrix, true, x, y);
}

void ProjectPointWithDeviceTransforms(const D3DXVECTOR3* point, const D3DXMATRIX* world, int32_t* x,
                                      int32_t* y) {
  // The globals are the fallback when there is no device; otherwise the device's own transforms
  // replace them.
  D3DXMATRIX view = ViewMatrix, projection = ProjectionMatrix;
  if (D3dDevice) {
    D3dDevice->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    D3dDevice->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  }
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, point->x, point->y, point->z);
  // Translation first, then world, so the point is taken in world's local coordinates.
  Project(m * *world, view, projection, true, x, y);
}
