// Sound clips on the host's DirectSound (headless mixer), read from a pack of the demo tool's
// kind: the start volume and ramp, the threshold, the restart, the stop with its fade.
#include "game/clips.h"

#include <gtest/gtest.h>
#include <host/dsound.h>

#include <string>

#include "e2e/programs.h"
#include "engine/platform/sound.h"
#include "game/timing.h"
#include "support/test_support.h"

namespace {

const char kEffects[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\wav\\n_1.pp";
const char kMusic[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\wav\\n_2.pp";

class Clips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunDemoTool(TestPrefix()), 0);
    ASSERT_EQ(InitSound(MakeTestWindow("clips-test"), 1), 1);
  }
  static void TearDownTestSuite() { ShutdownSound(); }
};

LONG Volume(SoundClip* c) {
  LONG v = 1;
  c->buffer->GetVolume(&v);
  return v;
}

bool Playing(SoundClip* c) {
  DWORD status = 0;
  c->buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

TEST_F(Clips, EffectIsReadyAtFullVolumeAndTriggersOnlyAboveItsThreshold) {
  SoundClip clip = {};
  LoadSoundClip(&clip, kEffects, "g_00.wav", 0, 0, 0, 0, 0);
  ASSERT_NE(clip.buffer, nullptr);
  EXPECT_EQ(Volume(&clip), 0);
  EXPECT_FALSE(Playing(&clip));
  EXPECT_FALSE(TriggerSoundClip(&clip, 1.0f)) << "the default threshold is 65535";
  EXPECT_FALSE(TriggerSoundClip(&clip, 65535.0f));
  SetClipThreshold(&clip, 0.0f);
  EXPECT_TRUE(TriggerSoundClip(&clip, 1.0f));
  EXPECT_TRUE(Playing(&clip));
  EXPECT_TRUE(TriggerSoundClip(&clip, 1.0f)) << "a second trigger restarts it";
  DWORD play = 1, write = 0;
  clip.buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
  StopSoundClip(&clip);
  EXPECT_EQ(clip.buffer, nullptr);
  EXPECT_EQ(clip.threshold, 65535.0f);
}

TEST_F(Clips, RampsEndAlsoWithoutFrameTime) {
  for (float delta : {1.0f / 60, 0.0f}) {
    SCOPED_TRACE(delta);
    FrameDelta = delta;
    SoundClip clip = {};
    LoadSoundClip(&clip, kMusic, "BGM01.wav", 1, 1, 1, 0, DSBPLAY_LOOPING);
    ASSERT_NE(clip.buffer, nullptr);
    EXPECT_EQ(clip.volume, 0.0f);
    EXPECT_EQ(Volume(&clip), 0);
    EXPECT_TRUE(Playing(&clip));
    IDirectSoundBuffer* buffer = clip.buffer;
    buffer->AddRef();
    StopSoundClip(&clip);
    EXPECT_EQ(clip.volume, -5000.0f);
    LONG v = 0;
    buffer->GetVolume(&v);
    EXPECT_EQ(v, -5000);
    DWORD status = 1;
    buffer->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    buffer->Release();
  }
}

TEST_F(Clips, AClipWithoutASoundStaysSilent) {
  SoundClip clip = {};
  LoadSoundClip(&clip, kEffects, "missing.wav", 1, 1, 1, 1, 0);
  EXPECT_EQ(clip.buffer, nullptr);
  SetClipThreshold(&clip, 0.0f);
  EXPECT_TRUE(TriggerSoundClip(&clip, 1.0f));
  UpdateSoundClip(&clip);
  StopSoundClip(&clip);
}

TEST_F(Clips, LadderStepsTowardItsLevel) {
  SoundClip clip = {};
  FrameDelta = 1.0f;
  clip.volume = -4000;
  SetClipStep(&clip, 9);
  StepClipVolume(&clip);
  EXPECT_EQ(clip.target, 0.0f);
  EXPECT_EQ(clip.volume, -3995.0f);
  clip.volume = -5;
  StepClipVolume(&clip);
  EXPECT_EQ(clip.volume, 0.0f) << "within 10 x FrameDelta it takes the level";
  EXPECT_EQ(ClipVolumeLadder[3], -2500.0f);
}

}  // namespace
