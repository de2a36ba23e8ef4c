/*
 * Writes Particles and ParticleSets back as .x text in the item order ReadParticle reads them.
 * WriteParticleSetBlock wraps each non-null member in a ParticleSet block. WriteParticleBlock
 * emits the header items, the first element's drift values and the random transforms, then hands
 * the centre, element and material tracks to the key writers. Each key writer keeps only keys
 * whose time is a whole number between 0 and the truncated end time. It collects those keys per
 * channel into WholeKey lists and writes one keyed block per non-empty list. IsParticleSetWritable
 * reports beforehand whether any member would be dropped for its end time.
 */
#include "engine/modelio/x_particle_block.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/particle_element.h"
#include "engine/modelio/x_set_blocks.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

// One key of one channel at a whole time, with up to four values.
struct WholeKey {
  int32_t time;
  float v[4];
};

// True for a key time that the writer keeps: a whole number from 0 to last.
bool IsWrittenTime(float time, int32_t last) {
  // A time of 2.5 with last 10 fails the trunc test and is skipped, while 10.0 with last 10 is
  // kept. With last -1 no time passes, because a time cannot be both at least 0 and at most -1.
  return time >= 0.0f && time <= static_cast<float>(last) && std::trunc(time) == time;
}

// Walks an array track's keys in time order, never more than its count.
template <typename Key, typename Index, typename Visit>
void ForEachTrackKey(const KeyedTrack<Key, Index>& track, Visit visit) {
  // Keys form a list linked by next, starting at slot 0. The walk stops at a negative or
  // out-of-capacity slot, so a broken link cannot index outside keys.
  int32_t slot = 0;
  for (uint32_t i = 0; slot >= 0 && slot < track.capacity && i < track.key_count; ++i) {
    visit(track.keys[slot]);
    slot = track.keys[slot].next;
  }
}

// One channel's block: the keyword, the type line, the count, the keys with "," between and ";"
// after the last, the closing line. Nothing for a channel without keys.
void WriteChannel(XTextOutput* out, const char* keyword, int32_t type, const char* closer,
                  int32_t value_count, const std::vector<WholeKey>& keys) {
  if (keys.empty()) return;
  XOutputLine(out, "  %s {\r\n", keyword);
  XOutputLine(out, "   %d;\r\n", type);
  XOutputLine(out, "   %d;\r\n", static_cast<int32_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    const WholeKey& k = keys[i];
    // The final key ends with ";", so the reader sees where the key list stops. Every earlier key
    // ends with ",".
    const char* end = i + 1 < keys.size() ? ",\r\n" : ";\r\n";
    // A value count other than 4 or 3 writes only v[0], which is how element rotation angles are
    // written.
    if (value_count == 4) {
      XOutputLine(out, "   %d; 4; %1.6f,%1.6f,%1.6f,%1.6f;;%s", k.time, k.v[0], k.v[1], k.v[2],
                  k.v[3], end);
    } else if (value_count == 3) {
      XOutputLine(out, "   %d; 3; %1.6f,%1.6f,%1.6f;;%s", k.time, k.v[0], k.v[1], k.v[2], end);
    } else {
      XOutputLine(out, "   %d; 1; %1.6f;;%s", k.time, k.v[0], end);
    }
  }
  XOutputLine(out, "%s", closer);
}

void WriteCentreKeys(XTextOutput* out, const Animation* centre, int32_t last) {
  std::vector<WholeKey> rotation, scale, position;
  ForEachTrackKey(centre->track, [&](const TransformKey& key) {
    if (!IsWrittenTime(key.time, last)) return;
    const int32_t t = static_cast<int32_t>(key.time);
    // The reader stores the file's w, x, y, z as x, y, z, -w.
    const D3DXQUATERNION& q = key.rotation;
    // This inverts the reader's mapping. For example, q.w = 0.5 is written as -0.5, and the
    // reader's -v[0] turns it back into 0.5.
    if (key.rotation_flag) rotation.push_back({t, {-q.w, q.x, q.y, q.z}});
    if (key.scale_flag) scale.push_back({t, {key.scale.x, key.scale.y, key.scale.z, 0.0f}});
    if (key.position_flag) {
      position.push_back({t, {key.position.x, key.position.y, key.position.z, 0.0f}});
    }
  });
  // The channel type numbers 0, 1 and 2 are the ones AddCentreKey switches on when the block is
  // read back.
  WriteChannel(out, "ParticleCenterKey", 0, "   }\r\n", 4, rotation);
  WriteChannel(out, "ParticleCenterKey", 1, "  }\r\n", 3, scale);
  WriteChannel(out, "ParticleCenterKey", 2, "  }\r\n", 3, position);
}

void WriteElementKeys(XTextOutput* out, const ParticleElement* element, int32_t last) {
  std::vector<WholeKey> rotation, scale, position;
  ForEachTrackKey(element->track, [&](const ParticleKey& key) {
    if (!IsWrittenTime(key.time, last)) return;
    const int32_t t = static_cast<int32_t>(key.time);
    // An element's rotation is a single angle, so it goes out as a one-value key.
    if (key.angle_flag) rotation.push_back({t, {key.angle, 0.0f, 0.0f, 0.0f}});
    if (key.scale_flag) scale.push_back({t, {key.scale.x, key.scale.y, key.scale.z, 0.0f}});
    if (key.position_flag) {
      position.push_back({t, {key.position.x, key.position.y, key.position.z, 0.0f}});
    }
  });
  WriteChannel(out, "ParticleElementKey", 0, "    }\r\n", 1, rotation);
  WriteChannel(out, "ParticleElementKey", 1, "    }\r\n", 3, scale);
  WriteChannel(out, "ParticleElementKey", 2, "  }\r\n", 3, position);
}

