/*
 * Samples a fixed set of keys and mouse buttons with GetAsyncKeyState into the shared PolledKeys
 * record, at most once between ResetPolledKeys calls, and converts the cursor between screen and
 * MainWindow client coordinates. PollKeys records the client cursor, then either zeroes the keys
 * when the window lacks focus or fills them and derives idle. ResetPolledKeys then reopens polling
 * while keeping idle and the cursor. The cursor helpers all go through GetWindowScreenRect, whose
 * top-left corner is the offset they add or subtract.
 */
#include "engine/platform/key_poll.h"

#include "engine/platform/mouse.h"

PolledKeyValues PolledKeys = {};

namespace {

// Bit 0x8000 of GetAsyncKeyState is set while the key is down at the moment of the call.
int Down(int key) { return (GetAsyncKeyState(key) & 0x8000) ? 1 : 0; }

}  // namespace

int IsActionADown() {
  return Down(VK_LBUTTON) || Down('Q') || Down('A') || Down('Z') || Down('E') || Down('D') ||
         Down('C');
}

int IsActionBDown() { return Down(VK_RBUTTON) || Down('W') || Down('S') || Down('X'); }

int IsActionCDown() { return (Down(VK_LBUTTON) && Down(VK_CONTROL)) || Down(VK_MBUTTON); }

int IsEscapeDown() { return Down(VK_ESCAPE); }

int IsShiftDown() { return Down(VK_SHIFT); }

void PollKeys() {
  PolledKeyValues& k = PolledKeys;
  if (k.polled) return;
  POINT cursor;
  GetCursorClientPos(&cursor);
  k.cursor_x = cursor.x;
  k.cursor_y = cursor.y;
  // Without the focus idle reads 0, not 1, although every key reads 0.
  if (GetFocus() != MainWindow) {
    k.action1 = k.action2 = k.action3 = k.shift = k.tab = k.space = 0;
    k.f1 = k.f5 = k.f9 = k.f1_again = k.up = k.down = k.left = k.right = 0;
    k.polled = 1;
    k.idle = 0;
    return;
  }
  k.action1 = IsActionADown();
  k.action2 = IsActionBDown();
  k.action3 = IsActionCDown();
  k.shift = IsShiftDown();
  k.tab = Down(VK_TAB);
  k.f1 = Down(VK_F1);
  k.f5 = Down(VK_F5);
  k.f9 = Down(VK_F9);
  k.f1_again = Down(VK_F1);
  k.space = Down(VK_SPACE);
  k.up = Down(VK_UP);
  k.down = Down(VK_DOWN);
  k.left = Down(VK_LEFT);
  k.right = Down(VK_RIGHT);
  k.polled = 1;
  k.idle = !(k.action1 | k.action2 | k.action3 | k.shift | k.tab | k.f1 | k.f5 | k.f9 |
             k.f1_again | k.space | k.up | k.down | k.left | k.right);
}

void ResetPolledKeys() {
  PolledKeyValues& k = PolledKeys;
  // These three survive the reset because the record is rebuilt from its zero value.
  int32_t idle = k.idle, x = k.cursor_x, y = k.cursor_y;
  k = PolledKeyValues{};
  k.idle = idle;
  k.cursor_x = x;
  k.cursor_y = y;
}

BOOL GetWindowScreenRect(RECT* rect) {
  if (!GetClientRect(MainWindow, rect)) return FALSE;
  POINT top_left = {rect->left, rect->top}, bottom_right = {rect->right, rect->bottom};
  BOOL ok = ClientToScreen(MainWindow, &top_left) && ClientToScreen(MainWindow, &bottom_right);
  *rect = {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  return ok;
}

void GetCursorClientPos(POINT* point) {
  RECT rect = {0, 0, 0, 0};
  GetWindowScreenRect(&rect);
  GetCursorPos(point);
  // Example: a client area whose top-left is at screen (100, 50) and a cursor at (420, 290) give
  // (320, 240).
  point->x -= rect.left;
  point->y -= rect.top;
}

BOOL SetCursorClientPoint(const POINT* point) {
  RECT rect = {0, 0, 0, 0};
  GetWindowScreenRect(&rect);
  // The inverse of GetCursorClientPos: client (320, 240) with the corner at (100, 50) moves the
  // cursor to screen (420, 290).
  return SetCursorPos(point->x + rect.left, point->y + rect.top);
}

BOOL SetCursorClientPos(int x, int y) {
  POINT point = {x, y};
  return SetCursorClientPoint(&point);
}
