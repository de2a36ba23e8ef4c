// A fixed key map read with GetAsyncKeyState into PolledKeys once per frame, single-key tests,
// and the cursor relative to the client area of MainWindow (engine/platform/mouse.h).
#pragma once

#include <host/win32.h>

#include <cstdint>

// The keys of one frame, 1 while down; all 0 at start. Written only by PollKeys and
// ResetPolledKeys.
struct PolledKeyValues {
  int32_t polled;      // set by PollKeys until ResetPolledKeys
  int32_t cursor_x;    // client-relative
  int32_t cursor_y;
  int32_t action1;     // IsActionADown
  int32_t action2;     // IsActionBDown
  int32_t action3;     // IsActionCDown
  int32_t shift;
  int32_t tab;
  int32_t space;
  int32_t f1;
  int32_t f5;
  int32_t f9;
  int32_t f1_again;    // the slot after F9 reads F1 a second time
  int32_t up;
  int32_t down;
  int32_t left;
  int32_t right;
  int32_t idle;        // 1 when none of the fourteen keys is down
};
extern PolledKeyValues PolledKeys;

// Reads the keys once until ResetPolledKeys. While another window has the focus every key
// reads 0 and idle 0.
void PollKeys();
// Clears the keys and the polled flag; the idle flag and the cursor position stay.
void ResetPolledKeys();

int IsActionADown();  // the left button, or Q, A, Z, E, D, C
int IsActionBDown();  // the right button, or W, S, X
int IsActionCDown();  // the left button with Ctrl, or the middle button
int IsEscapeDown();
int IsShiftDown();

// The client rectangle of MainWindow in screen coordinates.
BOOL GetWindowScreenRect(RECT* rect);
// The cursor relative to the client area's top-left corner.
void GetCursorClientPos(POINT* point);
BOOL SetCursorClientPoint(const POINT* point);
BOOL SetCursorClientPos(int x, int y);
