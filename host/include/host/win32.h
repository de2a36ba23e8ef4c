// The Win32 interface of the host: base types and handles, result codes, kernel (memory, files,
// processes, threads, time), registry, version and the C runtime where Windows differs. The
// window, message and input part is in <host/winuser.h>, included at the end.
//
// Types are those of the x86-64 build: DWORD and UINT are 32-bit unsigned, LONG, BOOL and HRESULT
// 32-bit signed, WPARAM, LPARAM and LRESULT pointer-sized. Handles are small integers carried in
// pointer-typed values (never addresses, never reused while the process lives), except HGLOBAL,
// which is the block's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

// ---- Base types -------------------------------------------------------------------------------

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char16_t WCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

// Handles: distinct pointer types whose values are small integers handed out by the host.
#define KOVA_DECLARE_HANDLE(name) \
  struct name##__;                \
  typedef struct name##__* name
typedef void* HANDLE;
KOVA_DECLARE_HANDLE(HWND);
KOVA_DECLARE_HANDLE(HINSTANCE);
KOVA_DECLARE_HANDLE(HKEY);
KOVA_DECLARE_HANDLE(HDC);
KOVA_DECLARE_HANDLE(HFONT);
KOVA_DECLARE_HANDLE(HBRUSH);
KOVA_DECLARE_HANDLE(HPEN);
KOVA_DECLARE_HANDLE(HBITMAP);
KOVA_DECLARE_HANDLE(HPALETTE);
KOVA_DECLARE_HANDLE(HICON);
KOVA_DECLARE_HANDLE(HCURSOR);
KOVA_DECLARE_HANDLE(HMENU);
KOVA_DECLARE_HANDLE(HRGN);
KOVA_DECLARE_HANDLE(HIMC);
typedef void* HGDIOBJ;
typedef HINSTANCE HMODULE;
typedef void* HGLOBAL;  // a fixed global block: the handle is the block's address
typedef HANDLE HLOCAL;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The integer behind a handle, and a handle from an integer.
inline uintptr_t HandleValue(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
template <typename H>
inline H HandleFromValue(uintptr_t value) {
  return reinterpret_cast<H>(value);
}

struct RECT {
  LONG left;
  LONG top;
  LONG right;   // exclusive
  LONG bottom;  // exclusive
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

struct SIZE {
  LONG cx;
  LONG cy;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef GUID* LPGUID;
inline bool operator==(const GUID& a, const GUID& b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof(GUID); ++i)
    if (x[i] != y[i]) return false;
  return true;
}
static_assert(sizeof(GUID) == 16);

// The root of every interface the host hands out (DirectDraw, Direct3D, DirectSound, ...):
// reference counting and the one interface query the callers use. No COM machinery beyond it.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release, never delete
};
typedef IUnknown* LPUNKNOWN;

// ---- Result codes -----------------------------------------------------------------------------

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | \
                       static_cast<uint32_t>(code))

// Win32 error codes: GetLastError values and the results of the registry calls.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_DIRECTORY 267L
#define ERROR_NO_MORE_ITEMS 259L

// ---- Memory -----------------------------------------------------------------------------------

// The calling thread's last error code.
DWORD WINAPI GetLastError();
// Debug text for a debugger; the host writes it to the error stream as one line.
void WINAPI OutputDebugStringA(LPCSTR text);
void WINAPI SetLastError(DWORD error);

#define HEAP_ZERO_MEMORY 0x00000008u

// Private heaps. Every block is a separate allocation with its size recorded, so that a memory
// checker sees an access past the requested size; a 0-byte request still gives a distinct
// non-null block. Failures give null (never an abort) with the last error set.
HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Grows or shrinks a block (it may move); HEAP_ZERO_MEMORY zero-fills the growth.
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// Exactly the size last requested for the block; (SIZE_T)-1 for a block not of this heap.
SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Global blocks are always fixed: the handle is the block's address.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// With GMEM_MOVEABLE the block may move; GMEM_ZEROINIT zero-fills the growth. Without it a
// block can only shrink in place.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
SIZE_T WINAPI GlobalSize(HGLOBAL block);
// Null on success, the block itself on failure.
HGLOBAL WINAPI GlobalFree(HGLOBAL block);
LPVOID WINAPI GlobalLock(HGLOBAL block);
BOOL WINAPI GlobalUnlock(HGLOBAL block);

