// RIFF reading through mmio on files made here: a good WAVE file read the way the sound loader
// reads it, buffered and unbuffered; every truncation; malformed chunk sizes; short reads.
#include <gtest/gtest.h>
#include <host/mmsystem.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/faults.h"
#include "support/test_support.h"

namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// id, size, payload and the pad byte of an odd size.
std::string Chunk(const std::string& id, const std::string& payload) {
  std::string c = id + Le32(static_cast<uint32_t>(payload.size())) + payload;
  if (payload.size() & 1) c += '\0';
  return c;
}

std::string FormatBlock(uint16_t tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{tag, 1, 22050, 44100, 2, 16, 0};
  return std::string(reinterpret_cast<const char*>(&f), sizeof f);
}

const std::string kSamples = "0123456789abcdefghij";

// A WAVE file with a LIST chunk and an odd-sized chunk before "data" that the walk must skip.
std::string GoodWave() {
  return Chunk("RIFF", "WAVE" + Chunk("fmt ", FormatBlock()) + Chunk("LIST", "INFOodd") +
                           Chunk("junk", "abc") + Chunk("data", kSamples));
}

// The Windows form (Z: is the Linux root) of a Linux path.
std::string OnZ(const std::string& linux_path) {
  std::string p = "Z:" + linux_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Writes a file below the prefix and gives its Windows path, in another case than on disk:
// mmio opens through the kernel's path mapping, which matches names without regard to case.
std::string Write(const std::string& name, const std::string& bytes) {
  std::string path = TestPath("mmio/" + name);
  EXPECT_TRUE(WriteTestFile(path, bytes));
  std::string windows = OnZ(path);
  for (size_t i = windows.size() - name.size(); i < windows.size(); ++i)
    windows[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(windows[i])));
  return windows;
}

// The loader's walk: RIFF "WAVE", "fmt " (18 bytes), ascend, "data"; returns the step that
// failed ("" on success) and the data read.
std::string ReadWave(const std::string& path, int buffer, std::string* data) {
  HMMIO f = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ);
  if (!f) return "open";
  if (buffer >= 0) {
    EXPECT_EQ(mmioSetBuffer(f, nullptr, buffer, 0), 0u);
  }
  std::string failed;
  MMCKINFO riff{}, fmt{}, chunk{};
  WAVEFORMATEX format;
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF) != 0)
    failed = "riff";
  else if (mmioDescend(f, &fmt, &riff, MMIO_FINDCHUNK) != 0)
    failed = "fmt";
  else if (mmioRead(f, reinterpret_cast<HPSTR>(&format), 18) != 18)
    failed = "format";
  else if (mmioAscend(f, &fmt, 0) != 0)
    failed = "ascend";
  else if (mmioDescend(f, &chunk, &riff, MMIO_FINDCHUNK) != 0)
    failed = "data";
  else {
    data->assign(chunk.cksize, '\0');
    if (mmioRead(f, data->data(), static_cast<LONG>(chunk.cksize)) !=
        static_cast<LONG>(chunk.cksize))
      failed = "read";
  }
  EXPECT_EQ(mmioClose(f, 0), 0u);
  return failed;
}

