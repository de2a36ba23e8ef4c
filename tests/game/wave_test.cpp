// WAVE images as the demo tool writes them load; truncated or lying ones fail cleanly.
#include "game/wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A mono 16-bit image with `samples` bytes of data and a "fmt " chunk of 16 or 18 bytes.
std::string MakeWave(uint32_t fmt_size, const std::string& samples, uint16_t tag = 1,
                     uint32_t claimed = 0xFFFFFFFF) {
  std::string s = "RIFF";
  Put32(&s, 36 + static_cast<uint32_t>(samples.size()));
  s += "WAVEfmt ";
  Put32(&s, fmt_size);
  Put16(&s, tag);
  Put16(&s, 1);
  Put32(&s, 22050);
  Put32(&s, 44100);
  Put16(&s, 2);
  Put16(&s, 16);
  if (fmt_size == 18) Put16(&s, 0);
  s += "data";
  Put32(&s, claimed == 0xFFFFFFFF ? static_cast<uint32_t>(samples.size()) : claimed);
  return s + samples;
}

bool Parse(const std::string& image, std::string* samples = nullptr) {
  WaveFormatBytes format;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  if (!FindWaveParts(image.data(), static_cast<uint32_t>(image.size()), &format, &data, &bytes))
    return false;
  if (samples != nullptr) samples->assign(reinterpret_cast<const char*>(data), bytes);
  return true;
}

TEST(Wave, BothFormatChunkSizesLoad) {
  for (uint32_t fmt_size : {16u, 18u}) {
    std::string samples;
    ASSERT_TRUE(Parse(MakeWave(fmt_size, "abcdefgh"), &samples)) << fmt_size;
    EXPECT_EQ(samples, "abcdefgh");
  }
}

TEST(Wave, RefusesWhatIsNotAPcmImageInsideItsBytes) {
  struct Case {
    const char* what;
    std::string image;
  };
  const std::string good = MakeWave(18, "abcdefgh");
  const std::vector<Case> cases = {
      {"not PCM", MakeWave(18, "abcd", 3)},
      {"data size past the end", MakeWave(18, "abcd", 1, 5)},
      {"data size near 4 GB", MakeWave(18, "abcd", 1, 0xFFFFFFF0u)},
      {"no WAVE tag", std::string(200, 'x')},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(Parse(c.image)) << c.what;
  // Every truncation of a good image but the whole one fails (the samples are last).
  for (size_t n = 0; n + 8 < good.size(); ++n) EXPECT_FALSE(Parse(good.substr(0, n))) << n;
}

TEST(Wave, SearchWindowsAreLimited) {
  // "WAVE" more than 128 bytes in is not found.
  std::string far = std::string(130, 'x') + MakeWave(16, "ab");
  EXPECT_FALSE(Parse(far));
  std::string near = std::string(100, 'x') + MakeWave(16, "ab");
  EXPECT_TRUE(Parse(near));
}

}  // namespace
