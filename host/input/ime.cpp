// The input-method switch: text input (and with it the input method) on or off for the program.
#include <host/imm.h>

#include "backend/backend.h"

namespace {

// Text input starts on, as a new window's input context does.
bool g_text_input = true;

}  // namespace

BOOL WINAPI WINNLSEnableIME(HWND, BOOL enable) {
  bool previous = g_text_input;
  g_text_input = enable != FALSE;
  HostWindows().text_input(g_text_input);
  return previous ? TRUE : FALSE;
}
