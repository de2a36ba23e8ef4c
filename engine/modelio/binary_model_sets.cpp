// The binary model readers' animation set chunks: frame animations, material, light and texture
// animations, texture patterns and morphs. Each member is made with one reference, added to its
// set and released, so that the set holds the only one.
#include <cmath>
#include <cstring>

#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/base/memory.h"
#include "engine/modelio/binary_model_read.h"
#include "engine/modelio/model_object_ids.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace {

Frame* FindFrame(uint32_t id) { return FindLoaded<Frame>(id, kTypeFrame); }

// Key 0 of a track is copied whole, past the tracks' own checks: any time but 0 would break the
// track's first invariant (a pattern key set below it would link key 0 to itself).
bool IsFirstKeyTime(float time) { return time == 0.0f; }

// Room for n keys in a track that holds key 0 alone, in one growth (the track's own growth is by
// 64 keys at a time).
template <typename Key, typename Index>
bool ReserveTrackKeys(KeyedTrack<Key, Index>& track, uint64_t capacity) {
  if (capacity <= static_cast<uint64_t>(track.capacity)) return true;
  if (capacity > INT32_MAX) return false;
  return GrowTrackKeys(track, static_cast<int32_t>(capacity - static_cast<uint64_t>(track.capacity)));
}

template <typename Key>
Key LoadRecord(const uint8_t* bytes) {
  Key key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

TransformKey AnimationKeyAt(const uint8_t* bytes, uint32_t size) {
  if (size == sizeof(TransformKey)) return LoadRecord<TransformKey>(bytes);
  return TransformKeyFromLegacy(LoadRecord<LegacyTransformKey>(bytes));
}

// The MATA and LIGA tracks: a 16-byte head and key_count whole-frame keys of one record each.
template <typename Record, typename Track, typename Set, typename Target>
ChunkResult ReadRecordTracks(BinaryModelRead& read, ModelBytes& rest, int32_t target_type,
                             int32_t (*create_set)(Set**), int32_t (*create)(Track**),
                             void (*bind)(Track*, Target*), void (*add_key)(Track*, float, const Record*),
                             void (*add_to_set)(Set*, Track*), void (*set_loop)(Track*, int32_t),
                             Set*& field) {
  uint32_t count;
  Set* set;
  const ChunkResult begun = BeginSetChunk(rest, create_set, field, &count, &set);
  if (begun != kChunkRead) return begun;
  constexpr uint32_t kKeySize = 4 + sizeof(Record);
  for (uint32_t i = 0; i < count; ++i) {
    FileRecordTrackHead head;
    if (!rest.Get(head)) return kChunkDamaged;
    const uint8_t* keys = rest.TakeArray(head.key_count, kKeySize);
    if (!keys) return kChunkDamaged;
    Target* target = FindLoaded<Target>(head.id, target_type);
    if (!target && !read.old_reader) continue;  // skipped with its keys
    Track* track = nullptr;
    if (create(&track) != 0) return kChunkEndRead;
    if (set_loop) set_loop(track, static_cast<int32_t>(head.loop));
    bind(track, target);
    for (uint32_t k = 0; k < head.key_count; ++k) {
      const uint8_t* key = keys + uint64_t{k} * kKeySize;
      const int32_t time = FieldAt<int32_t>(key, 0);
      const Record record = LoadRecord<Record>(key + 4);
      add_key(track, static_cast<float>(time), &record);
    }
    add_to_set(set, track);
    ReleaseObject(track);
  }
  return kChunkRead;
}

void BindMaterial(MaterialAnimation* track, Material* material) {
  SetMaterialAnimationMaterial(track, material);
}
void BindLight(LightAnimation* track, Light* light) { SetLightAnimationLight(track, light); }

}  // namespace

