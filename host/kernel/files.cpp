// Files: CreateFileA and the calls on its handles, with the sharing mode kept per open so that
// an open the earlier ones do not share is refused, as on the platform.
#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "core/faults.h"
#include "kernel/paths.h"

namespace {

struct OpenFile;

// Every live open, for the sharing check.
std::mutex g_opens_mutex;
std::vector<OpenFile*>* g_opens = new std::vector<OpenFile*>;

struct OpenFile : KernelObject {
  int fd = -1;
  DWORD access = 0;
  DWORD share = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  ~OpenFile() override {
    {
      std::lock_guard<std::mutex> lock(g_opens_mutex);
      for (size_t i = 0; i < g_opens->size(); ++i)
        if ((*g_opens)[i] == this) {
          g_opens->erase(g_opens->begin() + static_cast<ptrdiff_t>(i));
          break;
        }
    }
    if (fd >= 0) close(fd);
  }
};

bool Conflicts(const OpenFile& a, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(a.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(a.share & FILE_SHARE_WRITE)) return true;
  if ((a.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((a.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

bool FileIsOpenWithoutDeleteSharing(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(g_opens_mutex);
  for (OpenFile* open : *g_opens)
    if (open->dev == dev && open->ino == ino && !(open->share & FILE_SHARE_DELETE)) return true;
  return false;
}

FILETIME FileTimeOf(int64_t seconds, int64_t nanoseconds) {
  uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL +
                   static_cast<uint64_t>(nanoseconds / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

namespace {

// CreateFileA's work. follow_links false refuses a symbolic link as the file itself, so that a
// link planted where a program creates a file of a fixed name cannot send its bytes elsewhere.
HANDLE OpenPath(LPCSTR path, DWORD access, DWORD share_mode, DWORD disposition, DWORD flags,
                bool follow_links) {
  int64_t injected = 0;
  if (HostShouldFail("CreateFileA", &injected)) {
    SetLastError(static_cast<DWORD>(injected));
    return INVALID_HANDLE_VALUE;
  }
  ResolvedPath resolved;
  DWORD error = 0;
  if (!ResolveSjisPath(path, &resolved, &error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  mode |= O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  bool may_create = disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
                    disposition == OPEN_ALWAYS;
  mode_t permissions = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = true;
  int fd = -1;
  // A file that may be opened as it is is tried first when the path found it: an append opens
  // an existing file, and the exclusive create would only fail first.
  if (may_create && disposition != CREATE_NEW && resolved.exists) {
    fd = open(resolved.host_path.c_str(), mode);
    if (fd < 0 && errno != ENOENT) {
      SetLastError(ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  if (fd < 0 && may_create) {
    fd = open(resolved.host_path.c_str(), mode | O_CREAT | O_EXCL, permissions);
    if (fd >= 0) existed = false;
    else if (errno != EEXIST || disposition == CREATE_NEW) {
      SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  if (fd < 0) fd = open(resolved.host_path.c_str(), mode);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);  // a folder opens only as a folder, which is not offered
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<OpenFile>();
  file->access = access & (GENERIC_READ | GENERIC_WRITE);
  file->share = share_mode;
  file->dev = st.st_dev;
  file->ino = st.st_ino;
  {
    std::lock_guard<std::mutex> lock(g_opens_mutex);
    for (OpenFile* other : *g_opens)
      if (other->dev == st.st_dev && other->ino == st.st_ino &&
          Conflicts(*other, file->access, share_mode)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    file->fd = fd;
    g_opens->push_back(file.get());
  }
  // Truncation waits for the sharing check: a refused open must not empty another's file.
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
      ftruncate(fd, 0) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return KernelInsert(std::move(file));
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD flags, HANDLE) {
  return OpenPath(path, access, share_mode, disposition, flags, true);
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD bytes_read,
                     LPOVERLAPPED overlapped) {
  if (bytes_read) *bytes_read = 0;
  auto file = KernelGet<OpenFile>(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && bytes)) return Fail(ERROR_INVALID_PARAMETER);
  if (!(file->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  DWORD done = 0;
  while (done < bytes) {
    ssize_t n = read(file->fd, static_cast<char*>(buffer) + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (bytes_read) *bytes_read = done;
      return Fail(ErrorFromErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytes_read) *bytes_read = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD bytes_written,
                      LPOVERLAPPED overlapped) {
  if (bytes_written) *bytes_written = 0;
  auto file = KernelGet<OpenFile>(handle);
  if (!file) return FALSE;
  int64_t injected = 0;
  if (HostShouldFail("WriteFile", &injected)) return Fail(static_cast<DWORD>(injected));
  if (overlapped || (!buffer && bytes)) return Fail(ERROR_INVALID_PARAMETER);
  if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // A test's full disk: only the bytes that still fit go out, then the call fails.
  uint64_t room = bytes;
  int64_t full = 0;
  const bool fits = HostWriteLimit(bytes, &room, &full);
  const DWORD limit = static_cast<DWORD>(room);
  DWORD done = 0;
  while (done < limit) {
    ssize_t n = write(file->fd, static_cast<const char*>(buffer) + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (bytes_written) *bytes_written = done;
      return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
    }
    done += static_cast<DWORD>(n);
  }
  if (bytes_written) *bytes_written = done;
  if (!fits) return Fail(static_cast<DWORD>(full));
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, LPLONG distance_high, DWORD method) {
  auto file = KernelGet<OpenFile>(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Without a high word the distance is a signed 32-bit value; with one, the two make 64 bits.
  int64_t delta = distance_high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(
                                                           *distance_high))
                                                       << 32) |
                                                      static_cast<uint32_t>(distance))
                                : distance;
  int64_t base = 0;
  if (method == FILE_CURRENT) base = lseek(file->fd, 0, SEEK_CUR);
  else if (method == FILE_END) base = lseek(file->fd, 0, SEEK_END);
  else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0 || delta < -base) {
    SetLastError(base < 0 ? ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // A move by nothing from the current position or the end is already there.
  int64_t position = method != FILE_BEGIN && delta == 0 ? base : lseek(file->fd, base + delta, SEEK_SET);
  if (position < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);  // tells a real 0xFFFFFFFF position from a failure
  return static_cast<DWORD>(position);
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD size_high) {
  auto file = KernelGet<OpenFile>(handle);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(file->fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

// Its callers write files of fixed names in the temporary folder: a link there is refused.
HFILE WINAPI _lcreat(LPCSTR path, int attributes) {
  HANDLE file = OpenPath(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         CREATE_ALWAYS,
                         (attributes & 1) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, false);
  if (file == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  return static_cast<HFILE>(HandleValue(file));
}

UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes) {
  DWORD written = 0;
  if (file < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<UINT>(HFILE_ERROR);
  }
  if (!WriteFile(HandleFromValue<HANDLE>(static_cast<uintptr_t>(file)), buffer, bytes, &written,
                 nullptr))
    return static_cast<UINT>(HFILE_ERROR);
  return written;
}

HFILE WINAPI _lclose(HFILE file) {
  if (file < 0 || !KernelRemove<OpenFile>(HandleFromValue<HANDLE>(static_cast<uintptr_t>(file))))
    return HFILE_ERROR;
  return 0;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  return KernelRemoveIf(handle,
                        [](const KernelObject& object) { return object.ClosedByCloseHandle(); });
}
