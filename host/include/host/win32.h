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

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;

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

// ---- Memory -----------------------------------------------------------------------------------


// ---- Files and folders ------------------------------------------------------------------------


// ---- Processes, modules, threads and time -----------------------------------------------------


// ---- Registry (read only) ---------------------------------------------------------------------


// ---- Text and C runtime -----------------------------------------------------------------------


#include <host/winuser.h>
