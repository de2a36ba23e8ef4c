// The order in which the render queues draw: the order that the queues' exchange sort leaves,
// found in O(n log n).
//
// The exchange sort compares each position i with every later j and swaps when key[i] <
// key[j], so the keys come out descending. It is not stable, and the order it gives equal keys
// is the one drawn (it decides which of two coplanar meshes wins the depth test). Traced
// through, one pass i carries the element at i forward, trading it for every strictly larger
// key it meets; for the elements of one key v only the first of them can move in a pass, and
// only when no larger key stands before it: it trades places with the first larger key behind
// it, passing the equal keys between. So the elements of key v leave in the order of a queue
// fed in array order, each equal key joining at its back, each larger key met after the first
// equal one turning the queue once (its front to its back). ExchangeSortOrder replays those
// queues for every key with counts of larger keys between equal ones.
#pragma once

#include <cstdint>

// Fills order[0..count) with the indices of keys in the order the exchange sort leaves them.
// Keys that do not compare as numbers (NaN) make no order the queue replay can follow: the
// exchange sort itself is then run on the indices.
void ExchangeSortOrder(const double* keys, int32_t count, int32_t* order);

// The exchange sort itself, over indices: kept as the reference of the order above.
void ExchangeSortIndices(const double* keys, int32_t count, int32_t* order);
