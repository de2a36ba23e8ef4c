/*
 * Lights are kept in a table of 256 device light indices: LightSlots flags each index in use and
 * LightsBySlot names the light holding it. CreateLight takes the lowest free index, fills the
 * Direct3D 7 record from the caller's data or from the default record, and ApplyLight pushes it to
 * the device, or, for the ambient kind, the device's ambient colour. The setters change the stored
 * record and apply it again; FollowFrameLight first copies a frame's place and heading into it.
 * Device calls are skipped when there is no device.
 */
#include "engine/render/light.h"

#include <cstdio>
#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"

int32_t LightSlots[kLightSlotCount];
Light* LightsBySlot[kLightSlotCount];

namespace {

// Three-letter kind tag used in the light's name; the point kind and any type not tested here both
// give "PNT".
const char* KindName(D3DLIGHTTYPE type) {
  if (type == kLightAmbient) return "AMB";
  if (type == D3DLIGHT_DIRECTIONAL) return "DRC";
  if (type == D3DLIGHT_SPOT) return "SPT";
  return "PNT";
}

// A colour component as a byte of the ambient colour: times 255, truncated (0.5 gives 127),
// and kept within the byte so that a component outside 0..1 cannot spill into its neighbour.
DWORD AmbientByte(float component) {
  int32_t value = TruncToInt(component * 255.0f);
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<DWORD>(value);
}

// The direction handed to the device: x and y negated, z kept, then scaled to length 1. For
// example (3, 0, 4) gives (-0.6, 0, 0.8).
D3DVECTOR NormalisedTurn(float dx, float dy, float dz) {
  D3DXVECTOR3 d(-dx, -dy, dz);
  D3DXVec3Normalize(&d, &d);
  return d;
}

}  // namespace

void ResetLightSlots() {
  std::memset(LightSlots, 0, sizeof(LightSlots));
  std::memset(LightsBySlot, 0, sizeof(LightsBySlot));
}

void GetDefaultLightData(D3DLIGHT7* out) {
  D3DLIGHT7 l = {};
  l.dltType = D3DLIGHT_DIRECTIONAL;
  l.dcvDiffuse = {1, 1, 1, 0};
  l.dcvSpecular = {1, 1, 1, 0};
  l.dvDirection = {0, 0, 1};
  l.dvRange = 99999.0f;
  l.dvFalloff = 1.0f;
  l.dvTheta = 0.8f;
  l.dvPhi = 1.0f;
  *out = l;
}

// The scan stops at the first zero flag. With indices 0 and 1 in use, the new light gets 2 and,
// from default data, the name "Light_DRC_(2)". When the allocation fails, no index is marked.
int32_t CreateLight(Light** out, const D3DLIGHT7* data) {
  int32_t slot = 0;
  while (slot < kLightSlotCount && LightSlots[slot]) ++slot;
  if (slot == kLightSlotCount) return E_FAIL;
  auto* light = reinterpret_cast<Light*>(MemAlloc(sizeof(Light)));
  if (!light) return E_FAIL;
  light->header.type_id = kTypeLight;
  light->slot = slot;
  LightSlots[slot] = 1;
  LightsBySlot[slot] = light;
  if (data) {
    light->light = *data;
  } else {
    GetDefaultLightData(&light->light);
  }
  AddRefObject(light);
  *out = light;
  char name[kObjectNameSize];
  std::snprintf(name, sizeof(name), "Light_%s_(%d)", KindName(light->light.dltType), slot);
  SetObjectName(AsObject(light), name);
  ApplyLight(light);
  return 0;
}

void DestroyLight(Light* light) {
  // A nonzero result from DropExtraReference ends the call with the light, its index and its
  // device state all kept.
  if (DropExtraReference(AsObject(light))) return;
  // A light made before the engine was started again holds an index of the old table and
  // device: it must not switch off or free the index of a light of the new one.
  if (LightsBySlot[light->slot] == light) {
    if (D3dDevice) D3dDevice->LightEnable(light->slot, FALSE);
    LightSlots[light->slot] = 0;
    LightsBySlot[light->slot] = nullptr;
  }
  FreeObject(AsObject(light));
}

void SetLightData(Light* light, const D3DLIGHT7* data) {
  light->light = *data;
  ApplyLight(light);
}

void GetLightData(const Light* light, D3DLIGHT7* out) {
  *out = light->light;
}

void SetLightColor(Light* light, float red, float green, float blue) {
  light->light.dcvDiffuse.r = red;
  light->light.dcvDiffuse.g = green;
  light->light.dcvDiffuse.b = blue;
  ApplyLight(light);
}

HRESULT SetLightEnabled(Light* light, int32_t on) {
  // The flag is stored even when there is no device, so IsLightEnabled reports what was asked
  // rather than what the device holds.
  light->enabled = on;
  if (!D3dDevice) return E_FAIL;
  return D3dDevice->LightEnable(light->slot, on);
}

int32_t IsLightEnabled(const Light* light) {
  return light->enabled;
}

// Overwrites the whole stored record, type included, with the device's light at the same index.
HRESULT ReadDeviceLight(Light* light) {
  if (!D3dDevice) return E_FAIL;
  return D3dDevice->GetLight(light->slot, &light->light);
}

void ApplyLight(Light* light) {
  const D3DCOLORVALUE& c = light->light.dcvDiffuse;
  // When this branch is taken, the light sets only the device ambient colour, with alpha byte
  // 0xFF. For example, diffuse (0.5, 0.25, 0) gives bytes 127, 63 and 0, so 0xFF7F3F00. The branch
  // never calls SetLight or LightEnable and leaves enabled as it was.
  if (light->light.dltType == kLightAmbient && !(c.r == 1.0f && c.g == 1.0f && c.b == 1.0f)) {
    if (D3dDevice)
      D3dDevice->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFF000000u | AmbientByte(c.r) << 16 |
                                                            AmbientByte(c.g) << 8 |
                                                            AmbientByte(c.b));
    return;
  }
  if (!D3dDevice) return;
  D3dDevice->SetLight(light->slot, &light->light);
  // Applying a device light always marks it on and switches it on, whatever enabled held before;
  // the results of both device calls are not looked at.
  light->enabled = 1;
  D3dDevice->LightEnable(light->slot, TRUE);
}

void FollowFrameLight(Light* light, float x, float y, float z, float dx, float dy, float dz) {
  D3DLIGHT7& l = light->light;
  // The ambient kind has no place or heading and is not applied again. Directional lights take
  // only the direction, spot lights take both, and point lights and any other type take only the
  // position.
  if (l.dltType == kLightAmbient) return;
  if (l.dltType == D3DLIGHT_DIRECTIONAL) {
    l.dvDirection = NormalisedTurn(dx, dy, dz);
  } else if (l.dltType == D3DLIGHT_SPOT) {
    l.dvDirection = NormalisedTurn(dx, dy, dz);
    l.dvPosition = {x, y, z};
  } else {
    l.dvPosition = {x, y, z};
  }
  ApplyLight(light);
}
