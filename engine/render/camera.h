// The camera lens and projection, the viewport matrix of the screen projections, the fog
// settings, the remembered render states and the step counter; and the projection of points to
// screen pixels.
#pragma once

#include <host/d3d.h>
#include <host/d3dxmath.h>

#include <cstdint>

extern float CameraFieldOfView;  // vertical, radians; starts 0.5
extern float CameraAspect;       // view height / width; starts 0.75
extern float CameraNear;         // starts 1.0
extern float CameraFar;          // starts 200000.0

extern D3DXMATRIX ViewMatrix;        // the view transform last set
extern D3DXMATRIX ProjectionMatrix;  // the projection last set
extern D3DXMATRIX ViewportMatrix;    // projected x, y in -1..1 to pixels; identity until built

// Eight 32-bit values in this order (the model writer stores them so).
struct FogSettingsRecord {
  int32_t FogEnabled;  // 0
  uint32_t FogMode;    // a D3DFOGMODE; 3 (linear)
  int32_t FogTable;    // 1: table fog, 0: vertex fog
  int32_t FogRange;    // range fog flag; only ever cleared
  DWORD FogColor;      // ARGB; opaque white
  float FogStart;      // 0.0
  float FogEnd;        // 10000.0
  float FogDensity;    // 0.0
};
extern FogSettingsRecord FogSettings;

extern int32_t LightingFlag;  // starts 1
extern int32_t SpecularFlag;  // starts 1
extern uint32_t StepCounter;  // starts 0

int32_t MakeLookAtMatrix(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                         const D3DXVECTOR3* up);
int32_t MakePerspectiveMatrix(D3DXMATRIX* out, float field_of_view, float aspect, float zn,
                              float zf);
// Rebuild ProjectionMatrix from the four camera globals, set it on the device and, for the
// first two, rebuild ViewportMatrix.
void SetFieldOfView(float radians);
float GetFieldOfView();
void SetAspectRatio(float aspect);
HRESULT SetClipRange(float zn, float zf);
void GetClipRange(float* zn, float* zf);
void BuildViewportMatrix();
// Builds and sets the projection from the camera globals; the result of SetTransform.
HRESULT ApplyProjection();

void SetLighting(int32_t on);
HRESULT SetSpecular(int32_t on);
HRESULT SetRenderStateValue(DWORD state, DWORD value);
HRESULT SetFogEnable(int32_t on, int32_t range);
HRESULT SetFogMode(int32_t table, uint32_t mode);
HRESULT SetFogColor(DWORD color);
HRESULT SetFogRange(float start, float end);  // 0 when ignored (not linear fog)
HRESULT SetFogDensity(float density);         // 0 when ignored (linear fog)
uint32_t GetStepCounter();
uint32_t AdvanceStepCounter();  // adds 66

// Screen pixel of a world matrix's origin through ViewMatrix, ProjectionMatrix and
// ViewportMatrix; (-10000, -10000) when the projected w is exactly 0.
void ProjectToScreen(const D3DXMATRIX* world, int32_t* x, int32_t* y);
// The same without the w test; returns the projected depth z / w.
float ProjectToScreenDepth(const D3DXMATRIX* world, int32_t* x, int32_t* y);
void ProjectPointToScreen(float px, float py, float pz, int32_t* x, int32_t* y);
// The point placed by world, through the device's current view and projection.
void ProjectPointWithDeviceTransforms(const D3DXVECTOR3* point, const D3DXMATRIX* world, int32_t* x,
                                      int32_t* y);
