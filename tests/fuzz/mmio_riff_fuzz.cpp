// A RIFF file from outside: every chunk walk mmio offers must end cleanly on any bytes, and every
// chunk it finds must lie inside its parent and the file.
#include <host/mmsystem.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

// Walks every chunk below parent (null: the file), descending into RIFF and LIST chunks.
void Walk(HMMIO f, const MMCKINFO* parent, int64_t file_size, int depth) {
  for (int n = 0; n < 4096; ++n) {
    MMCKINFO chunk{};
    if (mmioDescend(f, &chunk, parent, 0) != 0) return;
    int64_t end = int64_t{chunk.dwDataOffset} + chunk.cksize;
    if (end > file_size) abort();
    if (parent && end > int64_t{parent->dwDataOffset} + parent->cksize) abort();
    char bytes[64];
    mmioRead(f, bytes, sizeof bytes);
    if ((chunk.ckid == FOURCC_RIFF || chunk.ckid == FOURCC_LIST) && depth < 16) {
      mmioSeek(f, static_cast<LONG>(chunk.dwDataOffset + 4), SEEK_SET);
      if (chunk.cksize >= 4) Walk(f, &chunk, file_size, depth + 1);
    }
    mmioAscend(f, &chunk, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string linux_path = TestPath("fuzz-" + std::to_string(getpid()) + ".riff");
  static const std::string path = [] {
    std::string p = "Z:" + linux_path;  // the Windows form, Z: being the Linux root
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }();
  WriteTestFile(linux_path, std::string(reinterpret_cast<const char*>(data), size));
  for (DWORD flags : {static_cast<DWORD>(MMIO_READ), static_cast<DWORD>(MMIO_ALLOCBUF)}) {
    HMMIO f = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, flags);
    if (!f) continue;
    Walk(f, nullptr, static_cast<int64_t>(size), 0);
    // The sound loader's search: RIFF "WAVE", then "fmt " and "data" inside it.
    mmioSeek(f, 0, SEEK_SET);
    MMCKINFO riff{}, fmt{}, chunk{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF) == 0 &&
        mmioDescend(f, &fmt, &riff, MMIO_FINDCHUNK) == 0) {
      WAVEFORMATEX format;
      mmioRead(f, reinterpret_cast<HPSTR>(&format), sizeof format);
      mmioAscend(f, &fmt, 0);
      if (mmioDescend(f, &chunk, &riff, MMIO_FINDCHUNK) == 0 &&
          int64_t{chunk.dwDataOffset} + chunk.cksize > static_cast<int64_t>(size))
        abort();
    }
    mmioClose(f, 0);
  }
  return 0;
}