ChunkResult ReadAnimationChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  AnimationSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateAnimationSet, read.model->animation_set, &count, &set);
  if (begun != kChunkRead) return begun;
  const uint32_t key_size = read.layout->animation_key_size;
  for (uint32_t i = 0; i < count; ++i) {
    FileTrackHead head;
    if (!rest.Get(head)) return kChunkDamaged;
    const uint32_t n = head.key_count;
    const uint8_t* keys = rest.TakeArray(n, key_size);
    if (!keys) return kChunkDamaged;
    // The writer leaves out a key 0 that sets no channel, so a first key after 0 is the track's
    // second: key 0 is then a new animation's own with its channels cleared, and every key of
    // the file is appended. A first key before 0, or not a number, is damage.
    const float first_time = n > 0 ? AnimationKeyAt(keys, key_size).time : 0.0f;
    if (!(first_time >= 0.0f)) return kChunkDamaged;
    const uint32_t skip = n > 0 && IsFirstKeyTime(first_time) ? 1 : 0;  // key 0 from the file
    const uint64_t capacity =
        read.old_reader ? uint64_t{n} + 64 : ((uint64_t{n} + 7) & ~uint64_t{63}) + 64;
    // The keys after key 0 from the file into their slots: whole keys in one block copy, older
    // ones converted one by one (a time out of order is left out as the track's append leaves it
    // out).
    const auto load = [&](uint32_t i, TransformKey* out) {
      *out = AnimationKeyAt(keys + (uint64_t{i} + skip) * key_size, key_size);
    };
    const uint8_t* whole = key_size == sizeof(TransformKey) ? keys + skip * key_size : nullptr;
    Animation* animation = nullptr;
    if (skip == 0 && n > 0) {
      if (CreateAnimation(&animation) != 0) return kChunkEndRead;
      TransformKey& zero = animation->track.keys[0];
      zero.position_flag = zero.rotation_flag = zero.scale_flag = 0;
      if (!AppendTrackKeyRun(animation->track, static_cast<int64_t>(capacity), n, load, whole)) {
        ReleaseObject(animation);
        return kChunkEndRead;
      }
    } else if (n > 1) {
      if (CreateAnimationWithKeys(&animation, AnimationKeyAt(keys, key_size),
                                  static_cast<int64_t>(capacity), n - 1, load, whole) != 0) {
        return kChunkEndRead;
      }
    } else {
      if (CreateAnimation(&animation) != 0) return kChunkEndRead;
      if (n == 1) {
        TransformKey& first = animation->track.keys[0];
        first = AnimationKeyAt(keys, key_size);
        first.previous = -1;
        first.next = -1;
      }
    }
    SetAnimationLoop(animation, 1);
    animation->target = FindFrame(head.id);
    AddAnimationToSet(set, animation);
    ReleaseObject(animation);
  }
  return kChunkRead;
}

ChunkResult ReadMaterialAnimationChunk(BinaryModelRead& read, ModelBytes& rest) {
  return ReadRecordTracks<D3DMATERIAL7, MaterialAnimation, MaterialAnimationSet, Material>(
      read, rest, kTypeMaterial, CreateMaterialAnimationSet, CreateMaterialAnimation,
      BindMaterial, AddMaterialAnimationKey, AddMaterialAnimationToSet,
      SetMaterialAnimationLoop, read.model->material_animation_set);
}

ChunkResult ReadLightAnimationChunk(BinaryModelRead& read, ModelBytes& rest) {
  return ReadRecordTracks<D3DLIGHT7, LightAnimation, LightAnimationSet, Light>(
      read, rest, kTypeLight, CreateLightAnimationSet, CreateLightAnimation, BindLight,
      AddLightAnimationKey, AddLightAnimationToSet, nullptr, read.model->light_animation_set);
}

ChunkResult ReadTextureAnimationChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  TextureAnimationSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateTextureAnimationSet, read.model->texture_animation_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FileTextureAnimationEntry e;
    if (!rest.Get(e)) return kChunkDamaged;
    Frame* frame = FindFrame(e.frame_id);
    if (!frame) continue;  // an entry for no frame of the file
    TextureAnimation* animation = nullptr;
    if (CreateTextureAnimation(&animation) != 0) return kChunkEndRead;
    animation->frame = frame;
    const int32_t visual = GetObjectType(frame->visual);
    if (visual == kTypeMesh || visual == kTypeMeshList) {
      animation->mode = e.mode;
      animation->columns = e.columns;
      animation->rows = e.rows;
      animation->direction = e.direction;
      animation->start_pattern = e.start_pattern;
      animation->end_pattern = e.end_pattern;
      animation->wait = e.wait;
      animation->stop_flag = e.stop_flag;
      animation->parameter1 = e.parameter1;
      animation->parameter2 = e.parameter2;
      SnapshotFrameMeshes(frame, animation->snapshot_count, animation->snapshots);
    }
    AddTextureAnimationToSet(set, animation);
    ReleaseObject(animation);
  }
  return kChunkRead;
}

