// ParticleSet and Particle objects of a model text: the textured quad a Particle shows, its
// settings, random transforms, drift and keys, and the entry points over a caller's text.
#include <host/win32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_load_state.h"
#include "engine/modelio/x_particle_text.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

// This record is zeroed at the start of each ReadParticle and filled as the items are read.
// LoadParticleText copies it out to its caller.
ParticleTemplate LastParticleTemplate;

namespace {

// The quad every element shows: two triangles facing +z with the whole texture.
Mesh* MakeParticleQuad(const char* texture_file) {
  // Each row holds x, y, u and v. Corner 0 at (1, 1) takes u 1 and v 0, so v grows downward and
  // the texture's top row sits at y = 1.
  static const float kCorners[4][4] = {{1, 1, 1, 0}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
  // The two triangles 0-2-1 and 2-3-1 share the edge between corners 1 and 2.
  static const uint16_t kIndices[6] = {0, 2, 1, 2, 3, 1};
  MeshVertex vertices[4] = {};
  for (int i = 0; i < 4; ++i) {
    vertices[i].x = kCorners[i][0];
    vertices[i].y = kCorners[i][1];
    vertices[i].nz = 1.0f;
    vertices[i].tu0 = kCorners[i][2];
    vertices[i].tv0 = kCorners[i][3];
  }
  Mesh* quad = nullptr;
  // A null quad makes ReadParticle refuse the text.
  if (CreateMesh(&quad, kMeshVertexFormat, 4) != 0) return nullptr;
  SetMeshVertices(quad, vertices, 4, kIndices, 6);
  quad->primitive_kind = 1;

  // An already named texture is reused before any load is tried. A freshly loaded one is named
  // after its file, so the next quad asking for the same file finds it.
  Texture* texture =
      texture_file[0] ? reinterpret_cast<Texture*>(FindObjectByName(texture_file, kTypeTexture))
                      : nullptr;
  if (!texture && texture_file[0] && LoadTexture(&texture, texture_file) == 0) {
    SetObjectName(AsObject(texture), texture_file);
    if (texture_file[0] == '0') SetTextureColorKey(texture, 0);
  }
  if (texture) {
    // texture_file is recorded only when a texture was actually found or loaded, which keeps the
    // record's texture_file empty otherwise.
    FormatXName(LastParticleTemplate.texture_file, sizeof LastParticleTemplate.texture_file,
                  "%s", texture_file);
    SetMeshTexture(quad, texture);
    ReleaseObject(texture);
  }
  Material* material = nullptr;
  // If the material cannot be created, the quad is still returned without one. Otherwise it gets a
  // white diffuse and every other colour zero.
  if (CreateMaterial(&material) == 0) {
    D3DMATERIAL7 data = {};
    data.dcvDiffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    SetMaterialData(material, &data);
    SetMeshMaterial(quad, material);
    ReleaseObject(material);
  }
  return quad;
}

// This is the ReadXKeyBlock callback, with the Particle as context. type picks the channel, and v
// holds the counts from kCentreValues.
void AddCentreKey(void* context, int32_t type, float time, const float* v) {
  Particle* particle = static_cast<Particle*>(context);
  if (type == 0) {
    // For example, the written w, x, y, z of -0.5, 0, 0, 1 becomes x 0, y 0, z 1, w 0.5.
    const float q[4] = {v[1], v[2], v[3], -v[0]};  // written w, x, y, z
    AddParticleCenterRotationKey(particle, time, q);
  } else if (type == 1) {
    AddParticleCenterScaleKey(particle, time, v[0], v[1], v[2]);
  } else if (type == 2) {
    AddParticleCenterPositionKey(particle, time, v[0], v[1], v[2]);
  }
}

void AddElementKey(void* context, int32_t type, float time, const float* v) {
  Particle* particle = static_cast<Particle*>(context);
  if (type == 0) {
    AddParticleRotationKey(particle, time, v[0]);
  } else if (type == 1) {
    AddParticleScaleKey(particle, time, v[0], v[1], v[2]);
  } else if (type == 2) {
    AddParticlePositionKey(particle, time, v[0], v[1], v[2]);
  }
}

// Items 8 on: drift, settings, name, random transforms and keys, into a made Particle.
const char* ReadParticleRest(const char* p, Particle* particle, const char* name) {
  XLexer* lexer = &XLoad.lexer;
  ParticleTemplate& t = LastParticleTemplate;
  // The drift values are always read so that the position advances past them. They reach the
  // Particle only when drift_flag is nonzero.
  p = ReadInt(lexer, p, &t.drift_flag);
  ParticleDrift& d = t.drift;
  p = ReadFloat(lexer, p, &d.start_time);
  for (float& value : d.direction) p = ReadFloat(lexer, p, &value);
  p = ReadFloat(lexer, p, &d.period);
  p = ReadFloat(lexer, p, &d.phase);
  p = ReadFloat(lexer, p, &d.acceleration);
  p = ReadInt(lexer, p, &d.random_acceleration);
  p = ReadFloat(lexer, p, &d.random_acceleration_min);
  p = ReadFloat(lexer, p, &d.random_acceleration_max);
  p = ReadInt(lexer, p, &d.random_phase);
  p = ReadFloat(lexer, p, &d.random_phase_min);
  p = ReadFloat(lexer, p, &d.random_phase_max);
  if (t.drift_flag) SetParticleDrift(particle, 1, &d);
  // Loop, billboard, third flag and delay were read by ReadParticle before the Particle existed,
  // so they are applied here.
  SetParticleLoop(particle, t.loop);
  SetParticleBillboard(particle, t.billboard);
  particle->stored_words[0] = t.third_flag;
  SetParticleDelay(particle, t.delay);
  int32_t entries = 0;
  p = ReadInt(lexer, p, &entries);
  // A count the remaining text cannot hold, at two characters per number, refuses the text before
  // any loop runs. For example, 1000 entries against 100 characters left gives 6000 > 101. A
  // negative count is refused as well.
  if (!XTextHolds(p, entries, 3)) return p;

  if (name[0]) {
    SetObjectName(AsObject(particle), name);
  } else {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char made[64];
    // The fields are joined without separators, and GetSystemTime gives UTC.
    FormatXName(made, sizeof made, "PTCL_%d%d%d%d%d%d", now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    SetObjectName(AsObject(particle), made);
  }
  // More entries than the record holds are read; the Particle and the record keep the first 6.
  for (int32_t i = 0; i < entries && !lexer->failed; ++i) {
    int32_t kind = 0;
    float minimum = 0, maximum = 0;
    p = ReadInt(lexer, p, &kind);
    p = ReadFloat(lexer, p, &minimum);
    p = ReadFloat(lexer, p, &maximum);
    AddParticleRandomTransform(particle, kind, minimum, maximum);
    if (i < static_cast<int32_t>(kMaxParticleRandomTransforms)) {
      t.emission_kinds[i] = kind;
      t.emission_ranges[i][0] = minimum;
      t.emission_ranges[i][1] = maximum;
    }
  }
  t.emission_count = std::min<int32_t>(entries, kMaxParticleRandomTransforms);

  // The index is the channel type. Types 0 to 2 carry 4, 3 and 3 values for the centre, or 1, 3
  // and 3 for an element, matching what the writer emits. Types 3 and 4 carry none.
  static const int32_t kCentreValues[5] = {4, 3, 3, 0, 0};
  static const int32_t kElementValues[5] = {1, 3, 3, 0, 0};
  // The loop ends by consuming the Particle's '}' or on failure. Keywords other than the three key
  // kinds are skipped whole.
  while (!lexer->failed) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) break;
    if (*p == '}') {
      ++p;
      break;
    }
    if (MatchesXKeyword(lexer, p, "ParticleCenterKey ")) {
      p = ReadXKeyBlock(p, kCentreValues, AddCentreKey, particle);
    } else if (MatchesXKeyword(lexer, p, "ParticleElementKey ")) {
      p = ReadXKeyBlock(p, kElementValues, AddElementKey, particle);
    } else if (MatchesXKeyword(lexer, p, "ParticleMaterialKey ")) {
      float time = 0;
      D3DMATERIAL7 data;
      p = ReadXMaterialKey(p, &time, &data);
      // A material key is added only when it was read whole.
      if (!lexer->failed) AddParticleMaterialKey(particle, time, &data);
    } else {
      p = SkipUnknownXItem(lexer, p);
    }
  }
  // This runs even when the loop ended on failure. ReadParticle then releases the Particle.
  PrepareParticle(particle);
  return p;
}

// Runs read over a caller's text as a load of its own (no prefix), keeping any load's state.
template <typename Read>
char* ReadCallerText(char* text, uint32_t length, Read read) {
  // A null text is read as empty.
  if (text == nullptr) length = 0;
  BlankXComments(text, length);
  // The load's lexer and prefix are saved and put back afterwards, so a read of a caller's text in
  // the middle of a load leaves that load able to go on. A null prefix makes frame lookups use the
  // names exactly as written.
  const XLexer saved_lexer = XLoad.lexer;
  const char* saved_prefix = XLoad.prefix;
  XLoad.lexer = MakeXLexer(text, length);
  XLoad.prefix = nullptr;
  const char* p = SkipSeparators(&XLoad.lexer, XLoad.lexer.begin);
  if (!XLoad.lexer.failed) p = read(p);
  const bool failed = XLoad.lexer.failed;
  const char* end = XLoad.lexer.end;
  XLoad.lexer = saved_lexer;
  XLoad.prefix = saved_prefix;
  // On failure the end of the text is returned rather than the place where reading stopped.
  return const_cast<char*>(failed ? end : p);
}

}  // namespace

