// One frame's input on the headless host, as a frame loop that used the input devices would
// read it: the key poll reset and read, the keyboard and mouse blocks, and a calibrated stick.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdlib>

#include "bench_timing.h"
#include "core/settings.h"
#include "engine/platform/input_devices.h"
#include "engine/platform/key_poll.h"
#include "engine/platform/mouse.h"
#include "input/input.h"
#include "input/joystick.h"

namespace {

void BM_InputPollFrame(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 0);
  ReloadHostSettings();
  PinToThisCore();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "InputPollBench";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "InputPollBench", "", WS_POPUP, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  MainWindow = window;
  HostJoystickReading stick;
  stick.plugged = true;
  stick.axes = 2;
  stick.buttons = 4;
  HostSetTestJoystick(0, stick);
  InputSettings settings = {window, nullptr, 1, 1, 1, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND};
  if (!InitInputDevices(&settings) || !InputDevices.joystick_usable) {
    state.SkipWithError("the input devices did not start");
    return;
  }
  HostInputKey(VK_SPACE, HostScanCodeOfVirtualKey(VK_SPACE), true);  // one key held
  uint8_t keys[256];
  DIMOUSESTATE mouse;
  JoystickState joystick;
  for (auto _ : state) {
    ResetPolledKeys();
    PollKeys();
    ReadKeyboardState(keys);
    ReadMouseState(&mouse);
    ReadJoystickState(&joystick);
    benchmark::DoNotOptimize(PolledKeys.space);
    benchmark::DoNotOptimize(keys[0x39]);
    benchmark::DoNotOptimize(mouse.lX);
    benchmark::DoNotOptimize(joystick.up);
  }
  state.SetLabel(CpuModel() + "; goal < 20 us a frame");
  HostInputKey(VK_SPACE, HostScanCodeOfVirtualKey(VK_SPACE), false);
  ReleaseInputDevices();
  HostClearTestJoysticks();
  MainWindow = nullptr;
  DestroyWindow(window);
}
BENCHMARK(BM_InputPollFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
