// The scripted input of headless runs (KOVA_INPUT): one event a line, by frame number (the
// count of presents, from 0); '#' starts a comment.
//
//   120 VK_SPACE down
//   121 VK_SPACE up
//   every 30 from 200 VK_SPACE        # down at 200, up at 201, down at 230, ...
//   150 mouse 320 240                 # cursor to that client point of the focus window
//
// Keys are VK_ names (VK_A .. VK_Z and VK_0 .. VK_9 for letters and digits, VK_LBUTTON and the
// other buttons for the mouse).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputScriptEvent {
  enum Kind { kKey, kRepeat, kMouse } kind = kKey;
  uint64_t frame = 0;   // kKey, kMouse: the frame; kRepeat: the first press
  uint64_t period = 0;  // kRepeat: frames from one press to the next (at least 2)
  int key = 0;          // virtual key
  bool down = false;    // kKey
  int x = 0, y = 0;     // kMouse: client point
  int line = 0;         // where it stands in the file, from 1
};

struct InputScript {
  std::vector<InputScriptEvent> events;  // in file order
};

// Parses a whole script. On an error returns false with *error "line N: what is wrong" and
// leaves *out empty.
bool ParseInputScript(const std::string& text, InputScript* out, std::string* error);

// The virtual key of a VK_ name; 0 when unknown.
int VirtualKeyByName(const std::string& name);