// ---- Files and folders ------------------------------------------------------------------------
//
// Paths are Shift-JIS (code page 932) Windows paths: "X:\a\b.ext" on a drive of the prefix
// (drives c to y under $KOVA_PREFIX/drives/, Z: the Linux root), or relative to the current
// directory. Each component is matched without regard to case when the exact name is missing.
// A name that has no mapping to the file system fails with ERROR_INVALID_NAME.

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Asynchronous I/O is not offered: every call that takes one refuses a non-null record.
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;  // 100 ns intervals since 1601-01-01 UTC
};
typedef FILETIME* LPFILETIME;

#define MAX_PATH 260

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;
static_assert(sizeof(ULARGE_INTEGER) == 8);

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// A failed open gives INVALID_HANDLE_VALUE. The sharing mode is kept: an open whose access a
// file's earlier open does not share (or whose sharing refuses that open's access) fails with
// ERROR_SHARING_VIOLATION. OPEN_ALWAYS and CREATE_ALWAYS on an existing file set
// ERROR_ALREADY_EXISTS.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share_mode,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                          HANDLE template_file);
// Reads up to bytes; a read at or past the end succeeds with fewer bytes (0 at the end).
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytes_read,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytes_written,
                      LPOVERLAPPED overlapped);
// The new position's low word; INVALID_SET_FILE_POINTER on failure (ERROR_NEGATIVE_SEEK for a
// position before the start). Moving past the end is allowed; a write there extends the file.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LPLONG distance_high, DWORD method);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high);
// Files, threads and every other kernel handle but searches (FindClose) and heaps.
BOOL WINAPI CloseHandle(HANDLE object);

// The 16-bit era's file calls: a file handle as an int, HFILE_ERROR on failure.
typedef int HFILE;
#define HFILE_ERROR (-1)
// Creates or empties a file; a symbolic link in its place is refused (HFILE_ERROR).
HFILE WINAPI _lcreat(LPCSTR path, int attributes);
UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes);
HFILE WINAPI _lclose(HFILE file);

// These give the length without the terminator, or when the buffer is too small the size it
// needs with the terminator (and write nothing).
DWORD WINAPI GetTempPathA(DWORD buffer_size, LPSTR buffer);  // ends in a backslash
DWORD WINAPI GetCurrentDirectoryA(DWORD buffer_size, LPSTR buffer);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT buffer_size);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);

// Failure injection names (core/faults.h): "CopyFileA", "MoveFileExA", "CreateDirectoryA".
BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists);
// Renames a file in one step: the target is the old file or the moved one, never a mix.
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS; with it
// the target must be free to replace (not open elsewhere, not read-only, not a folder).
// MOVEFILE_WRITE_THROUGH returns once the move is on the disk. Moves stay on one drive:
// MOVEFILE_COPY_ALLOWED is accepted and not needed.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR path);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI RemoveDirectoryA(LPCSTR path);
// FILE_ATTRIBUTE_READONLY removes the write permission, anything else restores it.
BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes);

// Searches "folder\pattern" with * and ? matched without regard to case ("*.*" matches every
// name, with or without a dot). INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing
// matches; FindNextFileA fails with ERROR_NO_MORE_FILES at the end.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
BOOL WINAPI FindClose(HANDLE search);

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// "X:", "X:\" or null (the current drive). A drive's type is the word in the file
// drives/<letter>.type beside it (fixed, cdrom, removable, remote, ramdisk); fixed by default.
UINT WINAPI GetDriveTypeA(LPCSTR root);
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER free_to_caller,
                                PULARGE_INTEGER total_bytes, PULARGE_INTEGER total_free);
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR root, PULARGE_INTEGER free_to_caller,
                                PULARGE_INTEGER total_bytes, PULARGE_INTEGER total_free);
// Counts saturate at 0xFFFFFFFF clusters, as on the older systems this call served.
BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters);

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOOPENFILEERRORBOX 0x8000u
// Keeps the mode and gives the previous one (the host never shows such error boxes).
UINT WINAPI SetErrorMode(UINT mode);

// ---- Processes, modules, threads and time -----------------------------------------------------

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Starts the program the command line names. The first word (quoted or not) is a Windows path;
// it runs only when the prefix's exec.map file maps it to a Linux executable
// ("C:\GAME\SETUP.EXE=/usr/bin/program" a line), started directly (never through a shell) with
// the rest of the line as its blank-separated arguments. Above 31 on success; ERROR_FILE_NOT_FOUND
// or ERROR_PATH_NOT_FOUND when the file is missing, ERROR_BAD_FORMAT otherwise.
UINT WINAPI WinExec(LPCSTR command_line, UINT show);

