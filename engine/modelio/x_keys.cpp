// The key objects of a model text's sets: typed key blocks (AnimationKey, ParticleCenterKey,
// ParticleElementKey) and material keys (MaterialAnimationKey, ParticleMaterialKey).
#include "engine/base/name_registry.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/material.h"

// Each entry of value_counts must be at most 16, the size of key. XTextHolds checks that count
// keys of 2 + values numbers can fit before the loop, so an oversized count refuses the text
// instead of looping.
const char* ReadXKeyBlock(const char* p, const int32_t value_counts[5], XKeyAdder add,
                          void* context) {
  XLexer* lexer = &XLoad.lexer;
  char unused[kXNameSize];
  p = ReadXObjectStart(lexer, p, unused, sizeof unused);
  int32_t type = 0, count = 0;
  p = ReadInt(lexer, p, &type);
  p = ReadInt(lexer, p, &count);
  // A type outside 0 to 4 gets no values, so its block is passed over whole.
  const int32_t values = type >= 0 && type < 5 ? value_counts[type] : 0;
  if (values > 0 && XTextHolds(p, count, 2 + values)) {
    float key[16];
    for (int32_t k = 0; k < count && !lexer->failed; ++k) {
      int32_t time = 0, unused_count = 0;
      p = ReadInt(lexer, p, &time);
      p = ReadInt(lexer, p, &unused_count);
      for (int32_t i = 0; i < values; ++i) p = ReadFloat(lexer, p, &key[i]);
      // A key is handed on only when all its reads succeeded; the loop stops at the first failure.
      if (!lexer->failed) add(context, type, static_cast<float>(time), key);
    }
  }
  // Skipping from wherever the reads stopped to the block's closing brace passes over any trailing
  // items too.
  return SkipXObjectBody(lexer, p);
}

const char* ReadXMaterialKey(const char* p, float* time, D3DMATERIAL7* material) {
  XLexer* lexer = &XLoad.lexer;
  char unused[kXNameSize];
  p = ReadXObjectStart(lexer, p, unused, sizeof unused);
  int32_t whole = 0;
  p = ReadInt(lexer, p, &whole);
  float v[11];
  // Eleven floats follow the time: diffuse R, G, B, A at 0 to 3, power at 4, specular at 5 to 7,
  // emissive at 8 to 10.
  for (float& value : v) p = ReadFloat(lexer, p, &value);
  *time = static_cast<float>(whole);
  *material = D3DMATERIAL7{};
  material->dcvDiffuse = {v[0], v[1], v[2], v[3]};
  material->dcvAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
  material->dcvSpecular = {v[5], v[6], v[7], 0.0f};
  material->dcvEmissive = {v[8], v[9], v[10], 0.0f};
  // Power is kept only with a nonzero specular channel: specular 0, 0, 0 with power 20 gives power
  // 0.
  const bool highlight = v[5] != 0.0f || v[6] != 0.0f || v[7] != 0.0f;
  material->dvPower = highlight ? v[4] : 0.0f;
  return SkipXObjectBody(lexer, p);
}

// The registry is searched by the bare name with the Material type, and the result is cast to
// Material.
Material* FindXMaterial(const char* name) {
  return reinterpret_cast<Material*>(FindObjectByName(name, kTypeMaterial));
}