const char* ReadParticle(const char* p, Particle** out) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  ParticleTemplate& t = LastParticleTemplate;
  // Clearing the record first keeps values from an earlier Particle from leaking into this one.
  t = ParticleTemplate{};
  char name[kXNameSize], frame_name[kXNameSize], texture_file[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  p = ReadInt(lexer, p, &t.element_count);
  p = ReadXReference(lexer, p, frame_name, sizeof frame_name);
  p = ReadXReference(lexer, p, texture_file, sizeof texture_file);
  p = ReadInt(lexer, p, &t.loop);
  p = ReadInt(lexer, p, &t.billboard);
  p = ReadInt(lexer, p, &t.third_flag);
  p = ReadFloat(lexer, p, &t.delay);
  // An element count outside 0 to kMaxParticleElements refuses the text. The lexer check after it
  // catches this together with any failed read above.
  if (t.element_count < 0 || static_cast<uint32_t>(t.element_count) > kMaxParticleElements)
    RefuseXText();
  if (lexer->failed) return p;

  Mesh* quad = MakeParticleQuad(texture_file);
  Frame* frame = FindPrefixedFrame(frame_name);
  // Without its frame the Particle hangs under the scene root.
  const Frame* named = frame ? frame : SceneFrame;
  if (named) FormatXName(t.frame_name, sizeof t.frame_name, "%s", named->header.name);
  Particle* particle = nullptr;
  // CreateParticle is tried only when the quad exists.
  const bool made = quad && CreateParticle(&particle, frame, static_cast<uint32_t>(t.element_count),
                                           AsObject(quad)) == 0;
  // The lookup's frame reference and the quad's reference are both dropped once the Particle has
  // been made or refused.
  if (frame) ReleaseObject(frame);
  if (quad) ReleaseObject(quad);
  if (!made) {
    RefuseXText();
    return p;
  }
  p = ReadParticleRest(p, particle, name);
  if (lexer->failed) {
    ReleaseObject(particle);
    return p;
  }
  *out = particle;
  return p;
}

