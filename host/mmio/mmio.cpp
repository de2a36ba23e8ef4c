// RIFF file reading (mmio): open, buffered or unbuffered reads, seeks, and the chunk walk.
// Chunk arithmetic is in 64 bits, so no size in a hostile file can wrap an offset; a chunk whose
// data would run past its parent or the end of the file is not found.
#include <fcntl.h>
#include <host/mmsystem.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/faults.h"
#include "kernel/objects.h"

namespace {

// ---- The file underneath -----------------------------------------------------------------------
// Opened through the kernel's CreateFileA, so paths are Windows paths over the prefix's drives.

HANDLE OpenFileForReading(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int64_t FileSize(HANDLE file) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int64_t>((uint64_t{high} << 32) | low);
}

// Bytes read at offset (fewer at the end), or -1.
int64_t ReadFileAt(HANDLE file, int64_t offset, void* into, int64_t bytes) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  int64_t done = 0;
  while (done < bytes) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(bytes - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(file, static_cast<uint8_t*>(into) + done, want, &got, nullptr))
      return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// ---- Open files --------------------------------------------------------------------------------

struct MmioFile {
  HANDLE file = nullptr;
  int64_t size = 0;             // bytes in the file at open
  int64_t position = 0;         // the logical read position
  std::vector<uint8_t> buffer;  // read-ahead; empty = unbuffered
  int64_t buffer_start = 0;     // file offset of buffer[0]
  int64_t buffer_fill = 0;      // valid bytes in buffer

