// Materials and the alpha-value blend rule.
//
// A material's diffuse alpha is also its blend mode: about 1 and 0..1 blend normally (source
// alpha over inverse source alpha), above 1 additively with alpha - 1, below 0 multiply the
// destination by the inverse source colour with |alpha| (and under fog put the inverted fog
// colour on the device). Sprites without a material use the same rule.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

struct Texture;

struct Material {
  EngineObject header;
  D3DMATERIAL7 device_material;  // the diffuse alpha is also the blend-mode value
  float working_alpha;           // selects the blend band; kept equal to the diffuse alpha
  Texture* textures[4];          // copies of the using mesh's slots; no references
  int32_t changed;               // 1 after create and SetMaterialData, 0 after ApplyMaterial
};

// The blend pair last set: 0 normal, 1 additive, 2 inverse; 100 before the device is set up.
extern int32_t BlendStateCache;
extern Material* CurrentMaterial;  // the material last applied; no reference
extern int32_t FogColorInverted;   // the device's fog colour is the inverted one

// Diffuse (1, 1, 1, 1), other colours 0, power 0, working alpha 1, changed; 0, or E_FAIL when
// memory cannot be had.
int32_t CreateMaterial(Material** out);
void DestroyMaterial(Material* material);
// Copies the data, folds the diffuse alpha into -1..2 (see the table in the source) and sets
// the working alpha to it.
void SetMaterialData(Material* material, const D3DMATERIAL7* source);
void GetMaterialData(const Material* material, D3DMATERIAL7* out);
// Blend pair, fog colour, specular switch and the device material; clears changed. Does not
// look at CurrentMaterial: callers apply when the material differs or has changed.
void ApplyMaterial(Material* material);
HRESULT ReadDeviceMaterial(Material* material);

// The bands of the alpha-value rule, in the order they are tested.
enum BlendBand : int32_t {
  kBlendBandOpaque = 1,       // 0.99999 < x < 1.00001
  kBlendBandTranslucent = 2,  // -0.00001 < x < 1
  kBlendBandAdditive = 3,     // x > 1.00001
  kBlendBandEdge = 4,         // exactly -0.00001 or 1.00001 (and NaN)
  kBlendBandInverse = 5,      // x < -0.00001
};
BlendBand BlendBandOf(float x);
// Sets the band's blend pair on the device unless BlendStateCache already holds it; the band.
BlendBand ApplyBlendModeFromAlpha(float x);
