// Packs that carry their own index at their head, read one entry a call.
//
// Layout (little-endian): i32 count N, u32 reserved, N names of 32 bytes (the file name with its
// extension, NUL-terminated within its 32 bytes), N u32 sizes, then the entries' bytes back to
// back in the order of the names. Names and entry bytes are stored negated: a stored byte is
// (256 - b) & 0xFF of the plain byte b; the count and the sizes are plain.
//
// A negative count, a head or an entry that runs past the end of the file, a missing or empty
// file and a name that is not there all give null and 0, with nothing left open or allocated.
#pragma once

#include <cstdint>

// Finds the entry whose name equals the file-name part of entryName (GetPathFileName; A-Z
// matched without regard to case) and hands out its plain bytes in a block of the utility heap,
// exactly its size long, which the caller frees. An entry of size 0 gives null and 0.
void ReadInlinePackEntry(const char* packPath, const char* entryName, char** bytes, int32_t* size);

// Negates count bytes in place (its own inverse).
void DescrambleInlinePackBytes(char* buffer, uint32_t count);

// The part of the path after the last backslash that stands before its first '.' (or its end),
// running on to the path's end; the path itself when there is none. A Shift-JIS lead byte
// (0x80 and above) takes the byte after it along, so a trail byte of 0x5C is never a backslash,
// but never the terminating NUL.
const char* GetPathFileName(const char* path);
