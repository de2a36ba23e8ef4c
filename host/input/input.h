// The key, button and pointer state of the host, fed by the backend's events and by the
// scripted input, read by GetAsyncKeyState, the cursor calls and DirectInput.
#pragma once

#include <host/win32.h>

#include <cstdint>

// A key went down or up. vk is the virtual key (0 for none), dik the DirectInput scan code
// (0 for none). A key already in that state changes nothing. Posts WM_KEYDOWN / WM_KEYUP to the
// focus window.
void HostInputKey(int vk, int dik, bool down);
// A mouse button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) went down or up; posts the button message.
void HostInputButton(int vk, bool down);
// The pointer is now at this screen point; posts WM_MOUSEMOVE to the focus window.
void HostInputPointer(int x, int y);
// Relative pointer motion and wheel, summed for DirectInput's mouse.
void HostInputMotion(int dx, int dy, int wheel);
// The focus moved to window (null: to another program). Foreground devices are lost.
void HostInputFocus(HWND window);
// The window manager asked to close a window: from now on Escape reads as held.
void HostInputCloseRequested();

// Down now, whatever has the focus (KOVA_MAX_FRAMES and a close request hold Escape).
bool HostKeyIsDown(int vk);
// Escape is held by KOVA_MAX_FRAMES or a close request, whatever has the focus.
bool HostEscapeForced();
// DirectInput's keyboard state: 256 bytes by scan code, 0x80 down.
void HostKeyboardState(uint8_t out[256]);
// DirectInput's mouse: the motion since the last call (then zeroed) and the buttons.
void HostTakeMouseMotion(int32_t* dx, int32_t* dy, int32_t* wheel);
POINT HostPointer();
void HostSetPointer(int x, int y);

// Counts focus losses, so a DirectInput device can tell it lost the input since it acquired.
uint64_t HostFocusLossCount();

// Plays the scripted input (KOVA_INPUT) up to the current frame; read on the first call. An
// error in the file ends the program with code 2 after naming the line.
void HostPlayInputScript();

// Pumps backend events and plays the script: what PeekMessageA, GetMessageA, GetAsyncKeyState
// and every present do first.
void HostPumpInput();

// The virtual key of a DirectInput scan code and back (0 when none).
int HostVirtualKeyOfScanCode(int dik);
int HostScanCodeOfVirtualKey(int vk);

// DirectInput objects and devices not yet released (tests of a caller's release). Failure
// injection names: "DirectInputCreateEx", "IDirectInput7::CreateDeviceEx" and
// "IDirectInputDevice7::" with SetDataFormat, SetCooperativeLevel, Acquire, GetDeviceState or
// GetDeviceData.
int HostLiveDirectInputObjects();

// Forgets every key, button, motion and the script (tests).
void HostInputReset();
