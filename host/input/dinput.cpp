// DirectInput 7 over the host's key and pointer state. Objects are reference counted and freed
// at the last Release.
#include <host/dinput.h>

#include <atomic>
#include <cstring>

#include "core/faults.h"
#include "input/input.h"
#include "user/window.h"

// The interface and device GUIDs that DirectInputCreateEx and CreateDeviceEx compare requests
// against with ==; a request for any other interface gets DIERR_NOINTERFACE, and any other device
// gets DIERR_DEVICENOTREG.
const GUID IID_IDirectInput7A = {
    0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID IID_IDirectInputDevice7A = {
    0x57D7C6BC, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID GUID_SysMouse = {
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The formats a caller hands to SetDataFormat. Only their dwDataSize is checked there:
// sizeof(DIMOUSESTATE) for the mouse and 256 for the keyboard.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 7, nullptr};
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 256, nullptr};

namespace {

// Another program has the input a foreground device asks for.
constexpr HRESULT kOtherAppHasPriority = static_cast<HRESULT>(0x80070005u);

// DirectInput objects and devices alive, for the tests of a caller's release.
std::atomic<int> g_live{0};

// An injected failure of the named call ("IDirectInputDevice7::Acquire").
bool Fails(const char* name, HRESULT* result) {
  int64_t r;
  // When HostShouldFail reports a fault for name, the caller returns its value, cast to HRESULT,
  // in place of its normal result.
  if (!HostShouldFail(name, &r)) return false;
  *result = static_cast<HRESULT>(r);
  return true;
}

// One keyboard or mouse device whose reference count starts at 1 for its creator. SetDataFormat
// must come before Acquire, and Acquire before GetDeviceState. The foreground flag given to
// SetCooperativeLevel decides whether a focus loss takes the device away.
class Device final : public IDirectInputDevice7 {
 public:
  explicit Device(bool keyboard) : keyboard_(keyboard) { ++g_live; }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Only a Release that brings the count to 0 deletes the object. The destructor is private, so
    // this is the only path that frees it and lowers g_live.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
    if (HRESULT injected; Fails("IDirectInputDevice7::SetDataFormat", &injected)) return injected;
    if (!format) return DIERR_INVALIDPARAM;
    // The format cannot change while the device is acquired; the caller must Unacquire first.
    if (acquired_) return static_cast<HRESULT>(0x800700AAu);  // DIERR_ACQUIRED: busy
    // A zero size never equals either wanted size, so data_size_ stays 0 only while no format has
    // been accepted.
    DWORD want = keyboard_ ? 256 : sizeof(DIMOUSESTATE);
    if (format->dwDataSize != want) return DIERR_INVALIDPARAM;
    data_size_ = format->dwDataSize;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    if (HRESULT injected; Fails("IDirectInputDevice7::SetCooperativeLevel", &injected))
      return injected;
    bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
    // Each pair must have exactly one flag set. For example, DISCL_EXCLUSIVE alone leaves
    // foreground and background both false, so it is refused.
    if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
    // The level is stored only after every check passes, so a failed call keeps the previous
    // level.
    if (!HostWindowFind(window)) return DIERR_INVALIDPARAM;
    foreground_ = foreground;
    window_ = window;
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (HRESULT injected; Fails("IDirectInputDevice7::Acquire", &injected)) return injected;
    if (!data_size_) return DIERR_INVALIDPARAM;
    // A second Acquire returns S_FALSE and keeps the focus-loss mark taken by the first.
    if (acquired_) return S_FALSE;
    // A foreground device can be acquired only while some host window has the focus.
    if (foreground_ && !HostFocusWindow()) return kOtherAppHasPriority;
    acquired_ = true;
    // The mark lets CheckLost notice a loss that happened after this point even if the focus has
    // since come back.
    losses_at_acquire_ = HostFocusLossCount();
    if (!keyboard_) {
      int32_t dx, dy, dz;
      HostTakeMouseMotion(&dx, &dy, &dz);  // motion from before the acquire is not ours
    }
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!acquired_) return S_FALSE;
    acquired_ = false;
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD bytes, LPVOID state) override {
    if (HRESULT injected; Fails("IDirectInputDevice7::GetDeviceState", &injected)) return injected;
    // bytes must equal the size accepted by SetDataFormat.
    if (!state || bytes != data_size_) return DIERR_INVALIDPARAM;
    // Pumping first makes the read current, and CheckLost sees any focus loss delivered by this
    // pump.
    HostPumpInput();
    if (HRESULT lost = CheckLost(); lost != DI_OK) return lost;
    if (keyboard_) {
      HostKeyboardState(static_cast<uint8_t*>(state));
      return DI_OK;
    }
    DIMOUSESTATE mouse = {};
    // Takes the motion summed since the last read or the Acquire and zeroes it, so each read
    // reports only new motion.
    HostTakeMouseMotion(&mouse.lX, &mouse.lY, &mouse.lZ);
    // Buttons come from the host's virtual-key state and read 0x80 while held.
    mouse.rgbButtons[0] = HostKeyIsDown(VK_LBUTTON) ? 0x80 : 0;
    mouse.rgbButtons[1] = HostKeyIsDown(VK_RBUTTON) ? 0x80 : 0;
    mouse.rgbButtons[2] = HostKeyIsDown(VK_MBUTTON) ? 0x80 : 0;
    std::memcpy(state, &mouse, sizeof mouse);
    return DI_OK;
  }

  // No buffer size can be set, so the device never buffers.
  HRESULT GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    if (HRESULT injected; Fails("IDirectInputDevice7::GetDeviceData", &injected)) return injected;
    return DIERR_NOTBUFFERED;
  }

 private:
  ~Device() override { --g_live; }

  // A foreground device is taken away when the focus leaves the program: the first read after
  // that says the input was lost, later ones that the device is not acquired.
  HRESULT CheckLost() {
    if (!acquired_) return DIERR_NOTACQUIRED;
    // A loss followed by a regain of focus between two reads still counts, through the loss
    // counter.
    if (foreground_ && (HostFocusLossCount() != losses_at_acquire_ || !HostFocusWindow())) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    return DI_OK;
  }

  bool keyboard_;
  ULONG refs_ = 1;
  DWORD data_size_ = 0;  // 0 until SetDataFormat
  bool foreground_ = false;
  HWND window_ = nullptr;
  bool acquired_ = false;
  // HostFocusLossCount as it stood at the last successful Acquire.
  uint64_t losses_at_acquire_ = 0;
};

