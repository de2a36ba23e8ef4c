// The animation and particle sets: ANIM, MATA, TEXA, LIGA, PART, MORP and TXPT.
#include "engine/modelio/set_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/base/options.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/key_reduction.h"
#include "engine/modelio/writer_state.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

// Ids come from the save-wide counter, so the order of these calls decides the numbers: an object
// first met here, such as a particle's parent frame, takes the next free id.
uint32_t Id(const void* object) {
  return WriterObjectId(object);
}

// The end time of a track to be written, or false (the save refused) when a walk cannot count
// to it.
bool WritableEnd(float end_time) {
  if (IsWritableEndTime(end_time)) return true;
  // Each set loop that tests refused stops after the current entry, and the entry being built gets
  // nothing for this track.
  ModelWriter.refused = 1;
  return false;
}

bool IsWholeTime(float time) {
  // A time counts only when it is non-negative and has no fraction, so 3.0 passes while 2.5 and
  // -1.0 do not.
  return time >= 0.0f && std::trunc(time) == time;
}

// fn(key) for each key of an array track lying exactly at a whole time up to end, in time order.
template <typename Key, typename Index, typename Fn>
void ForEachWholeTimeKey(const KeyedTrack<Key, Index>& track, float end, Fn fn) {
  // The keys sit in an array linked by index through next, and the walk starts at slot 0; an empty
  // track starts at -1 so that the loop does not run.
  int32_t at = track.key_count > 0 ? 0 : -1;
  // The bounds test stops at a next link outside the array, and the limit of key_count steps keeps
  // a link loop from walking forever.
  for (uint32_t n = 0; at >= 0 && at < track.capacity && n < track.key_count; ++n) {
    const Key& key = track.keys[at];
    // The first key past end ends the walk, so no key linked after it is visited.
    if (key.time > end) break;
    if (IsWholeTime(key.time)) fn(key);
    at = key.next;
  }
}

// fn(whole time, key) for the first key of each whole time up to end of a linked track.
template <typename Key, typename Fn>
void ForEachFirstKeyOfWholeTime(const LinkedKeys<Key>& keys, float end, Fn fn) {
  int64_t last = -1;
  const Key* key = keys.first;
  for (uint32_t n = 0; key && n < keys.key_count; ++n, key = key->next) {
    const int64_t whole = static_cast<int64_t>(std::trunc(key->time));
    if (static_cast<float>(whole) > end) break;
    // trunc cuts toward zero, so keys at 2.0, 2.5 and 3.9 give fn(2, the key at 2.0) and fn(3, the
    // key at 3.9); the key at 2.5 shares whole time 2 with an earlier key and is passed over.
    if (whole > last) fn(static_cast<int32_t>(whole), *key);
    last = whole;
  }
}

// Entries are assembled whole before they are written, so each head can count what follows it.
struct EntryBytes {
  // Holds the raw bytes of each added value in turn, padding included, exactly as the value is
  // laid out in memory.
  std::vector<uint8_t> bytes;
  template <typename T>
  void Add(const T& value) {
    const auto* from = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), from, from + sizeof value);
  }
  void AddBytes(const void* data, size_t count) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + count);
  }
  // The buffer is cleared after the write, so one EntryBytes can be reused for every entry of a
  // set.
  void WriteTo(TempChunkFile kind) {
    WriteChunkBytes(kind, bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.clear();
  }
};

bool HasTransformChannel(const TransformKey& key) {
  return key.position_flag || key.rotation_flag || key.scale_flag;
}

// ---- Particles ---------------------------------------------------------------------------------

// The texture on stage 0 of the mesh the element shows; null when there is none.
Texture* ElementTexture(const ParticleElement* element) {
  // Only a visual of kTypeMesh that has at least one texture gives a texture; every other visual
  // type gives null.
  if (!element || !element->shape_frame) return nullptr;
  EngineObject* visual = element->shape_frame->visual;
  if (GetObjectType(visual) != kTypeMesh) return nullptr;
  const Mesh* mesh = reinterpret_cast<const Mesh*>(visual);
  return mesh->texture_count > 0 ? mesh->textures[0] : nullptr;
}

