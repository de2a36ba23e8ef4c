// Lights: one Direct3D 7 light bound to one of 256 device light indices, or the engine's own
// ambient kind (type -1), which sets the device's ambient colour instead.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;

constexpr int kLightSlotCount = 256;
// The engine's ambient light kind, kept in dltType.
constexpr D3DLIGHTTYPE kLightAmbient = static_cast<D3DLIGHTTYPE>(0xFFFFFFFFu);

struct Light {
  EngineObject header;
  int32_t enabled;  // 1 once applied as a device light
  int32_t slot;     // device light index 0..255
  D3DLIGHT7 light;  // its type may be kLightAmbient
  Frame* frame;     // the frame it is attached to; no reference
};

extern int32_t LightSlots[kLightSlotCount];   // in-use flags
extern Light* LightsBySlot[kLightSlotCount];  // the light holding each index

// Clears the slot flags and the table (engine start).
void ResetLightSlots();

// The record of a new light made without data: white diffuse and specular, directional along
// +z, range 99999, falloff 1, theta 0.8, phi 1, the rest 0.
void GetDefaultLightData(D3DLIGHT7* out);
// Takes the lowest free index; data null gives the default record (GetDefaultLightData). Names it
// "Light_<kind>_(<index>)" and applies it. E_FAIL when all 256 indices are in use.
int32_t CreateLight(Light** out, const D3DLIGHT7* data);
void DestroyLight(Light* light);
void SetLightData(Light* light, const D3DLIGHT7* data);
void GetLightData(const Light* light, D3DLIGHT7* out);
void SetLightColor(Light* light, float red, float green, float blue);
HRESULT SetLightEnabled(Light* light, int32_t on);
int32_t IsLightEnabled(const Light* light);
HRESULT ReadDeviceLight(Light* light);
void ApplyLight(Light* light);
// Moves the light with its frame: position (x, y, z), direction from the frame's z column.
void FollowFrameLight(Light* light, float x, float y, float z, float dx, float dy, float dz);