ChunkResult ReadTexturePatternChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  TexturePatternAnimationSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateTexturePatternAnimationSet, read.model->texture_pattern_animation_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FilePatternHead head;
    if (!rest.Get(head)) return kChunkDamaged;
    const uint32_t n = head.key_count;
    const uint8_t* keys = rest.TakeArray(n, kPatternKeySize);
    if (!keys) return kChunkDamaged;
    if (n > 0 && !IsFirstKeyTime(LoadRecord<TexturePatternKey>(keys).time)) return kChunkDamaged;
    TexturePatternAnimation* animation = nullptr;
    const int32_t made = CreateTexturePatternAnimation(&animation, FindFrame(head.frame_id),
                                                       head.columns, head.rows, head.kept_value);
    if (made == -1) continue;  // no frame, or a frame without a visual
    if (made != 0) return kChunkEndRead;
    SetTexturePatternAnimationLoop(animation, 1);
    if (n > 1 && !ReserveTrackKeys(animation->track, uint64_t{n} + 64)) {
      ReleaseObject(animation);
      return kChunkEndRead;
    }
    if (n > 0) {
      TexturePatternKey& first = animation->track.keys[0];
      first = LoadRecord<TexturePatternKey>(keys);
      first.previous = -1;
      first.next = -1;
    }
    for (uint32_t k = 1; k < n; ++k) {
      const TexturePatternKey key = LoadRecord<TexturePatternKey>(keys + uint64_t{k} * kPatternKeySize);
      AddTexturePatternAnimationKey(animation, key.time, key.cell);
    }
    AddTexturePatternAnimationToSet(set, animation);
    ReleaseObject(animation);
  }
  return kChunkRead;
}

ChunkResult ReadMorphChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  MorphAnimationSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateMorphAnimationSet, read.model->morph_animation_set, &count, &set);
  if (begun != kChunkRead) return begun;
  const BinaryModelLayout& l = *read.layout;
  AlignedScratch scratch;
  for (uint32_t i = 0; i < count; ++i) {
    FileTrackHead head;
    if (!rest.Get(head)) return kChunkDamaged;
    Mesh* mesh = FindLoaded<Mesh>(head.id, kTypeMesh);
    MorphAnimation* track = nullptr;
    if (mesh) {
      if (CreateMorphAnimation(&track) != 0) return kChunkEndRead;
      SetMorphAnimationLoop(track, 1);
      SetMorphAnimationMesh(track, mesh);
    }
    // The keys are read (and checked) also for a track skipped for want of its mesh.
    for (uint32_t k = 0; k < head.key_count; ++k) {
      MorphKey key = {};
      uint32_t vertex_count = 0;
      const bool head_read = rest.Get(key.time) && (!l.morph_curve_and_name || rest.Get(key.curve)) &&
                             rest.Get(vertex_count);
      const uint8_t* vertices = head_read ? rest.TakeArray(vertex_count, l.morph_vertex_size) : nullptr;
      const uint8_t* name = l.morph_curve_and_name && vertices ? rest.Take(kMorphKeyNameBytes) : vertices;
      if (!vertices || !name || vertex_count > INT32_MAX) {
        if (track) ReleaseObject(track);
        return kChunkDamaged;
      }
      if (!track) continue;
      if (l.morph_curve_and_name) CopyFileText(key.name, sizeof key.name, name, kMorphKeyNameBytes);
      key.vertex_count = static_cast<int32_t>(vertex_count);
      key.vertices = const_cast<MeshVertex*>(
          scratch.Vertices(0, vertices, vertex_count, l.morph_vertex_size));
      if (vertex_count > 0 && !key.vertices) continue;
      AddMorphAnimationKeyUnindexed(track, key.time, &key);
    }
    if (!track) continue;
    RebuildMorphTimeIndex(track);  // once for the track's keys
    AddMorphAnimationToSet(set, track);
    ReleaseObject(track);
  }
  return kChunkRead;
}
