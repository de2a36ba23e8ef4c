// Writers for the engine's two pack formats. The engine reads them (engine/io/pack_archive.h,
// engine/io/inline_pack.h); these build them, in memory or as files on the Linux side.
//
// Pack with an index file: "NAME.pp" holds the entries' bytes back to back, "NAME.tbl" beside it
// is one LZSS container (instance A) whose unpacked bytes are
//   0     256 buckets of 8 bytes: u32 byte offset of the bucket's first entry from the start of
//         the entry records (a multiple of 80), u32 entry count; bucket b holds the names whose
//         first byte is b, next to each other
//   2048  N entries of 80 bytes: u32 reserved (0), u32 offset in the .pp, u32 size, u32 reserved
//         (0), 64 bytes of lower-case name with its NUL
//   then 32 zero bytes of padding, counted in the recorded length: the codec loses the last
//         input byte and the final token, up to 19 bytes, and (length - 2048) / 80 still gives N
// Lookups lower-case the request and compare case-sensitively, so stored names must be lower
// case; the writer refuses others.
//
// Inline-index pack: u32 count N, u32 reserved (0), N names of 32 bytes (NUL-terminated within
// them, at most 31 bytes of name), N u32 sizes, then the entries' bytes; names and entry bytes are
// stored negated (each byte b as (256 - b) & 0xFF), the count and sizes plain.
#pragma once

#include <string>
#include <vector>

struct PackWriterEntry {
  std::string name;   // file name with extension, no folder
  std::string bytes;  // the entry's plain bytes
};

// Builds the .pp and .tbl bytes of a pack with an index file. False, with a reason in error,
// for a name that is empty, 64 bytes or longer, or has an upper-case letter, or for a pack of
// 4 GB or more.
bool BuildIndexedPack(const std::vector<PackWriterEntry>& entries, std::string* data,
                      std::string* index, std::string* error);

// Writes ppPath and the .tbl beside it (ppPath with its extension replaced by .tbl).
bool WriteIndexedPack(const std::string& ppPath, const std::vector<PackWriterEntry>& entries,
                      std::string* error);

// Builds an inline-index pack. False for a name that is empty or longer than 31 bytes.
bool BuildInlinePack(const std::vector<PackWriterEntry>& entries, std::string* pack,
                     std::string* error);

bool WriteInlinePack(const std::string& path, const std::vector<PackWriterEntry>& entries,
                     std::string* error);