// One pass over a track's keys for one channel: each key at a whole time with the channel's flag,
// as its time (u32) and the channel's value. The number of keys.
template <typename Key, typename Index, typename Value>
uint32_t AddChannelKeys(const KeyedTrack<Key, Index>& track, float end, int32_t Key::*flag,
                        Value Key::*value, EntryBytes* keys) {
  uint32_t count = 0;
  ForEachWholeTimeKey(track, end, [&](const Key& key) {
    // A whole-time key whose flag for this channel is clear adds nothing, so the channels of one
    // track can have different counts.
    if (!(key.*flag)) return;
    ++count;
    keys->Add(static_cast<uint32_t>(key.time));
    keys->Add(key.*value);
  });
  return count;
}

// The seven key passes of a particle, counted into counts and assembled into keys.
void CollectParticleKeys(const Particle* particle, float end, uint32_t counts[7],
                         EntryBytes* keys) {
  // The passes append to one buffer in a fixed order (centre rotation, scale and position, then
  // element angle, scale and position, then materials), so a reader splits it by the seven counts;
  // a missing track leaves its counts as the caller set them.
  if (const Animation* centre = particle->centre_track) {
    counts[0] = AddChannelKeys(centre->track, end, &TransformKey::rotation_flag,
                               &TransformKey::rotation, keys);
    counts[1] =
        AddChannelKeys(centre->track, end, &TransformKey::scale_flag, &TransformKey::scale, keys);
    counts[2] = AddChannelKeys(centre->track, end, &TransformKey::position_flag,
                               &TransformKey::position, keys);
  }
  if (particle->element_count > 0) {
    // Only the first element's track is written, however many elements the particle has.
    const ParticleElement* element = particle->elements[0];
    counts[3] =
        AddChannelKeys(element->track, end, &ParticleKey::angle_flag, &ParticleKey::angle, keys);
    counts[4] =
        AddChannelKeys(element->track, end, &ParticleKey::scale_flag, &ParticleKey::scale, keys);
    counts[5] = AddChannelKeys(element->track, end, &ParticleKey::position_flag,
                               &ParticleKey::position, keys);
  }
  if (particle->material_track) {
    // The material pass takes the first key of each whole time rather than only keys lying exactly
    // on one, and it has no flag to skip keys by.
    ForEachFirstKeyOfWholeTime(particle->material_track->keys, end,
                               [&](int32_t time, const MaterialAnimationKey& key) {
                                 ++counts[6];
                                 keys->Add(static_cast<uint32_t>(time));
                                 keys->Add(key.material);
                               });
  }
}

void WriteParticle(const Particle* particle, EntryBytes* out) {
  const float end = GetParticleEndTime(particle);
  if (!WritableEnd(end)) return;
  // The zero fill also serves the key counts: CollectParticleKeys only increments counts[6] and
  // leaves the counts of absent tracks untouched, so key_counts must start at zero.
  FileParticleRecord record = {};
  PutTerminatedText(reinterpret_cast<uint8_t*>(record.name), sizeof record.name,
                    particle->header.name);
  record.end_time = end;
  record.delay = particle->delay;
  record.element_count = particle->element_count;
  // The parent frame is numbered here if it has not been met yet; a particle without a frame gets
  // 0.
  record.parent_id = particle->frame ? Id(particle->frame->parent) : 0;
  record.loop = particle->loop;
  record.billboard = particle->billboard;
  std::memcpy(record.words, particle->stored_words, sizeof record.words);
  record.random_count = particle->random_count;
  std::memcpy(record.random_kinds, particle->random_kinds, sizeof record.random_kinds);
  std::memcpy(record.random_ranges, particle->random_ranges, sizeof record.random_ranges);
  // A particle may have no elements (files may give 0): its element fields stay zero.
  const ParticleElement* element = particle->element_count > 0 ? particle->elements[0] : nullptr;
  if (const Texture* texture = ElementTexture(element)) {
    PutTerminatedText(reinterpret_cast<uint8_t*>(record.image), sizeof record.image,
                      PathFileName(texture->file_name));
  }
  if (element) {
    record.drift_on = element->drift_on;
    record.drift = element->drift;
  }
  EntryBytes keys;
  // The keys go into their own buffer first because the counts they produce are fields of the
  // record, which must be complete before it is added.
  CollectParticleKeys(particle, end, record.key_counts, &keys);
  out->Add(record);
  out->AddBytes(keys.bytes.data(), keys.bytes.size());
}

