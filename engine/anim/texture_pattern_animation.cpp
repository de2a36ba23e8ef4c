/*
 * Animates which cell of a texture laid out as a grid is shown on the meshes of a frame's visual.
 * Each animation keeps a keyed track of cells and a UV snapshot per mesh. SetTexturePatternTime
 * wraps and clamps the time, takes the cell of the key at or before it, and rewrites the snapshots
 * only when that cell differs from the one shown. A set passes one time to each of its members, in
 * the order they were added. Lookups by index follow the keys' next links from key 0.
 */
#include "engine/anim/texture_pattern_animation.h"

#include "engine/anim/object_group.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/track_time.h"
#include "engine/render/frame.h"

namespace {

// The slot of the n-th key in time order, stopping at the last key.
int32_t KeyInOrderOrLast(const KeyedTrack<TexturePatternKey, NoTrackTimeIndex>& track,
                         uint32_t n) {
  // Makes at most key_count - 1 steps, so a link chain that loops cannot run forever. With 3 keys
  // and n = 5, the loop runs for i = 0 and 1 and stops on the third key.
  int32_t at = 0;
  for (uint32_t i = 0; i < n && i + 1 < track.key_count && track.keys[at].next >= 0; ++i)
    at = track.keys[at].next;
  return at;
}

}  // namespace

int32_t CreateTexturePatternAnimation(TexturePatternAnimation** out, Frame* frame, int32_t columns,
                                      int32_t rows, int32_t keptValue) {
  // Checked before anything is allocated, so a -1 return leaves nothing to free.
  if (frame == nullptr || frame->visual == nullptr) return -1;
  auto* a = reinterpret_cast<TexturePatternAnimation*>(
      AllocateObject(kTypeTexturePatternAnimation, sizeof(TexturePatternAnimation)));
  if (!a) return E_FAIL;
  // The object is already allocated here, so it is freed on this failure before returning.
  if (!InitKeyedTrack(a->track, TexturePatternKey{})) {
    FreeObject(AsObject(a));
    return E_FAIL;
  }
  a->track.loop = 1;
  a->columns = columns;
  a->rows = rows;
  a->kept_value = keptValue;
  a->frame = frame;
  // The snapshots keep each mesh's UVs as they are now, and every later cell offset is applied to
  // these.
  SnapshotFrameMeshes(frame, a->snapshot_count, a->snapshots);
  SetTexturePatternTime(a, 0.0f);  // key 0's cell is the current one: nothing moves
  *out = a;
  return 0;
}

void DestroyTexturePatternAnimation(TexturePatternAnimation* a) {
  // Any reference beyond the last is dropped and the animation stays alive. The track, snapshots
  // and object are released only at the last reference.
  if (a == nullptr || DropExtraReference(AsObject(a))) return;
  FreeKeyedTrack(a->track);
  ReleaseGroupMembers(a->snapshot_count, a->snapshots);
  FreeObject(AsObject(a));
}

int32_t AddTexturePatternAnimationKey(TexturePatternAnimation* a, float time, int32_t cell) {
  // The length is not raised first: a time past the last key finds the tail and follows it.
  const int32_t slot = InsertTrackKey(a->track, time);
  // A negative slot means no key was stored, and the track is left as it was.
  if (slot < 0) return 0;
  a->track.keys[slot].cell = cell;
  // The end time is recomputed after each insert, so the wrap in SetTexturePatternTime uses the
  // new length.
  UpdateTrackEndTime(a->track);
  return 1;
}

void SetTexturePatternAnimationLoop(TexturePatternAnimation* a, int32_t flag) {
  a->track.loop = flag;
}

