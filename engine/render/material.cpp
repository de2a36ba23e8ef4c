/*
 * Holds materials whose diffuse alpha doubles as a blend-mode value, and puts them on the device.
 * SetMaterialData folds the alpha into range, and BlendBandOf sorts a value into a band.
 * ApplyMaterial sets the band's blend pair, the fog colour, the specular switch and an adjusted
 * copy of the material. BlendStateCache and FogColorInverted remember device state across calls,
 * so unchanged state is not sent again.
 */
#include "engine/render/material.h"

#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/render_queue.h"

int32_t BlendStateCache = 100;
Material* CurrentMaterial = nullptr;
int32_t FogColorInverted = 0;

int32_t CreateMaterial(Material** out) {
  auto* material = reinterpret_cast<Material*>(AllocateObject(kTypeMaterial, sizeof(Material)));
  if (!material) return E_FAIL;
  material->device_material.diffuse = {1, 1, 1, 1};
  material->working_alpha = 1;
  material->changed = 1;
  *out = material;
  return 0;
}

void DestroyMaterial(Material* material) {
  if (DropExtraReference(AsObject(material))) return;
  if (CurrentMaterial == material) CurrentMaterial = nullptr;  // never compare a freed record
  FreeObject(AsObject(material));
}

// The stored alpha (bounds are single-precision):
//   -0.00001 < a < 1.00001: a;  1.00001 < a <= 2: a;  a > 2: 2;
//   -1 <= a < -0.00001: a;  a < -1: -1;  exactly 1.00001 or -0.00001 (or NaN): 0.
void SetMaterialData(Material* material, const D3DMATERIAL7* source) {
  material->device_material = *source;
  float a = source->diffuse.a;
  // The empty branch keeps a as it is. Examples: 1.5 stays 1.5, 3 becomes 2 and -2 becomes -1.
  if (a > -0.00001f && a < 1.00001f) {
  } else if (a > 1.00001f) {
    if (a > 2) a = 2;
  } else if (a < -0.00001f) {
    if (a < -1) a = -1;
  } else {
    a = 0;
  }
  material->device_material.diffuse.a = a;
  material->working_alpha = a;
  material->changed = 1;
}

void GetMaterialData(const Material* material, D3DMATERIAL7* out) {
  *out = material->device_material;
}

// The order of the tests matters. 1.000005 is caught as opaque before the translucent test, and
// 0.99999 itself fails the first test and lands in translucent. NaN fails every comparison, so !(x
// < -0.00001) sends it to the edge band.
BlendBand BlendBandOf(float x) {
  if (x > 0.99999f && x < 1.00001f) return kBlendBandOpaque;
  if (x > -0.00001f && x < 1) return kBlendBandTranslucent;
  if (x > 1.00001f) return kBlendBandAdditive;
  if (!(x < -0.00001f)) return kBlendBandEdge;
  return kBlendBandInverse;
}

BlendBand ApplyBlendModeFromAlpha(float x) {
  const BlendBand band = BlendBandOf(x);
  // Pair 0 serves the opaque, translucent and edge bands alike.
  int32_t pair = 0;
  D3DBLEND source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
  if (band == kBlendBandAdditive) {
    pair = 1;
    destination = D3DBLEND_ONE;
  } else if (band == kBlendBandInverse) {
    pair = 2;
    source = D3DBLEND_ZERO;
    destination = D3DBLEND_INVSRCCOLOR;
  }
  // Without a device nothing is set and the cache keeps its old value, so the pair is sent once a
  // device exists.
  if (pair != BlendStateCache && D3dDevice) {
    D3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, source);
    D3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, destination);
    BlendStateCache = pair;
  }
  return band;
}

void ApplyMaterial(Material* material) {
  // The stored record keeps its alpha so the band can still be read from it; only the copy that is
  // sent is adjusted. For example, -0.5 sends 0.5 and 1.5 also sends 0.5.
  D3DMATERIAL7 copy = material->device_material;
  float d = copy.diffuse.a;
  if (d < 0) d = -d;  // inverse materials send |a|
  if (d > 1) d -= 1;  // additive ones a - 1
  copy.diffuse.a = d;
  const BlendBand band = ApplyBlendModeFromAlpha(material->working_alpha);
  if (band == kBlendBandEdge) copy.diffuse.a = 0;

  if (FogSettings.FogEnabled && !FogSuppressed && D3dDevice) {
    // Example for the inverse band: fog colour 0xFF102030 is sent as 0x00EFDFCF.
    if (band == kBlendBandInverse) {
      // Red, green and blue each 255 minus itself, alpha 0.
      D3dDevice->SetRenderState(D3DRENDERSTATE_FOGCOLOR, ~FogSettings.FogColor & 0x00FFFFFFu);
      FogColorInverted = 1;
    } else if (FogColorInverted) {
      D3dDevice->SetRenderState(D3DRENDERSTATE_FOGCOLOR, FogSettings.FogColor);
      FogColorInverted = 0;
    }
  }
  // Specular is switched on for a power of 0.01 and above.
  if (D3dDevice)
    D3dDevice->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, copy.power >= 0.01f ? 1 : 0);
  material->changed = 0;
  if (D3dDevice) D3dDevice->SetMaterial(&copy);
}

HRESULT ReadDeviceMaterial(Material* material) {
  if (!D3dDevice) return E_FAIL;
  return D3dDevice->GetMaterial(&material->device_material);
}