class Input final : public IDirectInput7 {
 public:
  Input() { ++g_live; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateDeviceEx(REFGUID device, REFIID iid, LPVOID* out, void* outer) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (HRESULT injected; Fails("IDirectInput7::CreateDeviceEx", &injected)) return injected;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(iid == IID_IDirectInputDevice7A)) return DIERR_NOINTERFACE;
    // Each call creates a fresh device with its own format, level and acquire state. Two keyboards
    // share only the host input state they read.
    if (device == GUID_SysKeyboard)
      *out = static_cast<IDirectInputDevice7*>(new Device(true));
    else if (device == GUID_SysMouse)
      *out = static_cast<IDirectInputDevice7*>(new Device(false));
    else
      return DIERR_DEVICENOTREG;
    return DI_OK;
  }

 private:
  ~Input() override { --g_live; }
  ULONG refs_ = 1;
};

}  // namespace

HRESULT WINAPI DirectInputCreateEx(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, void* outer) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (HRESULT injected; Fails("DirectInputCreateEx", &injected)) return injected;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Versions below 0x0700 are refused; any higher version is accepted.
  if (version < 0x0700) return static_cast<HRESULT>(0x8007047Eu);  // DIERR_OLDDIRECTINPUTVERSION
  if (!(iid == IID_IDirectInput7A)) return DIERR_NOINTERFACE;
  *out = static_cast<IDirectInput7*>(new Input());
  return DI_OK;
}

// Counts the Input and Device objects constructed and not yet destroyed.
int HostLiveDirectInputObjects() { return g_live; }
