// WAVE files made in the tests, good and damaged, for the sound layer's tests and fuzz target.
#pragma once

#include <cstdint>
#include <string>

struct WaveSpec {
  uint16_t tag = 1;  // WAVE_FORMAT_PCM
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  int32_t block_align = -1;    // -1: channels * bits / 8
  uint32_t format_bytes = 16;  // the "fmt " chunk's size: 16, 18, or a damaged one
  std::string data = std::string(64, '\x11');
  int64_t declared_data = -1;  // the "data" chunk's size field; -1: the real size
  const char* form = "WAVE";
  bool with_data = true;
};

inline void PutU32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutU16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}

// The bytes of a RIFF WAVE file as spec describes it.
inline std::string MakeWave(const WaveSpec& spec) {
  std::string format;
  uint16_t align = spec.block_align < 0 ? static_cast<uint16_t>(spec.channels * spec.bits / 8)
                                        : static_cast<uint16_t>(spec.block_align);
  PutU16(&format, spec.tag);
  PutU16(&format, spec.channels);
  PutU32(&format, spec.rate);
  PutU32(&format, spec.rate * align);
  PutU16(&format, align);
  PutU16(&format, spec.bits);
  PutU16(&format, 0);  // cbSize
  format.resize(spec.format_bytes, '\0');
  std::string body = spec.form;
  body += "fmt ";
  PutU32(&body, spec.format_bytes);
  body += format;
  if (spec.format_bytes % 2) body.push_back('\0');
  if (spec.with_data) {
    body += "data";
    PutU32(&body, spec.declared_data < 0 ? static_cast<uint32_t>(spec.data.size())
                                         : static_cast<uint32_t>(spec.declared_data));
    body += spec.data;
  }
  std::string file = "RIFF";
  PutU32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Sound data whose bytes all differ from their neighbours, so that a misplaced copy shows.
inline std::string Ramp(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return data;
}

// 16-bit stereo frames that count: frame k holds k & 0xFFFF on the left and (k >> 16) + 1 on the
// right, so that a gap, a repeat or a foreign byte anywhere in a long stream shows, and the
// first frame is not silence.
inline std::string CountingFrames(size_t frames) {
  std::string data;
  data.reserve(frames * 4);
  for (size_t k = 0; k < frames; ++k) {
    PutU16(&data, static_cast<uint16_t>(k));
    PutU16(&data, static_cast<uint16_t>((k >> 16) + 1));
  }
  return data;
}

// A chunk appended after the file's last one, the RIFF size grown to take it.
inline std::string WithChunkAfter(std::string file, const char* id, const std::string& bytes) {
  file += id;
  PutU32(&file, static_cast<uint32_t>(bytes.size()));
  file += bytes;
  if (bytes.size() % 2) file.push_back('\0');
  std::string size;
  PutU32(&size, static_cast<uint32_t>(file.size() - 8));
  file.replace(4, 4, size);
  return file;
}
