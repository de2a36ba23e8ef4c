// The frame helpers on a started engine: the timer resolution asked for by the timer's caps,
// the frame timer on the virtual clock, the stage-0 filters set once per change, and one frame
// from the three wrappers.
#include "engine/platform/frame_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "engine_fixture.h"
#include "kernel/timers.h"

namespace {

class FrameHelpers : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    InitFrameHelpers();
    // Each test starts from the default caps, and TearDown resets them again so later tests do not
    // inherit changed caps.
    HostResetTimerCaps();
  }
  void TearDown() override {
    HostResetTimerCaps();
    StartedEngine::TearDown();
  }
  static DWORD StageState(D3DTEXTURESTAGESTATETYPE state) {
    // The sentinel shows up if GetTextureStageState leaves the value unwritten.
    DWORD value = 0xDEADBEEF;
    D3dDevice->GetTextureStageState(0, state, &value);
    return value;
  }
};

TEST_F(FrameHelpers, TimerResolutionFromTheCaps) {
  // Each row gives the caps' minimum and maximum, the period asked for, and the result. In the
  // rows, a minimum of 0 asks for 1, and a minimum above the maximum asks for the maximum.
  const struct {
    UINT min, max;
    UINT asked;
    MMRESULT result;
  } rows[] = {
      {1, 1000000, 1, TIMERR_NOERROR},
      {0, 1000000, 1, TIMERR_NOERROR},
      {10, 1000, 10, TIMERR_NOERROR},
      {500, 100, 100, TIMERR_NOCANDO},  // above the maximum: the maximum, which the timer refuses
  };
  for (const auto& row : rows) {
    // The braces fill wPeriodMin, then wPeriodMax.
    HostSetTimerCaps(TIMECAPS{row.min, row.max});
    EXPECT_EQ(SetTimerResolution(), row.result) << row.min << " " << row.max;
    EXPECT_EQ(HostLastTimerPeriod(), row.asked) << row.min << " " << row.max;
  }
  HostResetTimerCaps();
  HostFailNextCalls("timeGetDevCaps", 1, 6);  // MMSYSERR_NODRIVER
  // The caps error is passed back unchanged, and with the caps reset beforehand the last period
  // reads 0.
  EXPECT_EQ(SetTimerResolution(), 6u);
  EXPECT_EQ(HostLastTimerPeriod(), 0u);  // no period asked for
}

TEST_F(FrameHelpers, FrameTimeBetweenPacingCalls) {
  // No pacing call has been made yet, so no frame time is reported.
  EXPECT_EQ(FrameSeconds(), 0.0f);
  ResetFrameTimer();
  EXPECT_EQ(FrameSeconds(), 0.0f);
  // The virtual clock moves in milliseconds: 16 ms gives 0.016 s at the next pacing call.
  HostClockAdvance(16);
  EndFramePacing();
  EXPECT_FLOAT_EQ(FrameSeconds(), 0.016f);
  HostClockAdvance(40);
  // Each pacing call measures only from the previous one, not from the reset.
  EndFramePacing();
  EXPECT_FLOAT_EQ(FrameSeconds(), 0.040f);
  ResetFrameTimer();
  EXPECT_EQ(FrameSeconds(), 0.0f);
}

TEST_F(FrameHelpers, FiltersAreSetOncePerChange) {
  // States 16 and 17 are the magnification and minification filters on stage 0.
  auto filter_calls = [](const std::vector<std::string>& trace) {
    return Calls(trace, "SetTextureStageState 0 17").size() +
           Calls(trace, "SetTextureStageState 0 16").size();
  };
  // Each TakeD3dTrace hands over the calls made since the previous take, so every count covers
  // only the call just before it.
  StartD3dTrace();
  SetPointFiltering();  // already point: nothing
  EXPECT_EQ(filter_calls(TakeD3dTrace()), 0u);
  SetBilinearFiltering();
  // Both filters change, one call each.
  EXPECT_EQ(filter_calls(TakeD3dTrace()), 2u);
  EXPECT_EQ(StageState(D3DTSS_MINFILTER), static_cast<DWORD>(D3DTFN_LINEAR));
  EXPECT_EQ(StageState(D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTFG_LINEAR));
  SetBilinearFiltering();
  EXPECT_EQ(filter_calls(TakeD3dTrace()), 0u);
  SetPointFiltering();
  EXPECT_EQ(filter_calls(TakeD3dTrace()), 2u);
  EXPECT_EQ(StageState(D3DTSS_MINFILTER), static_cast<DWORD>(D3DTFN_POINT));
  EXPECT_EQ(StageState(D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTFG_POINT));
  SetPointFiltering();
  EXPECT_EQ(filter_calls(TakeD3dTrace()), 0u);
}

TEST_F(FrameHelpers, TheWrappersMakeOneFrame) {
  const uint64_t frames = HostFrameCount();
  StartD3dTrace();
  EXPECT_EQ(BeginFrame(), 0);
  EXPECT_EQ(IsInScene(), 1);
  EXPECT_EQ(RenderFrame(), 0);
  EXPECT_EQ(EndFrame(), 0);
  EXPECT_EQ(IsInScene(), 0);
  const std::vector<std::string> trace = TakeD3dTrace();
  // These calls must appear in this order; any other calls may come between them.
  const std::vector<std::string> wanted = {"Clear 3", "BeginScene", "SetTransform 2", "EndScene",
                                           "UpdateFrame"};
  size_t at = 0;
  for (const std::string& line : trace)
    if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
  EXPECT_EQ(at, wanted.size()) << "missing " << (at < wanted.size() ? wanted[at] : "");
  // The frame holds exactly one scene.
  EXPECT_EQ(Calls(trace, "BeginScene").size(), 1u);
  EXPECT_EQ(Calls(trace, "EndScene").size(), 1u);
  // HostFrameCount shows exactly one more frame after the wrappers.
  EXPECT_EQ(HostFrameCount(), frames + 1);
}

}  // namespace
