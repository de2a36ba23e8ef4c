// The bindings read the keyboard with GetAsyncKeyState and the mouse buttons from GameMouse,
// which the frame loop polls later in the same frame: a binding sees the mouse one frame late.
#include "game/bindings.h"

MouseState GameMouse = {};
InputBindings GameBindings = {nullptr, nullptr, 0};

BindingState PollBinding(InputBinding* b) {
  b->previous = b->current;
  if (b->device == 0) {
    b->current = (GetAsyncKeyState(b->code) & 0x8000) != 0 ? 1 : 0;
  } else if (b->device == 1) {
    if (b->code == 0) b->current = GameMouse.left != 0 ? 1 : 0;
    if (b->code == 1) b->current = GameMouse.right != 0 ? 1 : 0;
  }
  if (b->current) return b->previous ? BindingHeld : BindingPressed;
  return b->previous ? BindingReleased : BindingUp;
}

void InitBinding(InputBinding* binding, uint8_t device, int32_t code) {
  binding->device = device;
  binding->code = code;
}

void AddBinding(InputBindings* list, uint8_t device, int32_t code) {
  int32_t n = list->count + 1;
  InputBinding* bindings;
  BindingState* states;
  if (list->count == 0) {
    bindings = static_cast<InputBinding*>(GlobalAlloc(GMEM_ZEROINIT, sizeof(InputBinding) * n));
    states = static_cast<BindingState*>(GlobalAlloc(GMEM_ZEROINIT, sizeof(BindingState) * n));
  } else {
    bindings = static_cast<InputBinding*>(
        GlobalReAlloc(list->bindings, sizeof(InputBinding) * n, GMEM_ZEROINIT | GMEM_MOVEABLE));
    states = static_cast<BindingState*>(
        GlobalReAlloc(list->states, sizeof(BindingState) * n, GMEM_ZEROINIT | GMEM_MOVEABLE));
  }
  // A failed allocation keeps the list as it was (and its blocks), rather than losing it.
  if (bindings != nullptr) list->bindings = bindings;
  if (states != nullptr) list->states = states;
  if (bindings == nullptr || states == nullptr) return;
  InitBinding(&list->bindings[list->count], device, code);
  list->count = n;
}

void UpdateBindings(InputBindings* list) {
  for (int32_t i = 0; i < list->count; ++i) list->states[i] = PollBinding(&list->bindings[i]);
}

bool CountPresses(InputBinding* b, uint8_t state, int32_t times) {
  DWORD now = GetTickCount();
  if (state == BindingReleased) {
    if (!b->counting) b->counting = 1, b->first_tick = now;
    ++b->count;
  }
  if (!b->counting) return false;
  if (now >= b->first_tick + 500) {
    b->count = 0, b->counting = 0, b->first_tick = 0;
  }
  if (b->count < times) return false;
  b->count = 0, b->counting = 0, b->first_tick = 0;
  return true;
}

bool IsBindingState(InputBindings* list, int32_t code, uint8_t state, int32_t times) {
  if (list->count == 0) return false;
  int32_t index = 0;  // a code no binding has answers for binding 0
  for (int32_t i = 0; i < list->count; ++i)
    if (list->bindings[i].code == code) {
      index = i;
      break;
    }
  if (times < 0) return false;
  if (times <= 1) return list->states[index] == state;
  return CountPresses(&list->bindings[index], list->states[index], times);
}

void FreeBindings(InputBindings* list) {
  if (list->count == 0) return;
  GlobalFree(list->bindings);
  GlobalFree(list->states);
  // The list is emptied too, so that a poll after the release reads nothing freed.
  list->bindings = nullptr;
  list->states = nullptr;
  list->count = 0;
}
