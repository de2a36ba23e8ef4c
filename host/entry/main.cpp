// The process entry of every program built on the host: hand over to the program's WinMain as
// Windows would, with the module instance, no previous instance, SW_SHOW and the command line
// behind the program's name (the arguments joined by blanks, one holding a blank quoted). A
// capture that could not be written whole makes the exit status 1 when the program's own is 0,
// so that a full disk is never a silent success.
#include <host/win32.h>

#include <string>

#include "core/capture.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!command_line.empty()) command_line += ' ';
    command_line += word.find(' ') == std::string::npos ? word : "\"" + word + "\"";
  }
  HINSTANCE instance = HandleFromValue<HINSTANCE>(0x400000);
  int status = WinMain(instance, nullptr, command_line.data(), SW_SHOW);
  if (status == 0 && HostCaptureHasFailed()) status = 1;
  return status;
}