// *out gets the set before its members are read. A failure partway then leaves the set with the
// caller, which releases it.
const char* ReadParticleSet(const char* p, ParticleSet** out) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  ParticleSet* set = nullptr;
  if (CreateParticleSet(&set) != 0) {
    RefuseXText();
    return p;
  }
  if (name[0]) SetObjectName(AsObject(set), name);
  *out = set;
  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    // The returned position lies past the set's '}'.
    if (*p == '}') return p + 1;
    // Anything that is not a Particle is skipped whole.
    if (!MatchesXKeyword(lexer, p, "Particle ")) {
      p = SkipUnknownXItem(lexer, p);
      continue;
    }
    Particle* particle = nullptr;
    p = ReadParticle(p, &particle);
    // A Particle that failed to read is null and is simply left out of the set. The set's add is
    // followed by dropping the reader's own reference.
    if (particle) {
      AddParticleToSet(set, particle);
      ReleaseObject(particle);
    }
  }
}

char* LoadParticleSetText(char* text, uint32_t length, ParticleSet** out) {
  *out = nullptr;
  return ReadCallerText(text, length, [out](const char* p) {
    p = ReadParticleSet(p, out);
    // A partly read set is released, so the caller never receives one from a failed text.
    if (XLoad.lexer.failed && *out) {
      ReleaseObject(*out);
      *out = nullptr;
    }
    return p;
  });
}

char* LoadParticleText(char* text, uint32_t length, ParticleTemplate* particle_template,
                       Particle** out) {
  *out = nullptr;
  char* end = ReadCallerText(text, length, [out](const char* p) { return ReadParticle(p, out); });
  // With no Particle the record is zeroed, so the copy below reports nothing half read.
  if (!*out) LastParticleTemplate = ParticleTemplate{};
  if (particle_template) *particle_template = LastParticleTemplate;
  return end;
}
