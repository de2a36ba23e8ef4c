// A video file opened for the "AVIVideo" device: frame-accurate decoding of its video stream to
// 32-bit pixels, and its first audio stream decoded whole to 16-bit PCM. Built on libavformat,
// libavcodec and libswscale. Not thread-safe: one caller at a time per media.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AviMedia;

struct AviAudio {
  std::vector<int16_t> samples;  // interleaved
  int channels = 0;              // 1 or 2 (more are folded to the first two)
  int rate = 0;                  // frames per second
};

// Opens the file (a Linux path); null when it is missing or holds no decodable video stream.
AviMedia* AviMediaOpen(const std::string& path);
void AviMediaClose(AviMedia* media);

uint32_t AviMediaFrameCount(const AviMedia* media);
double AviMediaFramesPerSecond(const AviMedia* media);
int AviMediaWidth(const AviMedia* media);
int AviMediaHeight(const AviMedia* media);

// Decodes frame index (0-based) into width x height pixels 0x00RRGGBB, row by row. false when
// the frame cannot be decoded (past the end, damaged data).
bool AviMediaDecodeFrame(AviMedia* media, uint32_t index, std::vector<uint32_t>* pixels);

// The first audio stream; false when there is none or it cannot be decoded.
bool AviMediaDecodeAudio(const std::string& path, AviAudio* audio);
