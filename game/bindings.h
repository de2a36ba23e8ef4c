// Input bindings: key and mouse-button levels turned into edge states once a frame, so that the
// game can ask whether Space was pressed this frame, or a button released a number of times
// within half a second.
#pragma once

#include <host/win32.h>

#include <cstdint>

#include "engine/platform/mouse.h"

struct InputBinding {
  uint8_t current;      // level this frame: 1 down
  uint8_t previous;     // level of the frame before
  uint8_t device;       // 0 keyboard, 1 mouse
  int32_t code;         // keyboard: virtual-key code; mouse: 0 left, 1 right button
  uint32_t first_tick;  // GetTickCount of the first counted release
  int32_t count;        // releases counted since first_tick
  uint8_t counting;     // 1 while a count runs
};

// 0 up, 1 pressed (down now, up before), 2 held, 3 released (up now, down before).
typedef uint8_t BindingState;
enum : BindingState { BindingUp = 0, BindingPressed = 1, BindingHeld = 2, BindingReleased = 3 };

struct InputBindings {
  InputBinding* bindings;  // global memory, grown one element an addition
  BindingState* states;    // parallel to bindings
  int32_t count;
};

// The mouse state of the current frame, polled by the frame loop; its buttons feed the
// bindings.
extern MouseState GameMouse;

// The game's list: mouse left, Space, Up, Down, Left, Right (added by InitGame).
extern InputBindings GameBindings;

// Fills device and code of a zeroed binding.
void InitBinding(InputBinding* binding, uint8_t device, int32_t code);
// Appends a binding of that device and code (the list grows by one element).
void AddBinding(InputBindings* list, uint8_t device, int32_t code);
// One binding's level read again (keyboard: GetAsyncKeyState; mouse: GameMouse's left or right
// button) and its state from this frame's and the last frame's levels.
BindingState PollBinding(InputBinding* binding);
// PollBinding of each binding in order, its state stored; once a frame.
void UpdateBindings(InputBindings* list);
bool IsBindingState(InputBindings* list, int32_t code, uint8_t state, int32_t times);
bool CountPresses(InputBinding* binding, uint8_t state, int32_t times);
void FreeBindings(InputBindings* list);
