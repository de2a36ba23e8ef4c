// The system mouse read once per frame through DirectInput 7, with positions scaled to a
// 640-pixel-wide design, and the input-method switch of the game window.
#pragma once

#include <host/dinput.h>
#include <host/win32.h>

// Seven integers, polled once per frame.
struct MouseState {
  int32_t motionX;    // relative movement since the last poll, from the device
  int32_t motionY;
  int32_t positionX;  // x * (640 / width), truncated
  int32_t positionY;  // y * (640 / width), truncated (the same factor as x)
  int32_t left;       // 1 while the button is down
  int32_t right;
  int32_t middle;
};

// The game window, set by the program entry; defined here beside the input-method switch that
// reads it.
extern HWND MainWindow;

// 1 when every DirectInput step succeeded, 0 at the first that failed (what it made is kept
// for ReleaseMouse).
int InitMouse(HINSTANCE instance, HWND window, int exclusive, int width, int height);
// 1 when the state was read; 0 with an all-zero state otherwise. A successful poll also removes
// one pending message of the thread, undispatched.
int PollMouse(MouseState* state);
int SetMousePosition(int x, int y);
int SetMouseAcquired(int flag);
int ReleaseMouse();
float MouseScale640();
float MouseScaleFrom640();
int DisableIme();
int RestoreIme();
