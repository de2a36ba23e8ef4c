// The game run in the test's own process over the real backends: an SDL window and GTK dialogs
// under the display, the setup dialog answered through its widgets (each call emits the
// widget's own signal, as a person's click does), scripted input by frame, and the capture log.
#pragma once

#include <gtest/gtest.h>
#include <host/win32.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backend/gtk/dialogs_gtk.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "e2e/programs.h"
#include "input/input.h"
#include "support/test_support.h"

// Switches this process to the real backends; false when there is no display to show them on.
// The sound goes to SDL's silent output, so that a machine without a sound card (CI) runs the
// game as one with a card does, rather than stopping at the missing-device message.
inline bool UseRealBackends() {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  return std::getenv("DISPLAY") != nullptr;
}

#define SKIP_WITHOUT_DISPLAY()                                                          \
  do {                                                                                  \
    if (!UseRealBackends())                                                             \
      GTEST_SKIP() << "no display (run under scripts/with-display, which starts Xvfb)"; \
  } while (0)

// The setup dialog's widgets, once GTK shows it; null until then.
inline HostDialog* ShownSetupDialog() {
  HostDialog* dialog = HostActiveDialog();
  return dialog != nullptr && HostDialogGtkWindow(dialog) != nullptr ? dialog : nullptr;
}

// Runs the game's WinMain with the input script and the capture folder, and gives its result.
// answer runs from GTK's loop (again while it returns true) and answers the setup dialog. Once
// the capture log so far satisfies ended (or after give_up), Escape is pressed as a person
// watching the window would, and pressed again until the game is over: a real window can lose
// the focus to another one on the display, and the host then forgets the keys held down.
inline int RunGameInWindow(const std::string& name, const std::string& input,
                           const std::string& frames, bool (*answer)(),
                           bool (*ended)(const std::vector<CaptureEvent>& events),
                           std::chrono::seconds give_up = std::chrono::seconds(200)) {
  const std::string input_file = TestPath("input-" + name + ".txt");
  WriteTestFile(input_file, input);
  const std::string capture = TestPath("capture-" + name);
  const std::string log = capture + "/events.log";
  std::remove(log.c_str());  // an earlier run's log would end this one at once
  setenv("KOVA_INPUT", input_file.c_str(), 1);
  setenv("KOVA_CAPTURE", capture.c_str(), 1);
  if (!frames.empty()) setenv("KOVA_CAPTURE_FRAMES", frames.c_str(), 1);
  ReloadHostSettings();
  HostDialogGtkWhenIdle(answer);
  std::atomic<bool> running{true};
  const auto deadline = std::chrono::steady_clock::now() + give_up;
  std::thread watcher([&] {
    while (running && !ended(ReadCaptureLog(log)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (running && std::chrono::steady_clock::now() >= deadline) {
      // Say where the game stood, for a run that then hangs to the test's timeout.
      const std::vector<CaptureEvent> events = ReadCaptureLog(log);
      std::fprintf(stderr, "gave up waiting after %lld s; the log's last events of %zu:\n",
                   static_cast<long long>(give_up.count()), events.size());
      for (size_t i = events.size() > 8 ? events.size() - 8 : 0; i < events.size(); ++i)
        std::fprintf(stderr, "  %s\n", events[i].line.c_str());
      std::fflush(stderr);
    }
    for (; running; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      HostInputKey(VK_ESCAPE, HostScanCodeOfVirtualKey(VK_ESCAPE), true);
  });
  char command_line[1] = {0};
  const int result = WinMain(HandleFromValue<HINSTANCE>(0x400000), nullptr, command_line, SW_SHOW);
  running = false;
  watcher.join();
  return result;
}
