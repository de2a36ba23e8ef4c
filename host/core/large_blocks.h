// Memory for the host's large blocks: pixel buffers and large heap blocks.
//
// Fresh memory costs a page fault for every 4 KB on its first touch, and the faults are dear (tens
// of microseconds each on a virtual machine: a full-screen texture took over 20 ms in faults
// alone). So a block of 1 MB or more is whole 2 MB pages, aligned, which the kernel may back with
// huge pages (one fault each), and a block let go is kept for the next one that fits (a picture
// change frees surfaces and textures of the sizes it makes next, and the file blocks they are read
// from); when no kept block is large enough, the pages of kept blocks are moved into the new one. A
// huge page is cleared whole at its first touch, and clearing fresh memory is most of what a first
// run spends before its first frame, so the last 2 MB of a block that fills less than an eighth of
// it stays in small pages; a block let go keeps only its huge pages (that small-page tail, moved
// into another block, would fault there 4 KB at a time). A first touch also costs the host a fault
// where the machine is a virtual one that hands free memory back (about 2 s after it is freed),
// which is why a block kept beats a fresh one by far, and why a run right after another starts
// faster than a run after a pause. Smaller blocks come from the ordinary heap, and so does every
// block under AddressSanitizer, so that an access past one is still caught.
#pragma once

#include <cstddef>

// A block of at least bytes; its contents are undefined (zero when fresh, old data when kept).
// Null when no memory can be had. With zero_from, *zero_from is where the block's fresh part
// begins: from that byte to bytes it is zero, unwritten (bytes when nothing of it is fresh), so
// that a caller who would clear it can leave the fresh part alone, untouched until used.
void* TakeLargeBlock(size_t bytes, size_t* zero_from = nullptr);
// Gives back a block of TakeLargeBlock; bytes is what was asked for. Null does nothing.
void GiveLargeBlock(void* block, size_t bytes);
// True when blocks of this many bytes come from the kept huge-page blocks.
bool IsLargeBlock(size_t bytes);
