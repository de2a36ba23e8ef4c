// The process entry of every program built on the host: hand over to the program's WinMain as
// Windows would, with the module instance, no previous instance, an empty command line and
// SW_SHOW. The command line is never read.
#include <host/win32.h>

int main() {
  char command_line[1] = {0};
  HINSTANCE instance = HandleFromValue<HINSTANCE>(0x400000);
  return WinMain(instance, nullptr, command_line, SW_SHOW);
}
