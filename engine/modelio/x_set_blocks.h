// Block writers of the .x text rewriters: each appends one set block of the engine's grammar to
// a rewrite's output, line for line as the .x reader takes it back (CR LF line ends, colours and
// key values "%1.6f", key times the whole part of the time). A member whose material, frame or
// light is gone writes the empty reference "{}".
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"
#include "engine/modelio/x_text_output.h"

struct LightAnimationSet;
struct MaterialAnimationSet;
struct TextureAnimationSet;

void WriteMaterialAnimationSetBlock(XTextOutput* out, const MaterialAnimationSet* set);
// The ten integers of each member carry their Japanese comments, which the reader blanks.
void WriteTextureAnimationSetBlock(XTextOutput* out, const TextureAnimationSet* set);
void WriteLightAnimationSetBlock(XTextOutput* out, const LightAnimationSet* set);
// The registered frames that show a visual and face the camera, in registry order.
void WriteLookAtListBlock(XTextOutput* out);

// The header of a record that may be null.
template <typename T>
const EngineObject* HeaderOf(const T* record) {
  return record ? &record->header : nullptr;
}

// A key block of a whole material: the keyword, the time, diffuse, power, specular and emissive
// (MaterialAnimationKey, ParticleMaterialKey).
void WriteMaterialKeyBlock(XTextOutput* out, const char* keyword, int32_t time,
                           const D3DMATERIAL7& material);

// The "{%s}" reference line of an object's name with the given indentation and tail; the empty
// reference for null.
void WriteReferenceLine(XTextOutput* out, const char* indent, const EngineObject* object,
                        const char* tail);
// "<indent><keyword> %s {" with the object's name, or "<indent><keyword> {" when it has none.
void WriteBlockHeader(XTextOutput* out, const char* indent, const char* keyword,
                      const EngineObject* object);
