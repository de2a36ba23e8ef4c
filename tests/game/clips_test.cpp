// Sound clips on the host's DirectSound (headless mixer), read from a pack of the demo tool's
// kind: the start volume and ramp, the threshold, the restart, the stop with its fade.
#include "game/clips.h"

#include <gtest/gtest.h>
#include <host/dsound.h>

#include <cstdlib>
#include <string>

#include "e2e/programs.h"
#include "engine/platform/sound.h"
#include "engine/sound_support.h"
#include "game/timing.h"
#include "support/test_support.h"

namespace {

// Both packs are inside the prefix that RunDemoTool fills in SetUpTestSuite; clip names are looked
// up inside them.
const char kEffects[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\wav\\n_1.pp";
const char kMusic[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\wav\\n_2.pp";

class Clips : public ::testing::Test {
 protected:
  // The demo tool's files and the sound device are set up once for the whole suite, and
  // ShutdownSound closes the device after the last test.
  static void SetUpTestSuite() {
    ASSERT_EQ(RunDemoTool(TestPrefix()), 0);
    ASSERT_EQ(InitSound(MakeTestWindow("clips-test"), 1), 1);
  }
  static void TearDownTestSuite() { ShutdownSound(); }
};

// The start value of 1 lies above the highest DirectSound volume of 0, so a read that leaves it
// untouched can't pass for full volume.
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

// A clip loaded with all options 0 does not play and starts at volume 0. It triggers only on a
// level strictly above its threshold, and a second trigger rewinds the play cursor to 0.
// StopSoundClip clears the buffer and puts the threshold back to 65535.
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

// The extra reference keeps the buffer alive after StopSoundClip clears clip.buffer, so its volume
// and status can still be read. With a frame time of either 1/60 or 0 the stop leaves it at -5000
// and not playing.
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

// Without a buffer, a trigger still reports true, and update and stop do nothing harmful.
TEST_F(Clips, AClipWithoutASoundStaysSilent) {
  SoundClip clip = {};
  LoadSoundClip(&clip, kEffects, "missing.wav", 1, 1, 1, 1, 0);
  EXPECT_EQ(clip.buffer, nullptr);
  SetClipThreshold(&clip, 0.0f);
  EXPECT_TRUE(TriggerSoundClip(&clip, 1.0f));
  UpdateSoundClip(&clip);
  StopSoundClip(&clip);
}

// With FrameDelta 1 and step 9, whose ladder level is 0, one step moves -4000 up by 5 × 1 to
// -3995; from -5, which is within 10 × 1 of the level, it lands on 0.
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

TEST_F(Clips, APlainFileClipWalksTheLadderThroughItsUpdates) {
  // A folder without ".pp" is read as a plain file: folder + "\\" + name.
  WaveSpec spec;
  spec.data = std::string(4096, '\x20');
  WriteTestFile(TestPath("drives/c/clips/loop.wav"), MakeWave(spec));
  SoundClip clip = {};
  LoadSoundClip(&clip, "C:\\clips", "loop.wav", 1, 0, 0, 1, DSBPLAY_LOOPING);
  ASSERT_NE(clip.buffer, nullptr);
  EXPECT_TRUE(Playing(&clip));
  EXPECT_EQ(Volume(&clip), 0) << "no fade-in: full volume at once";
  // Each level of the ladder in turn, reached by the per-frame update (5 x FrameDelta a step,
  // the level itself within 10 x FrameDelta): a large frame time keeps the walk short.
  FrameDelta = 100.0f;
  for (int32_t step = 0; step < 10; ++step) {
    SCOPED_TRACE(step);
    SetClipStep(&clip, step);
    LONG before = Volume(&clip);
    UpdateSoundClip(&clip);
    const LONG level = static_cast<LONG>(ClipVolumeLadder[step]);
    // With FrameDelta 100 a step is 500, so a level more than 1000 away moves exactly 500; a
    // nearer level is taken at once, and 20 further updates always reach it.
    if (std::labs(level - before) > 1000) {
      EXPECT_EQ(std::labs(Volume(&clip) - before), 500) << "one step toward the level";
    } else {
      EXPECT_EQ(Volume(&clip), level) << "near enough: the level at once";
    }
    for (int i = 0; i < 20; ++i) UpdateSoundClip(&clip);
    EXPECT_EQ(Volume(&clip), level);
    EXPECT_EQ(clip.target, ClipVolumeLadder[step]);
  }
  // With the step mode off the update leaves the volume alone.
  SetClipStepMode(&clip, 0);
  SetClipStep(&clip, 0);
  UpdateSoundClip(&clip);
  EXPECT_EQ(Volume(&clip), 0);
  SetClipVolume(&clip, -1234.0f);
  EXPECT_EQ(Volume(&clip), -1234);
  FrameDelta = 1.0f / 60;
  StopSoundClip(&clip);
  EXPECT_EQ(clip.buffer, nullptr);
}

// The update triggers the clip with level 0.0, which first fails the default threshold and then
// plays once the threshold is -1.
TEST_F(Clips, AClipNotStartedAtLoadIsTriggeredByItsUpdate) {
  SoundClip clip = {};
  LoadSoundClip(&clip, kEffects, "g_00.wav", 0, 0, 0, 0, 0);
  ASSERT_NE(clip.buffer, nullptr);
  UpdateSoundClip(&clip);
  EXPECT_FALSE(Playing(&clip)) << "0.0 is not above the default threshold";
  SetClipThreshold(&clip, -1.0f);
  UpdateSoundClip(&clip);
  EXPECT_TRUE(Playing(&clip));
  StopSoundClip(&clip);
}

}  // namespace
