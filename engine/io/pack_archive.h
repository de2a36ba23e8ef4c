// Packs with an index file, and the three pack slots through which the loaders read.
//
// A pack is a data file "NAME.pp" holding its entries' bytes back to back, and an index
// "NAME.tbl" beside it: one LZSS container (instance A) decoded whole at open. Decoded index:
// 256 buckets of 8 bytes (u32 byte offset of the bucket's first entry from the entries' start,
// u32 count; bucket b holds the names whose first byte is b), then 80-byte entries (u32
// reserved, u32 offset in the .pp, u32 size, u32 reserved, 64-byte lower-case name with its
// NUL). A lookup drops the folder of the request, lower-cases A-Z and compares byte for byte.
//
// The open refuses a damaged index (null, nothing left open or allocated): one that cannot be
// read whole, a decoded length below the bucket table, one the container cannot produce or
// that wraps, buckets past the entries, a name without its NUL. An entry whose bytes run past
// the data file is treated as absent when it is looked up.
//
// The open also builds a lookup table: the names hashed into an open-addressed table of entry
// numbers (at most two thirds full), so that a lookup costs a hash and a compare or two instead
// of a scan of its bucket. It holds, for each name, the entry the bucket scan finds first: only
// entries whose name starts with their bucket's byte can be found, and of equal names in a
// bucket the first.
#pragma once

#include <host/win32.h>

#include <cstdint>

struct PackBucket {
  uint32_t offset;  // bytes from the first entry; entry index = offset / 80
  uint32_t count;
};

struct PackEntry {
  uint32_t reserved0;
  uint32_t offset;  // from the start of the data file
  uint32_t size;
  uint32_t reserved1;
  char name[64];  // lower case, NUL-terminated
};
static_assert(sizeof(PackEntry) == 80);

struct PackArchive {
  HANDLE dataFile;  // open for reading (shared) until ClosePackArchive
  PackBucket buckets[256];
  PackEntry* entries;
  uint32_t entryCount;
  uint32_t dataSize;  // the data file's length at open: entries past it are absent
  uint32_t* lookup;    // entry number + 1 per slot, 0 for an empty slot; null with no entries
  uint32_t lookupMask; // slot count - 1 (the count is a power of two)
};

// One of the three slots: closed (0, null, zero path) or open on one archive.
struct PackSlot {
  int32_t open;
  PackArchive* archive;
  char path[256];  // paths of up to 255 bytes; a longer one is refused
};

extern PackSlot MotionArchive;
extern PackSlot ModelArchive;
extern PackSlot TextureArchive;

// Null on failure.
PackArchive* OpenPackArchive(const char* path);
void ClosePackArchive(PackArchive* pack);
// 0 for a null pack or an absent entry.
uint32_t GetPackArchiveEntrySize(PackArchive* pack, const char* name);
// Reads bytes from the entry's start (on into the bytes behind it when asked for more); 1 when
// the entry exists, 0 for a null pack or an absent entry.
int ReadPackArchiveEntry(PackArchive* pack, const char* name, void* buffer, uint32_t bytes);
// The same, for a buffer that need not be cleared first: what the read does not reach (a data
// file cut short since the open) is zero-filled, as a cleared buffer would have it.
int ReadPackArchiveEntryWhole(PackArchive* pack, const char* name, void* buffer, uint32_t bytes);
// Moves the file position by delta from where it stands and reads; the name is not used.
int ReadPackArchiveRelative(PackArchive* pack, const char* name, int32_t delta, void* buffer,
                            uint32_t bytes);
uint32_t PackTell(PackArchive* pack);
uint32_t PackSeek(PackArchive* pack, int32_t position);

// The in-memory part of the open: decodes an index file image (descrambled in place) into the
// pack's buckets, entries and lookup table, checking it as described above. 1 on success; on
// failure 0 and nothing allocated.
int DecodePackIndex(void* indexBytes, uint32_t indexSize, uint32_t dataSize, PackArchive* pack);
// Frees what DecodePackIndex allocated (the entries and the lookup table); the pack is left
// with no entries.
void FreePackIndex(PackArchive* pack);
// The entry for a request (folder dropped, A-Z lower-cased), or null when absent or when its
// bytes run past the data file.
const PackEntry* FindPackEntry(const PackArchive* pack, const char* name);

int OpenMotionArchive(const char* path);
int ReadMotionArchiveEntry(const char* name, void* buffer, uint32_t bytes);
int ReadMotionArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes);
uint32_t GetMotionArchiveEntrySize(const char* name);
void CloseMotionArchive();

int OpenModelArchive(const char* path);
int ReadModelArchiveEntry(const char* name, void* buffer, uint32_t bytes);
int ReadModelArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes);
uint32_t GetModelArchiveEntrySize(const char* name);
void CloseModelArchive();

int OpenTextureArchive(const char* path);
int ReadTextureArchiveEntry(const char* name, void* buffer, uint32_t bytes);
int ReadTextureArchiveEntryWhole(const char* name, void* buffer, uint32_t bytes);
int ReadTextureArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes);
uint32_t GetTextureArchiveEntrySize(const char* name);
void CloseTextureArchive();
