// The member list every animation and deformer group is built on: a count and an array of member
// pointers, each member holding one reference of the group's.
//
// A group record keeps the two fields side by side (`uint32_t member_count; T** members;`) and
// hands them to these routines, which keep the rules every group shares:
// - members stay in the order of addition; a removal closes the gap and keeps the order;
// - the array is sized to the count exactly: it grows and shrinks by one, and is freed (null) when
//   the last member leaves, so an emptied group takes new members like a new one;
// - an add takes a reference, a remove releases the member after it has been taken out;
// - a failed growth adds nothing and leaves the group as it was.
// The arrays come from engine memory (MemAlloc), so they can be freed by any of its levels.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/object.h"

// Appends member and adds a reference to it. False, with the list unchanged, when the array
// cannot grow or member is null.
template <typename T>
bool AppendGroupMember(uint32_t& count, T**& members, T* member) {
  if (!member) return false;
  const uint64_t bytes = (uint64_t{count} + 1) * sizeof(T*);
  if (bytes > INT32_MAX) return false;
  T** grown = static_cast<T**>(MemAlloc(static_cast<int32_t>(bytes)));
  if (!grown) return false;
  if (count > 0) std::memcpy(grown, members, count * sizeof(T*));
  grown[count] = member;
  if (members) MemFree(members);
  members = grown;
  ++count;
  AddRefObject(member);
  return true;
}

// Takes the member at index out of the list and releases it. False for an index at or past the
// count. When the smaller array cannot be had, the old one is kept (one slot too many, unused).
template <typename T>
bool RemoveGroupMemberAt(uint32_t& count, T**& members, uint32_t index) {
  if (index >= count) return false;
  T* const removed = members[index];
  std::memmove(members + index, members + index + 1, (count - index - 1) * sizeof(T*));
  --count;
  if (count == 0) {
    MemFree(members);
    members = nullptr;
  } else if (T** shrunk = static_cast<T**>(MemAlloc(static_cast<int32_t>(count * sizeof(T*))))) {
    std::memcpy(shrunk, members, count * sizeof(T*));
    MemFree(members);
    members = shrunk;
  }
  ReleaseObject(removed);
  return true;
}

// The position of the first member equal to member, or -1.
template <typename T>
int64_t FindGroupMember(uint32_t count, T* const* members, const T* member) {
  for (uint32_t i = 0; i < count; ++i) {
    if (members[i] == member) return i;
  }
  return -1;
}

// Takes the first member equal to member out and releases it; false when it is not a member.
template <typename T>
bool RemoveGroupMember(uint32_t& count, T**& members, const T* member) {
  const int64_t at = FindGroupMember(count, members, member);
  return at >= 0 && RemoveGroupMemberAt(count, members, static_cast<uint32_t>(at));
}

// The member at index without a new reference; null at or past the count.
template <typename T>
T* GroupMemberAt(uint32_t count, T* const* members, uint32_t index) {
  return index < count ? members[index] : nullptr;
}

// Releases every member in order and frees the array: the last step of a group's destroy.
template <typename T>
void ReleaseGroupMembers(uint32_t& count, T**& members) {
  for (uint32_t i = 0; i < count; ++i) {
    if (members[i]) ReleaseObject(members[i]);
  }
  if (members) MemFree(members);
  members = nullptr;
  count = 0;
}

// The enable mask of the masked groups: one word per member position, nonzero = driven, owned
// by the group. The group also keeps the number of words, the member count when the mask was
// given (callers size it one word per member): positions at or past it read no word and are
// driven, so members added later are never read outside the mask.

// Stores mask (MemAlloc'd, the group takes it) with its word count, freeing the mask it replaces.
inline void TakeGroupMask(int32_t*& mask, uint32_t& words, int32_t* given, uint32_t given_words) {
  if (mask && mask != given) MemFree(mask);
  mask = given;
  words = given ? given_words : 0;
}

// Whether the member at position is driven: always with the mask off.
inline bool IsGroupMemberEnabled(int32_t mask_enabled, const int32_t* mask, uint32_t words,
                                 uint32_t position) {
  return !mask_enabled || position >= words || mask[position] != 0;
}

// The set-time rule of the timed groups: a time equal to the last one set does nothing (false);
// otherwise both the current and the last time become it (true) and the caller drives its
// members. The last time is 0 at creation, so setting 0 on a new group drives nothing.
inline bool TakeGroupTime(float& current_time, float& last_time, float time) {
  if (time == last_time) return false;
  current_time = time;
  last_time = time;
  return true;
}
