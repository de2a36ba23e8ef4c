#include "text/sjis.h"

#include <iconv.h>

#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kUnknown = 0;            // not asked yet
constexpr uint32_t kInvalid = 0xFFFFFFFFu;  // iconv refused it

// Code points of every one- and two-byte code, filled in as codes are first met: one iconv
// call per distinct character in the life of the process.
struct DecodeTable {
  std::mutex mutex;
  std::vector<uint32_t> single = std::vector<uint32_t>(256, kUnknown);
  std::vector<uint32_t> pairs = std::vector<uint32_t>(65536, kUnknown);
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
};

DecodeTable& Table() {
  static DecodeTable* table = new DecodeTable;
  return *table;
}

// One code through iconv ("CP932", never "SHIFT_JIS", which turns 0x5C into a yen sign).
uint32_t Convert(DecodeTable& t, const uint8_t* bytes, size_t count) {
  if (t.converter == reinterpret_cast<iconv_t>(-1)) {
    t.converter = iconv_open("UTF-32LE", "CP932");
    if (t.converter == reinterpret_cast<iconv_t>(-1)) return kInvalid;
  }
  iconv(t.converter, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), count > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char out[8];
  char* in_p = in;
  char* out_p = out;
  size_t in_left = count, out_left = sizeof(out);
  if (iconv(t.converter, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) ||
      in_left != 0 || sizeof(out) - out_left != 4)
    return kInvalid;
  const uint8_t* u = reinterpret_cast<const uint8_t*>(out);
  return static_cast<uint32_t>(u[0] | (u[1] << 8) | (u[2] << 16)) | (uint32_t{u[3]} << 24);
}

}  // namespace

uint32_t DecodeSjisCharacter(const uint8_t* text, size_t length, int* used) {
  DecodeTable& t = Table();
  uint8_t lead = text[0];
  if (IsSjisLeadByte(lead)) {
    if (length < 2 || !IsSjisTrailByte(text[1])) {
      *used = 1;
      return kDefaultCharacter;
    }
    *used = 2;
    size_t code = (size_t{lead} << 8) | text[1];
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.pairs[code] == kUnknown) t.pairs[code] = Convert(t, text, 2);
    return t.pairs[code] == kInvalid ? kDefaultCharacter : t.pairs[code];
  }
  *used = 1;
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.single[lead] == kUnknown) t.single[lead] = Convert(t, text, 1);
  return t.single[lead] == kInvalid ? kDefaultCharacter : t.single[lead];
}