// ---- Material and light tracks ----------------------------------------------------------------

// A MATA or LIGA entry: the head (target id, end time, key count, loop word) and the first key
// of each whole time as that time (i32) and its record.
template <typename Key, typename Record>
void WriteRecordTrack(TempChunkFile kind, const void* target, const LinkedKeys<Key>& keys,
                      Record Key::*value, uint32_t loop) {
  const float end = keys.length;
  if (!WritableEnd(end)) return;
  EntryBytes entry, records;
  FileRecordTrackHead head = {};
  // The key records are collected apart from the head, so key_count is known by the time the head
  // is added ahead of them.
  ForEachFirstKeyOfWholeTime(keys, end, [&](int32_t time, const Key& key) {
    ++head.key_count;
    // Times go out as int32 here, unlike the uint32 times of the particle keys.
    records.Add(time);
    records.Add(key.*value);
  });
  head.id = Id(target);
  head.end_time = end;
  head.loop = loop;
  entry.Add(head);
  entry.AddBytes(records.bytes.data(), records.bytes.size());
  entry.WriteTo(kind);
}

// ---- Morphs ------------------------------------------------------------------------------------

void WriteMorphTrack(MorphAnimation* track, EntryBytes* out) {
  const float end = GetMorphAnimationEndTime(track);
  if (!WritableEnd(end)) return;
  // A key may hold more vertices than its mesh: the copy-out gives no more than the mesh has.
  const int32_t room = GetMorphAnimationVertexCount(track);
  // A negative vertex count from the track gives an empty buffer instead of a failed allocation.
  std::vector<MeshVertex> vertices(room > 0 ? room : 0);
  EntryBytes keys;
  uint32_t count = 0;
  const MorphKey* key = track->first_key;
  for (int32_t n = 0; key && n < track->key_count; ++n, key = key->next) {
    if (key->time > end) break;
    if (!IsWholeTime(key->time)) continue;
    MorphKey copy = {};
    copy.vertices = vertices.data();
    // vertex_count is handed in as the buffer's room, and the count in copy after the call decides
    // how many vertices are written.
    copy.vertex_count = room;
    // A key the track cannot give back is dropped and is not counted.
    if (!GetMorphAnimationKey(track, key->time, &copy)) continue;
    ++count;
    keys.Add(key->time);
    keys.Add(copy.curve);
    keys.Add(copy.vertex_count);
    keys.AddBytes(vertices.data(), copy.vertex_count * sizeof(MeshVertex));
    keys.AddBytes(copy.name, kMorphKeyNameBytes);
  }
  // The head carries the mesh's id and the number of keys actually written, so it can only be
  // added after the key walk.
  FileTrackHead head = {};
  head.id = Id(track->mesh);
  head.key_count = count;
  out->Add(head);
  out->AddBytes(keys.bytes.data(), keys.bytes.size());
}

}  // namespace

void WriteAnimationSet(AnimationSet* set) {
  // IsWrittenElseMark makes a set that is referenced more than once go out only once per save.
  if (!set || IsWrittenElseMark(set)) return;
  WriteSetHeader(kChunkAnimations, AsObject(set), set->member_count);
  EntryBytes entry;
  for (uint32_t i = 0; i < set->member_count && !ModelWriter.refused; ++i) {
    Animation* animation = set->members[i];
    const float end = GetAnimationEndTime(animation);
    // An end time out of reach refuses the save and returns at once, leaving only the entries
    // already written.
    if (!WritableEnd(end)) return;
    // The reduction changes the live animation, so the walk below sees only the keys it leaves,
    // and the end time is read again after it.
    DropRedundantAnimationKeys(animation, KeyReductionMode);
    std::vector<const TransformKey*> keys;
    ForEachWholeTimeKey(animation->track, GetAnimationEndTime(animation),
                        [&](const TransformKey& key) {
                          // A whole-time key with none of its three channel flags set is left out.
                          if (HasTransformChannel(key)) keys.push_back(&key);
                        });
    FileTrackHead head = {};
    head.id = Id(animation->target);
    head.key_count = static_cast<uint32_t>(keys.size());
    entry.Add(head);
    for (const TransformKey* key : keys) entry.Add(*key);
    entry.WriteTo(kChunkAnimations);
  }
}