void SetTexturePatternTime(TexturePatternAnimation* a, float time) {
  // The wrap runs first and the clamp second. A negative or NaN time is not past the length, so it
  // passes the wrap unchanged and then reads as 0. With a looping length of 4, a time of 9.5
  // becomes 9.5 - 2 * 4 = 1.5.
  const float t = ClampTrackTime(WrapTimeKeepingFraction(time, a->track.length, a->track.loop));
  a->current_time = t;
  int32_t before, next;
  FindTrackKey(a->track, t, &before, &next);
  // t is at least 0 and key 0 sits at 0, so before always names a key here.
  const int32_t cell = a->track.keys[before].cell;
  // current_time is already stored, so skipping here changes only the mesh writes.
  if (cell == a->current_cell) return;
  a->current_cell = cell;
  for (uint32_t i = 0; i < a->snapshot_count; ++i)
    SelectTexturePatternCell(cell, a->snapshots[i], a->columns, a->rows);
}

int32_t FindTexturePatternKey(TexturePatternAnimation* a, float time, int32_t* before,
                              int32_t* next) {
  return FindTrackKey(a->track, time, before, next) ? 1 : 0;
}

int32_t DeleteTexturePatternKey(TexturePatternAnimation* a, float time) {
  return DeleteTrackKey(a->track, time) ? 1 : 0;
}

int32_t GetTexturePatternAnimationKey(TexturePatternAnimation* a, float time,
                                      TexturePatternKey* key) {
  // This uses a different wrap than SetTexturePatternTime, and there is no clamp. With a looping
  // length of 4, a time of 7.5 becomes 7 % 5 = 2, and a time of exactly 4 stays 4.
  const float t = WrapTimeByLengthPlusOne(time, a->track.length, a->track.loop);
  int32_t before, next;
  const bool exact = FindTrackKey(a->track, t, &before, &next);
  *key = a->track.keys[before];
  return exact ? 1 : 0;
}

int32_t GetTexturePatternAnimationKeyByIndex(TexturePatternAnimation* a, uint32_t n,
                                             TexturePatternKey* key) {
  *key = a->track.keys[KeyInOrderOrLast(a->track, n)];
  return 1;
}

float GetTexturePatternKeyTime(TexturePatternAnimation* a, uint32_t n) {
  return a->track.keys[KeyInOrderOrLast(a->track, n)].time;
}

float GetTexturePatternAnimationEndTime(const TexturePatternAnimation* a) {
  return a->track.length;
}

int32_t SelectTexturePatternCell(int32_t cell, UvSnapshot* snapshot, int32_t columns,
                                 int32_t rows) {
  return SelectTextureCell(cell, snapshot, columns, rows, 0);
}

int32_t CreateTexturePatternAnimationSet(TexturePatternAnimationSet** out) {
  auto* set = reinterpret_cast<TexturePatternAnimationSet*>(
      AllocateObject(kTypeTexturePatternAnimationSet, sizeof(TexturePatternAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyTexturePatternAnimationSet(TexturePatternAnimationSet* set) {
  DestroyGroupRecord(set);
}

void AddTexturePatternAnimationToSet(TexturePatternAnimationSet* set,
                                     TexturePatternAnimation* animation) {
  // The member is appended at the end, so members are set in the order they were added.
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveTexturePatternAnimationFromSet(TexturePatternAnimationSet* set,
                                          TexturePatternAnimation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

int32_t RemoveTexturePatternAnimationAt(TexturePatternAnimationSet* set, uint32_t index) {
  return RemoveGroupMemberAt(set->member_count, set->members, index) ? 1 : 0;
}

uint32_t GetTexturePatternAnimationSetCount(const TexturePatternAnimationSet* set) {
  return set->member_count;
}

TexturePatternAnimation* GetTexturePatternAnimationSetMember(TexturePatternAnimationSet* set,
                                                             uint32_t index) {
  return GroupMemberAt(set->member_count, set->members, index);
}

void SetTexturePatternAnimationSetTime(TexturePatternAnimationSet* set, float time) {
  // When TakeGroupTime refuses the time, no member is touched at all.
  if (!TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) SetTexturePatternTime(set->members[i], time);
}