// A function of unknown type, cast to the right type by the caller (void(*)() so that compilers
// take such casts as intended and warn about none).
typedef void(WINAPI* FARPROC)();
// Only "KERNEL32.DLL" (any case) loads; GetProcAddress there knows "GetDiskFreeSpaceExA" and
// "GetDiskFreeSpaceExW".
HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
// Null on failure. The handle is signalled when the thread ends.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD thread_id);
// Ends the calling thread of CreateThread with its stack unwound (destructors run).
[[noreturn]] void WINAPI ExitThread(DWORD exit_code);
// Waits for a thread to end or an event to be set (an auto-reset event is reset by the wait it
// satisfies). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle of neither.
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Unnamed events only (a name fails with ERROR_INVALID_PARAMETER); closed by CloseHandle.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// The host's one clock, in milliseconds. In the headless backend it is virtual: Sleep on the
// window thread moves it on by ms at once; on another thread Sleep blocks until it has moved
// on by ms.
DWORD WINAPI GetTickCount();
void WINAPI Sleep(DWORD milliseconds);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

// The calendar. Headless: KOVA_EPOCH plus the virtual clock, so a run repeats to the byte
// (local time is then the same as UTC).
void WINAPI GetLocalTime(LPSYSTEMTIME time);
void WINAPI GetSystemTime(LPSYSTEMTIME time);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// The version of KOVA_WINVER (major.minor.build[.nt|.win], default 5.1.2600.nt). Refuses any
// dwOSVersionInfoSize but 148 and 156 (ERROR_INSUFFICIENT_BUFFER).
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);

// ---- Registry (read only) ---------------------------------------------------------------------
//
// The registry is $KOVA_PREFIX/registry.reg (REGEDIT4, code page 932), read at the first call.
// Key and value names are found without regard to case; subkeys enumerate sorted the same way.
// Every call returns an error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ERROR_NO_MORE_ITEMS, ERROR_INVALID_HANDLE), not a last error.

#define HKEY_CLASSES_ROOT (HandleFromValue<HKEY>(static_cast<uintptr_t>(intptr_t{INT32_MIN} + 0)))
#define HKEY_CURRENT_USER (HandleFromValue<HKEY>(static_cast<uintptr_t>(intptr_t{INT32_MIN} + 1)))
#define HKEY_LOCAL_MACHINE (HandleFromValue<HKEY>(static_cast<uintptr_t>(intptr_t{INT32_MIN} + 2)))
#define HKEY_USERS (HandleFromValue<HKEY>(static_cast<uintptr_t>(intptr_t{INT32_MIN} + 3)))

typedef DWORD REGSAM;
typedef HKEY* PHKEY;
#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x00020019u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
// name_length: in, the buffer's size in characters; out, the name's length without the
// terminator. ERROR_MORE_DATA when the name and its terminator do not fit.
LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length,
                          LPDWORD reserved, LPSTR class_name, LPDWORD class_length,
                          LPFILETIME last_write);
// data_size: in, the buffer's size; out, the value's size (REG_SZ counts its terminator). A null
// data gives the size only; a short buffer gives ERROR_MORE_DATA with the size needed.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD data_size);
LONG WINAPI RegCloseKey(HKEY key);

// ---- Text and C runtime -----------------------------------------------------------------------

// Code page 932: 0x81-0x9F and 0xE0-0xFC begin a two-byte character.
BOOL WINAPI IsDBCSLeadByte(BYTE byte);
// Bytes before the terminator; 0 for null.
int WINAPI lstrlenA(LPCSTR text);
// Copies at most length - 1 bytes and always terminates (when length > 0); gives target.
LPSTR WINAPI lstrcpynA(LPSTR target, LPCSTR source, int length);

// Splits a path into drive ("X:"), folder (up to and with the last separator), name and
// extension (from the last dot, with it). A Shift-JIS trail byte 0x5C is not a separator. Any
// output may be null; each is cut to its _MAX_ size.
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
void _splitpath(const char* path, char* drive, char* dir, char* name, char* ext);
// Compares folding A-Z to a-z only; every other byte compares as it is.
int _stricmp(const char* a, const char* b);

// The generator of the Windows C runtime (state * 214013 + 2531011, bits 16-30), seeded 1 at
// start, and the calendar seconds of the host's clock (headless: KOVA_EPOCH plus the virtual
// clock). Mapped to the program's rand, srand and time by the macros below, so that glibc's own
// functions stay as they are for the libraries under the host.
extern "C" int host_rand();
extern "C" void host_srand(unsigned int seed);
extern "C" time_t host_time(time_t* out);
namespace std {
using ::host_rand;
using ::host_srand;
using ::host_time;
}  // namespace std
#undef RAND_MAX
#define RAND_MAX 32767
#define rand() host_rand()
#define srand(seed) host_srand(seed)
#define time(out) host_time(out)

#include <host/winuser.h>