void WriteMaterialAnimationSet(MaterialAnimationSet* set) {
  if (!set || IsWrittenElseMark(set)) return;
  WriteSetHeader(kChunkMaterialAnimations, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count && !ModelWriter.refused; ++i) {
    const MaterialAnimation* track = set->members[i];
    WriteRecordTrack(kChunkMaterialAnimations, track->material, track->keys,
                     &MaterialAnimationKey::material, static_cast<uint32_t>(track->loop));
  }
}

void WriteTextureAnimationSet(TextureAnimationSet* set) {
  if (!set || IsWrittenElseMark(set)) return;
  WriteSetHeader(kChunkTextureAnimations, AsObject(set), set->member_count);
  // No end time is involved here, so this loop does not test refused, and each member becomes one
  // fixed-size entry.
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const TextureAnimation* a = set->members[i];
    FileTextureAnimationEntry entry = {};
    entry.frame_id = Id(a->frame);
    entry.mode = a->mode;
    entry.columns = a->columns;
    entry.rows = a->rows;
    entry.direction = a->direction;
    entry.start_pattern = a->start_pattern;
    entry.end_pattern = a->end_pattern;
    entry.wait = a->wait;
    entry.stop_flag = a->stop_flag;
    entry.parameter1 = a->parameter1;
    entry.parameter2 = a->parameter2;
    WriteChunkBytes(kChunkTextureAnimations, &entry, sizeof entry);
  }
}

void WriteLightAnimationSet(LightAnimationSet* set) {
  if (!set || IsWrittenElseMark(set)) return;
  WriteSetHeader(kChunkLightAnimations, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count && !ModelWriter.refused; ++i) {
    const LightAnimation* track = set->members[i];
    // Light tracks always carry loop word 1.
    WriteRecordTrack(kChunkLightAnimations, track->light, track->keys, &LightAnimationKey::light, 1);
  }
}

void WriteParticleSet(ParticleSet* set) {
  if (!set || IsWrittenElseMark(set)) return;
  WriteSetHeader(kChunkParticles, AsObject(set), set->member_count);
  EntryBytes entry;
  for (uint32_t i = 0; i < set->member_count && !ModelWriter.refused; ++i) {
    // When WriteParticle refuses the save it adds nothing, so the WriteTo that follows writes no
    // bytes and the loop then ends.
    WriteParticle(set->members[i], &entry);
    entry.WriteTo(kChunkParticles);
  }
}

void WriteMorphAnimationSet(MorphAnimationSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkMorphs, AsObject(set), set->member_count);
  EntryBytes entry;
  for (uint32_t i = 0; i < set->member_count && !ModelWriter.refused; ++i) {
    WriteMorphTrack(set->members[i], &entry);
    entry.WriteTo(kChunkMorphs);
  }
}

void WriteTexturePatternAnimationSet(TexturePatternAnimationSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkTexturePatterns, AsObject(set), set->member_count);
  EntryBytes entry;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    TexturePatternAnimation* a = set->members[i];
    FilePatternHead head = {};
    head.frame_id = Id(a->frame);
    head.columns = a->columns;
    head.rows = a->rows;
    head.kept_value = a->kept_value;
    // Every key of the track is written, taken by index whatever its time, unlike the whole-time
    // walks of the other tracks.
    head.key_count = a->track.key_count;
    entry.Add(head);
    for (uint32_t n = 0; n < a->track.key_count; ++n) {
      TexturePatternKey key = {};
      GetTexturePatternAnimationKeyByIndex(a, n, &key);
      entry.Add(key);
    }
    entry.WriteTo(kChunkTexturePatterns);
  }
}
