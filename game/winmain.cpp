// STAND-IN: the program entry of the story game. Until the game shell is built this says so and
// ends; the real WinMain (window, install lookup, setup dialog, frame loop) replaces this file.
#include <host/win32.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::fprintf(stderr, "kova-mini: the game is not built yet; nothing to play.\n");
  return 0;
}
