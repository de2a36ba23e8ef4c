// DirectInput 7: the system mouse and keyboard devices.
//
// A device set to DISCL_FOREGROUND is unacquired when the program's window loses the focus; its
// reads then fail with DIERR_INPUTLOST, and with DIERR_NOTACQUIRED until it is acquired again.
// A DISCL_BACKGROUND device is never taken away. Buffered reads are not offered (no buffer size
// can be set), so GetDeviceData gives DIERR_NOTBUFFERED.
#pragma once

#include <host/win32.h>

#define DIRECTINPUT_VERSION 0x0700

#define DI_OK S_OK
#define DIERR_INPUTLOST static_cast<HRESULT>(0x8007001Eu)
#define DIERR_NOTACQUIRED static_cast<HRESULT>(0x8007000Cu)
#define DIERR_NOTBUFFERED static_cast<HRESULT>(0x80040207u)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_DEVICENOTREG static_cast<HRESULT>(0x80040154u)

#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008

// A device's data format: only the size of the state block is looked at.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;  // bytes of the state GetDeviceState fills
  DWORD dwNumObjs;
  void* rgodf;
};
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

extern const DIDATAFORMAT c_dfDIMouse;     // 16-byte DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes indexed by DIK scan code, 0x80 = down

struct DIMOUSESTATE {
  LONG lX;  // motion since the last read, in pointer pixels
  LONG lY;
  LONG lZ;             // wheel
  BYTE rgbButtons[4];  // 0x80 = down: left, right, middle, fourth
};
static_assert(sizeof(DIMOUSESTATE) == 16);

// One buffered record.
struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 16);
typedef DIDEVICEOBJECTDATA* LPDIDEVICEOBJECTDATA;

extern const GUID IID_IDirectInput7A;
extern const GUID IID_IDirectInputDevice7A;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;

class IDirectInputDevice7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // DI_OK, or S_FALSE when already acquired; DIERR_INVALIDPARAM without a data format.
  virtual HRESULT Acquire() = 0;
  // DI_OK, or S_FALSE when not acquired.
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD bytes, LPVOID state) = 0;
  virtual HRESULT GetDeviceData(DWORD record_bytes, LPDIDEVICEOBJECTDATA records,
                                LPDWORD inout_count, DWORD flags) = 0;

 protected:
  virtual ~IDirectInputDevice7() = default;
};
typedef IDirectInputDevice7 IDirectInputDevice7A;
typedef IDirectInputDevice7* LPDIRECTINPUTDEVICE7;
typedef IDirectInputDevice7* LPDIRECTINPUTDEVICE7A;

class IDirectInput7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateDeviceEx(REFGUID device, REFIID iid, LPVOID* out, void* outer) = 0;

 protected:
  virtual ~IDirectInput7() = default;
};
typedef IDirectInput7 IDirectInput7A;
typedef IDirectInput7* LPDIRECTINPUT7;
typedef IDirectInput7* LPDIRECTINPUT7A;

HRESULT WINAPI DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out,
                                   void* outer);