  ~MmioFile() {
    if (file) CloseHandle(file);
  }
};

std::mutex g_mutex;
std::map<uintptr_t, std::shared_ptr<MmioFile>> g_files;

std::shared_ptr<MmioFile> Find(HMMIO handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(HandleValue(handle));
  return it == g_files.end() ? nullptr : it->second;
}

// Reads up to bytes at the position through the buffer; bytes read or -1.
int64_t Read(MmioFile* f, void* into, int64_t bytes) {
  uint8_t* out = static_cast<uint8_t*>(into);
  int64_t done = 0;
  const int64_t capacity = static_cast<int64_t>(f->buffer.size());
  while (done < bytes) {
    int64_t pos = f->position;
    if (pos >= f->buffer_start && pos < f->buffer_start + f->buffer_fill) {
      int64_t n = std::min(bytes - done, f->buffer_start + f->buffer_fill - pos);
      std::memcpy(out + done, f->buffer.data() + (pos - f->buffer_start), static_cast<size_t>(n));
      done += n;
      f->position += n;
      continue;
    }
    if (capacity > 0 && bytes - done < capacity) {
      int64_t n = ReadFileAt(f->file, pos, f->buffer.data(), capacity);
      if (n < 0) return done > 0 ? done : -1;
      f->buffer_start = pos;
      f->buffer_fill = n;
      if (n == 0) break;
      continue;
    }
    int64_t n = ReadFileAt(f->file, pos, out + done, bytes - done);
    if (n < 0) return done > 0 ? done : -1;
    done += n;
    f->position += n;
    break;
  }
  return done;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadExactlyAt(MmioFile* f, int64_t offset, uint8_t* into, int64_t bytes) {
  f->position = offset;
  return Read(f, into, bytes) == bytes;
}

// The chunk walk's own read-ahead on an unbuffered file. A walk reads 8 bytes a chunk, and each
// read of the file underneath is a seek and a read: a damaged size in a file of zeros walks half
// a megabyte 8 bytes at a time, 130,000 system calls. Its bytes serve only the walk's own looks
// at headers, which end with the position set, so what the caller reads is read as before.
struct WalkWindow {
  uint8_t bytes[4096];
  int64_t start = 0;  // file offset of bytes[0]
  int64_t fill = 0;   // valid bytes
};

// ReadExactlyAt for the walk: through the file's own buffer when it has one, else the window.
bool WalkReadAt(MmioFile* f, WalkWindow* w, int64_t offset, uint8_t* into, int64_t bytes) {
  if (!f->buffer.empty()) return ReadExactlyAt(f, offset, into, bytes);
  if (offset < w->start || offset + bytes > w->start + w->fill) {
    const int64_t n = ReadFileAt(f->file, offset, w->bytes, sizeof w->bytes);
    w->start = offset;
    w->fill = n < 0 ? 0 : n;
    if (w->fill < bytes) return false;
  }
  std::memcpy(into, w->bytes + (offset - w->start), static_cast<size_t>(bytes));
  return true;
}

}  // namespace

HMMIO WINAPI mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags) {
  auto fail = [info](UINT error) {
    if (info) info->wErrorRet = error;
    return static_cast<HMMIO>(nullptr);
  };
  int64_t injected;
  if (HostShouldFail("mmioOpenA", &injected)) return fail(static_cast<UINT>(injected));
  // Only reading files from disk is offered: no writing, creating, or memory and custom I/O.
  if (!path || (flags & ~static_cast<DWORD>(MMIO_ALLOCBUF)) != MMIO_READ)
    return fail(MMIOERR_CANNOTOPEN);
  if (info && (info->pIOProc || info->fccIOProc || info->pchBuffer))
    return fail(MMIOERR_CANNOTOPEN);
  HANDLE opened = OpenFileForReading(path);
  if (opened == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return fail(missing ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
  }
  auto file = std::make_shared<MmioFile>();
  file->file = opened;
  file->size = FileSize(opened);
  if (file->size < 0) return fail(MMIOERR_CANNOTREAD);
  if (flags & MMIO_ALLOCBUF) {
    LONG size = info && info->cchBuffer > 0 ? info->cchBuffer : MMIO_DEFAULTBUFFER;
    file->buffer.resize(static_cast<size_t>(size));
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  uintptr_t handle = HostNewHandleValue();
  g_files[handle] = std::move(file);
  if (info) info->wErrorRet = 0;
  return HandleFromValue<HMMIO>(handle);
}

MMRESULT WINAPI mmioClose(HMMIO file, UINT) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files.erase(HandleValue(file)) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

LONG WINAPI mmioRead(HMMIO handle, HPSTR buffer, LONG bytes) {
  std::shared_ptr<MmioFile> f = Find(handle);
  if (!f || bytes < 0 || (!buffer && bytes > 0)) return -1;
  int64_t injected;
  if (HostShouldFail("mmioRead", &injected)) return static_cast<LONG>(injected);
  return static_cast<LONG>(Read(f.get(), buffer, bytes));
}

LONG WINAPI mmioSeek(HMMIO handle, LONG offset, int origin) {
  std::shared_ptr<MmioFile> f = Find(handle);
  if (!f) return -1;
  int64_t base;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = f->position;
      break;
    case SEEK_END:
      base = f->size;
      break;
    default:
      return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > LONG_MAX) return -1;
  f->position = target;
  return static_cast<LONG>(target);
}

MMRESULT WINAPI mmioSetBuffer(HMMIO handle, LPSTR buffer, LONG size, UINT) {
  std::shared_ptr<MmioFile> f = Find(handle);
  if (!f) return MMSYSERR_INVALHANDLE;
  // A caller's own buffer is not offered; mmio allocates its own.
  if (buffer || size < 0) return MMSYSERR_INVALPARAM;
  f->buffer.assign(static_cast<size_t>(size), 0);
  f->buffer.shrink_to_fit();
  f->buffer_start = 0;
  f->buffer_fill = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioDescend(HMMIO handle, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags) {
  std::shared_ptr<MmioFile> f = Find(handle);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!chunk) return MMSYSERR_INVALPARAM;
  const int64_t start = f->position;
  int64_t limit = f->size;
  if (parent) limit = std::min<int64_t>(limit, int64_t{parent->dwDataOffset} + parent->cksize);
  const FOURCC wanted_id = chunk->ckid, wanted_type = chunk->fccType;

  WalkWindow window;
  int64_t pos = start;
  while (pos + 8 <= limit) {
    uint8_t header[8];
    if (!WalkReadAt(f.get(), &window, pos, header, 8)) break;
    FOURCC id = Le32(header);
    uint32_t size = Le32(header + 4);
    int64_t data = pos + 8;
    int64_t end = data + size;
    if (end > limit || data > UINT32_MAX) break;  // runs past its parent or the file
    bool list = id == FOURCC_RIFF || id == FOURCC_LIST;
    FOURCC type = 0;
    if (list && size >= 4) {
      uint8_t t[4];
      if (!WalkReadAt(f.get(), &window, data, t, 4)) break;
      type = Le32(t);
    }
    bool match;
    if (flags & MMIO_FINDCHUNK)
      match = id == wanted_id;
    else if (flags & MMIO_FINDRIFF)
      match = id == FOURCC_RIFF && size >= 4 && type == wanted_type;
    else if (flags & MMIO_FINDLIST)
      match = id == FOURCC_LIST && size >= 4 && type == wanted_type;
    else
      match = true;  // the chunk at the position
    if (match) {
      chunk->ckid = id;
      chunk->cksize = size;
      chunk->fccType = type;
      chunk->dwDataOffset = static_cast<DWORD>(data);
      chunk->dwFlags = 0;
      f->position = data + (list && size >= 4 ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    if (!(flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST))) break;
    pos = end + (size & 1);  // odd-sized chunks are followed by a pad byte
  }
  f->position = start;
  return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT WINAPI mmioAscend(HMMIO handle, LPMMCKINFO chunk, UINT) {
  std::shared_ptr<MmioFile> f = Find(handle);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!chunk) return MMSYSERR_INVALPARAM;
  f->position = int64_t{chunk->dwDataOffset} + chunk->cksize + (chunk->cksize & 1);
  return MMSYSERR_NOERROR;
}

FOURCC WINAPI mmioStringToFOURCCA(LPCSTR text, UINT flags) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text && text[i]; ++i) {
    c[i] = text[i];
    if (flags & MMIO_TOUPPER) c[i] = static_cast<char>(std::toupper(static_cast<uint8_t>(c[i])));
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}