TEST(Mmio, ReadsAGoodWaveBufferedAndUnbuffered) {
  std::string path = Write("good.wav", GoodWave());
  // -1 keeps the open's buffering; 0 is unbuffered; then a small and a large buffer.
  for (int buffer : {-1, 0, 5, 0x80000}) {
    std::string data;
    EXPECT_EQ(ReadWave(path, buffer, &data), "") << buffer;
    EXPECT_EQ(data, kSamples) << buffer;
  }
  HMMIO f = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(f, nullptr);
  MMCKINFO riff{};
  ASSERT_EQ(mmioDescend(f, &riff, nullptr, 0), 0u);  // the chunk at the position
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(riff.dwDataOffset, 8u);
  EXPECT_EQ(mmioSeek(f, 0, SEEK_CUR), 12);
  MMCKINFO list{};
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioDescend(f, &list, &riff, MMIO_FINDLIST), 0u);
  EXPECT_EQ(list.cksize, 7u);
  ASSERT_EQ(mmioAscend(f, &list, 0), 0u);  // past the pad byte
  MMCKINFO next{};
  ASSERT_EQ(mmioDescend(f, &next, &riff, 0), 0u);
  EXPECT_EQ(next.ckid, mmioFOURCC('j', 'u', 'n', 'k'));
  // A chunk not inside the parent is not found, and the position stays.
  MMCKINFO missing{};
  missing.ckid = mmioFOURCC('f', 'm', 't', ' ');
  LONG before = mmioSeek(f, 0, SEEK_CUR);
  EXPECT_EQ(mmioDescend(f, &missing, &riff, MMIO_FINDCHUNK),
            static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  EXPECT_EQ(mmioSeek(f, 0, SEEK_CUR), before);
  EXPECT_EQ(mmioClose(f, 0), 0u);
  EXPECT_NE(mmioClose(f, 0), 0u);
}

TEST(Mmio, EveryTruncationFailsCleanly) {
  std::string good = GoodWave();
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::string path = Write("cut.wav", good.substr(0, cut));
    for (int buffer : {0, 64}) {
      std::string data;
      EXPECT_NE(ReadWave(path, buffer, &data), "") << cut;
    }
  }
}

TEST(Mmio, MalformedChunksAreNotFound) {
  std::string fmt = Chunk("fmt ", FormatBlock());
  std::string data = Chunk("data", kSamples);
  auto riff_sized = [](uint32_t size, const std::string& body) {
    return std::string("RIFF") + Le32(size) + body;
  };
  struct Case {
    const char* what;
    std::string file;
    const char* fails_at;
  } cases[] = {
      {"riff larger than the file", riff_sized(0x7FFFFFFF, "WAVE" + fmt + data), "riff"},
      {"riff size wraps", riff_sized(0xFFFFFFFF, "WAVE" + fmt + data), "riff"},
      {"riff too small for its form", riff_sized(2, "WA"), "riff"},
      {"not riff", "RIFX" + Chunk("WAVE", fmt + data).substr(4), "riff"},
      {"not wave", Chunk("RIFF", "AVI " + fmt + data), "riff"},
      {"no fmt", Chunk("RIFF", "WAVE" + data), "fmt"},
      // A 16-byte "fmt " (no cbSize) is common: the 18-byte read runs into the next header.
      {"16-byte fmt", Chunk("RIFF", "WAVE" + Chunk("fmt ", FormatBlock().substr(0, 16)) + data),
       ""},
      {"fmt cut by the file end", Chunk("RIFF", "WAVE" + Chunk("fmt ", FormatBlock().substr(0, 4))),
       "format"},
      {"no data", Chunk("RIFF", "WAVE" + fmt), "data"},
      {"data past the riff end",
       Chunk("RIFF", "WAVE" + fmt + "data" + Le32(4000) + kSamples) + std::string(4000, 'x'),
       "data"},
      {"data size wraps", Chunk("RIFF", "WAVE" + fmt + "data" + Le32(0xFFFFFFF8u) + kSamples),
       "data"},
      {"fmt past the riff end", riff_sized(29, "WAVE" + fmt + data), "fmt"},
  };
  for (const Case& c : cases) {
    std::string path = Write("bad.wav", c.file);
    std::string got;
    EXPECT_EQ(ReadWave(path, 0, &got), c.fails_at) << c.what;
    EXPECT_EQ(ReadWave(path, 4096, &got), c.fails_at) << c.what;
  }
}

