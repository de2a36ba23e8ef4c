/*
 * Writes two pack layouts from named byte entries. The indexed layout puts every entry's bytes
 * back to back in one data file and describes them in a separate LZSS-compressed table file: 256
 * eight-byte buckets keyed by the first byte of a name, then 80-byte entries, then 32 bytes of
 * zero padding. The inline layout is one file holding a count, the names, the sizes and the bytes,
 * with names and bytes negated byte by byte. The Build functions make the images in memory, and
 * the Write functions save them only when the build succeeds.
 */
#include "tools/packwriter/pack_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "engine/io/lzss.h"

namespace {

// 256 buckets of 8 bytes each: a u32 offset to the bucket's first entry, counted from the end of
// the bucket area, then a u32 entry count.
constexpr size_t kBucketBytes = 2048;
// Entry layout: bytes 4..7 hold the data offset, 8..11 the size, and 16 onward the NUL-padded
// name; all other bytes stay zero.
constexpr size_t kEntryBytes = 80;
constexpr size_t kIndexNameBytes = 64;
constexpr size_t kIndexPadding = 32;
constexpr size_t kInlineNameBytes = 32;

void PutU32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<char>(v >> (8 * i));
}

void AppendU32(std::string* out, uint32_t v) {
  out->resize(out->size() + 4);
  PutU32(out, out->size() - 4, v);
}

// Two's-complement negation, so 'a' (0x61) becomes 0x9F and a NUL pad stays 0. Applying it twice
// gives back the original byte.
char Negated(char c) {
  return static_cast<char>(-static_cast<unsigned char>(c));
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool BuildIndexedPack(const std::vector<PackWriterEntry>& entries, std::string* data,
                      std::string* index, std::string* error) {
  for (const PackWriterEntry& e : entries) {
    const bool upper =
        std::any_of(e.name.begin(), e.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    // Names of 64 bytes or more are rejected so that at least one NUL always follows the name in
    // its 64-byte field.
    if (e.name.empty() || e.name.size() >= kIndexNameBytes || upper ||
        e.name.find('\0') != std::string::npos) {
      if (error) *error = "bad entry name \"" + e.name + "\" (lower case, 1 to 63 bytes)";
      return false;
    }
  }
  // Each bucket's entries lie together: order by first byte, keeping the given order within one.
  std::vector<const PackWriterEntry*> order;
  for (const PackWriterEntry& e : entries) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return static_cast<unsigned char>(a->name[0]) < static_cast<unsigned char>(b->name[0]);
  });

  std::string plain(kBucketBytes + kEntryBytes * order.size() + kIndexPadding, '\0');
  data->clear();
  for (size_t i = 0; i < order.size(); i++) {
    const PackWriterEntry& e = *order[i];
    // The check runs before appending, so every stored offset and size fits in 32 bits.
    if (data->size() + e.bytes.size() > UINT32_MAX) {
      if (error) *error = "pack of 4 GB or more";
      return false;
    }
    const size_t at = kBucketBytes + kEntryBytes * i;
    PutU32(&plain, at + 4, static_cast<uint32_t>(data->size()));
    PutU32(&plain, at + 8, static_cast<uint32_t>(e.bytes.size()));
    std::memcpy(&plain[at + 16], e.name.data(), e.name.size());
    data->append(e.bytes);
    const unsigned b = static_cast<unsigned char>(e.name[0]);
    // For example, "m01.bmp" starts with 0x6D (109), so its bucket sits at byte 872 of the index.
    const size_t bucket = 8 * b;
    uint32_t count = 0;
    std::memcpy(&count, &plain[bucket + 4], 4);  // the host is little-endian like the format
    // Only a bucket's first entry sets its offset. The sort placed the bucket's later entries
    // right after it, so the offset plus the count spans the whole bucket.
    if (count == 0) PutU32(&plain, bucket, static_cast<uint32_t>(kEntryBytes * i));
    PutU32(&plain, bucket + 4, count + 1);
  }

  // The buffer is sized for the worst case so compression cannot run out of room. A result shorter
  // than 4 bytes counts as failure.
  index->assign(LzssWorstCaseSize(static_cast<int32_t>(plain.size())), '\0');
  const int32_t length = CompressLzss(plain.data(), static_cast<int32_t>(plain.size()),
                                      index->data(), static_cast<int32_t>(index->size()));
  if (length < 4) {
    if (error) *error = "index compression failed";
    return false;
  }
  index->resize(length);
  return true;
}

bool WriteIndexedPack(const std::string& ppPath, const std::vector<PackWriterEntry>& entries,
                      std::string* error) {
  std::string data, index;
  if (!BuildIndexedPack(entries, &data, &index, error)) return false;
  const size_t slash = ppPath.find_last_of('/');
  const size_t dot = ppPath.find_last_of('.');
  // The extension is cut only when the last dot comes after the last '/': "out/a.pp" gives
  // "out/a.tbl", and "v.1/a" gives "v.1/a.tbl".
  const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                               ? ppPath.substr(0, dot)
                               : ppPath;
  // The data file is written first; if that write fails, the table file is not written.
  return WriteFile(ppPath, data, error) && WriteFile(stem + ".tbl", index, error);
}

bool BuildInlinePack(const std::vector<PackWriterEntry>& entries, std::string* pack,
                     std::string* error) {
  pack->clear();
  // The header is the entry count followed by a zero word.
  AppendU32(pack, static_cast<uint32_t>(entries.size()));
  AppendU32(pack, 0);
  for (const PackWriterEntry& e : entries) {
    if (e.name.empty() || e.name.size() >= kInlineNameBytes ||
        e.name.find('\0') != std::string::npos) {
      if (error) *error = "bad entry name \"" + e.name + "\" (1 to 31 bytes)";
      return false;
    }
    std::string name(kInlineNameBytes, '\0');
    std::transform(e.name.begin(), e.name.end(), name.begin(), Negated);
    pack->append(name);
  }
  // The sizes follow all the names, in the same order. No offsets are stored, so an entry starts
  // at the end of the size table plus the sizes of the entries before it.
  for (const PackWriterEntry& e : entries) AppendU32(pack, static_cast<uint32_t>(e.bytes.size()));
  for (const PackWriterEntry& e : entries) {
    const size_t at = pack->size();
    pack->append(e.bytes);
    // Only the bytes just appended are negated; earlier entries are left as they are.
    std::transform(pack->begin() + at, pack->end(), pack->begin() + at, Negated);
  }
  return true;
}

bool WriteInlinePack(const std::string& path, const std::vector<PackWriterEntry>& entries,
                     std::string* error) {
  std::string pack;
  return BuildInlinePack(entries, &pack, error) && WriteFile(path, pack, error);
}
