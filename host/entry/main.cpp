// The process entry of every program built on the host: hand over to the program's WinMain as
// Windows would, with the module instance, no previous instance, an empty command line and
// SW_SHOW. The command line is never read. A capture that could not be written whole makes the
// exit status 1 when the program's own is 0, so that a full disk is never a silent success.
#include <host/win32.h>

#include "core/capture.h"

int main() {
  char command_line[1] = {0};
  HINSTANCE instance = HandleFromValue<HINSTANCE>(0x400000);
  int status = WinMain(instance, nullptr, command_line, SW_SHOW);
  if (status == 0 && HostCaptureHasFailed()) status = 1;
  return status;
}
