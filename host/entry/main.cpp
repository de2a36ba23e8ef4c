// The process entry of every program built on the host: hand over to the program's WinMain as
// Windows would, with the module instance, no previous instance, SW_SHOW and the command line
// behind the program's name (the arguments joined by blanks, one holding a blank quoted). A
// capture that could not be written whole makes the exit status 1 when the program's own is 0,
// so that a full disk is never a silent success.
//
// Two things a person at a terminal is told here, since the program itself talks only in boxes:
// a program meant for a window that finds no display ends at once with status 1 and says how to
// play headless (rather than run unseen until killed), and a headless run ends with one line
// that says where it stopped and where its capture went.
#include <host/win32.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/backend.h"
#include "core/capture.h"
#include "core/clock.h"
#include "core/settings.h"

int main(int argc, char** argv) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* name = slash ? slash + 1 : (argc > 0 ? argv[0] : "program");
  const HostSettings& settings = GetHostSettings();
  if (!settings.headless && !HostWindows().open_display()) {
    std::fprintf(stderr,
                 "%s: no display found (DISPLAY and WAYLAND_DISPLAY name none that opens); to "
                 "play headless set KOVA_HEADLESS=1, as scripts/play does when there is no "
                 "display\n",
                 name);
    return 1;
  }
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!command_line.empty()) command_line += ' ';
    command_line += word.find(' ') == std::string::npos ? word : "\"" + word + "\"";
  }
  HINSTANCE instance = HandleFromValue<HINSTANCE>(0x400000);
  int status = WinMain(instance, nullptr, command_line.data(), SW_SHOW);
  if (settings.headless) {
    std::string capture = settings.capture_dir.empty()
                              ? std::string("no capture (KOVA_CAPTURE not set)")
                              : "capture in " + settings.capture_dir;
    std::fprintf(stderr, "%s: headless run ended at frame %" PRIu64 " with quit code %d; %s\n",
                 name, HostFrameCount(), status, capture.c_str());
  }
  if (status == 0 && HostCaptureHasFailed()) status = 1;
  return status;
}