void WriteMaterialKeys(XTextOutput* out, const MaterialAnimation* track, int32_t last) {
  const MaterialAnimationKey* key = track->keys.first;
  for (uint32_t i = 0; key && i < track->keys.key_count; ++i, key = key->next) {
    // The material track is a plain linked list that is also capped at key_count. Off-grid times
    // are skipped as in the other tracks.
    if (!IsWrittenTime(key->time, last)) continue;
    WriteMaterialKeyBlock(out, "ParticleMaterialKey", static_cast<int32_t>(key->time),
                          key->material);
  }
}

bool IsWritableEndTime(float end) {
  // This rejects NaN and both infinities, along with ends above the limit. A negative end time is
  // accepted and then writes no keys at all.
  return std::isfinite(end) && end <= kMaxWrittenParticleEndTime;
}

// The file name of the texture in slot 0 of the Particle's quad; "" when there is none.
const char* QuadTextureName(const Particle* p) {
  // Only a Mesh visual has a texture slot to read, so any other visual type gives "".
  if (!p->visual || p->visual->type_id != kTypeMesh) return "";
  const Texture* texture = reinterpret_cast<const Mesh*>(p->visual)->textures[0];
  return texture ? texture->file_name : "";
}

}  // namespace

int32_t IsParticleSetWritable(const ParticleSet* set) {
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const Particle* p = set->members[i];
    // Null members are skipped here, just as WriteParticleSetBlock skips them.
    if (p && !IsWritableEndTime(p->end_time)) return 0;
  }
  return 1;
}

void WriteParticleSetBlock(XTextOutput* out, const ParticleSet* set) {
  WriteBlockHeader(out, "", "ParticleSet", HeaderOf(set));
  for (uint32_t i = 0; i < set->member_count; ++i) {
    // A member that fails the end-time check writes nothing in WriteParticleBlock, so the set
    // block would silently lack it. IsParticleSetWritable tells this beforehand.
    if (set->members[i]) WriteParticleBlock(out, set->members[i]);
  }
  XOutputLine(out, "}\r\n");
}

void WriteParticleBlock(XTextOutput* out, const Particle* p) {
  // Returning before any output keeps the text well formed: no half-open Particle block is left
  // behind.
  if (!IsWritableEndTime(p->end_time)) return;
  if (p->header.name[0]) {
    // The name is capped at 63 characters.
    XOutputLine(out, " Particle %.63s {\r\n", p->header.name);
  } else {
    char base[_MAX_FNAME];
    // _splitpath fills only the file's base name, without drive, folder or extension.
    _splitpath(out->target.c_str(), nullptr, nullptr, base, nullptr);
    XOutputLine(out, " Particle %s {\r\n", base);
  }
  XOutputLine(out, "  %d;\r\n", static_cast<int32_t>(p->element_count));
  // The reference is the parent of the Particle's own frame. The reader looks that name up and
  // creates the Particle under it.
  WriteReferenceLine(out, "  ", HeaderOf(p->frame ? p->frame->parent : nullptr), "");
  XOutputLine(out, "  {%.255s}\r\n", QuadTextureName(p));
  // The third value is stored_words[0], which the reader puts back unchanged from its third flag.
  XOutputLine(out, "  %d,%d,%d;\r\n", p->loop, p->billboard, p->stored_words[0]);
  XOutputLine(out, "  %1.6f;\r\n", p->delay);

  const ParticleElement* first = p->element_count > 0 && p->elements ? p->elements[0] : nullptr;
  // Drift comes only from the first element, and it is written even when drift_on is 0. Without
  // elements a zeroed ParticleDrift supplies the 13 values.
  const ParticleDrift d = first ? first->drift : ParticleDrift{};
  XOutputLine(out, "  %d;\r\n", first ? first->drift_on : 0);
  XOutputLine(out, "  %1.6f;\r\n", d.start_time);
  XOutputLine(out, "  %1.6f,%1.6f,%1.6f;\r\n", d.direction[0], d.direction[1], d.direction[2]);
  XOutputLine(out, "  %1.6f;\r\n", d.period);
  XOutputLine(out, "  %1.6f;\r\n", d.phase);
  XOutputLine(out, "  %1.6f;\r\n", d.acceleration);
  XOutputLine(out, "  %d,%1.6f,%1.6f;\r\n", d.random_acceleration, d.random_acceleration_min,
              d.random_acceleration_max);
  XOutputLine(out, "  %d,%1.6f,%1.6f;\r\n", d.random_phase, d.random_phase_min, d.random_phase_max);

  // The count is clamped so the written count always matches the entries that follow.
  const uint32_t randoms = p->random_count < kMaxParticleRandomTransforms
                               ? p->random_count
                               : kMaxParticleRandomTransforms;
  XOutputLine(out, "  %d;\r\n", static_cast<int32_t>(randoms));
  for (uint32_t i = 0; i < randoms; ++i) {
    XOutputLine(out, "  %d,%1.6f,%1.6f;\r\n", p->random_kinds[i], p->random_ranges[i][0],
                p->random_ranges[i][1]);
  }
  XOutputLine(out, "  \r\n");

  // For example, an end time of 7.9 gives last 7, so keys at 0 through 7 are written. A negative
  // end gives -1, which writes no keys.
  const int32_t last = static_cast<int32_t>(std::trunc(p->end_time < 0.0f ? -1.0f : p->end_time));
  if (p->centre_track) WriteCentreKeys(out, p->centre_track, last);
  if (first) WriteElementKeys(out, first, last);
  if (p->material_track) WriteMaterialKeys(out, p->material_track, last);
  XOutputLine(out, " }\r\n");
}