// A walk over thousands of small chunks, of every size from 0 to 6 (the odd ones padded), so
// that headers and a list's type fall at every offset of any read-ahead, and over a file of
// zeros after a damaged header: found or not found as the chunks say, buffered or not.
TEST(Mmio, WalksLongChunkListsAtEveryOffset) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += Chunk(i % 2 ? "junk" : "pad ", std::string(i % 7, 'j'));
  const std::string fmt = Chunk("fmt ", FormatBlock());
  const std::string list = Chunk("LIST", "INFO" + std::string(5, 'i'));
  const std::string listed =
      Write("many.wav", Chunk("RIFF", "WAVE" + fmt + many + list + many + Chunk("data", kSamples)));
  for (int buffer : {-1, 0, 64, 4096}) {
    std::string data;
    EXPECT_EQ(ReadWave(listed, buffer, &data), "") << buffer;
    EXPECT_EQ(data, kSamples) << buffer;
  }
  for (DWORD flags : {static_cast<DWORD>(MMIO_READ), static_cast<DWORD>(MMIO_ALLOCBUF)}) {
    HMMIO f = mmioOpenA(const_cast<char*>(listed.c_str()), nullptr, flags);
    ASSERT_NE(f, nullptr);
    MMCKINFO riff{}, info{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF), 0u);
    info.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioDescend(f, &info, &riff, MMIO_FINDLIST), 0u) << flags;
    EXPECT_EQ(info.dwDataOffset, 12 + fmt.size() + many.size() + 8) << flags;
    EXPECT_EQ(info.cksize, 9u) << flags;
    EXPECT_EQ(mmioSeek(f, 0, SEEK_CUR), static_cast<LONG>(info.dwDataOffset + 4)) << flags;
    EXPECT_EQ(mmioClose(f, 0), 0u);
  }
  std::string zeros = Chunk("RIFF", "WAVE" + fmt + "dat" + std::string(100000, '\0'));
  const std::string damaged = Write("zeros.wav", zeros);
  for (int buffer : {0, 4096}) {
    std::string data;
    EXPECT_EQ(ReadWave(damaged, buffer, &data), "data") << buffer;
  }
}

TEST(Mmio, ReadsAndSeeksReportWhatHappened) {
  std::string path = Write("bytes.bin", "0123456789");
  for (DWORD flags : {static_cast<DWORD>(MMIO_READ), static_cast<DWORD>(MMIO_ALLOCBUF)}) {
    HMMIO f = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, flags);
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    EXPECT_EQ(mmioSeek(f, 6, SEEK_SET), 6);
    EXPECT_EQ(mmioRead(f, buf, 32), 4);  // short at the end, said so
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(mmioRead(f, buf, 32), 0);
    EXPECT_EQ(mmioRead(f, buf, -1), -1);
    EXPECT_EQ(mmioSeek(f, -3, SEEK_END), 7);
    EXPECT_EQ(mmioSeek(f, -1, SEEK_CUR), 6);
    EXPECT_EQ(mmioSeek(f, -7, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek(f, 0, 7), -1);
    EXPECT_EQ(mmioSeek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(mmioRead(f, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    HostFailNextCalls("mmioRead", 1, -1);
    EXPECT_EQ(mmioRead(f, buf, 3), -1);
    EXPECT_EQ(mmioClose(f, 0), 0u);
  }
  EXPECT_EQ(mmioRead(nullptr, nullptr, 0), -1);
}

TEST(Mmio, OpenFailuresAndFourCCs) {
  MMIOINFO info{};
  std::string missing = OnZ(TestPath("mmio/none.wav"));
  EXPECT_EQ(mmioOpenA(const_cast<char*>(missing.c_str()), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_FILENOTFOUND));
  std::string path = Write("w.bin", "x");
  EXPECT_EQ(mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_WRITE), nullptr);
  HostFailNextCalls("mmioOpenA", 1, MMIOERR_OUTOFMEMORY);
  EXPECT_EQ(mmioOpenA(const_cast<char*>(path.c_str()), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_OUTOFMEMORY));

  EXPECT_EQ(mmioStringToFOURCCA("WAVE", 0), mmioFOURCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(mmioStringToFOURCCA("ab", 0), mmioFOURCC('a', 'b', ' ', ' '));
  EXPECT_EQ(mmioStringToFOURCCA("wave", MMIO_TOUPPER), mmioFOURCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(mmioStringToFOURCCA("datalong", 0), mmioFOURCC('d', 'a', 't', 'a'));
}

}  // namespace
