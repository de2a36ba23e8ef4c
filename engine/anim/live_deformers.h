// The live records of one deformer type, linked through their own live_prev and live_next
// fields. Deformers hold their meshes without references, so a mesh that is being destroyed
// walks these lists to take itself out of every deformer that still names it; the create
// routine links a record, the last release unlinks it.
#pragma once

template <typename T>
struct LiveDeformerList {
  T* first;  // the newest live record; null when there is none
};

template <typename T>
void LinkLiveDeformer(LiveDeformerList<T>& list, T* record) {
  record->live_prev = nullptr;
  record->live_next = list.first;
  if (list.first) list.first->live_prev = record;
  list.first = record;
}

// A record that was never linked (its fields zero, and not the first) leaves the list as it is.
template <typename T>
void UnlinkLiveDeformer(LiveDeformerList<T>& list, T* record) {
  if (record->live_prev) {
    record->live_prev->live_next = record->live_next;
  } else if (list.first == record) {
    list.first = record->live_next;
  } else {
    return;
  }
  if (record->live_next) record->live_next->live_prev = record->live_prev;
  record->live_prev = record->live_next = nullptr;
}
