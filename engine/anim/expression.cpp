/*
 * Drives a face's eye and mouth morphs by evaluating each at RowTime(row) plus a level.
 * UpdateExpressionController picks the eye level from the eye mode and a blink state machine
 * stepped on the caller's clock; UpdateFaceLipSync picks the mouth level from the voice level and
 * the mouth mode. While a cross-fade started by SetFaceExpression runs, either update stores its
 * level and redraws every eye and mouth morph blended between the old row at its old levels and
 * the new row. Morphs are held with a reference until the controller is destroyed.
 */
#include "engine/anim/expression.h"

#include <host/mmsystem.h>
#include <host/win32.h>

#include "engine/anim/morph_animation.h"

namespace {

constexpr float kDefaultFadeSpeed = 0.0005f;  // per millisecond: a 2-second fade
constexpr float kHighestLevel = 9.0f;
constexpr float kFadeDone = 0.999f;

int32_t StoredCount(int32_t count, int32_t limit) {
  return count < 0 ? 0 : count > limit ? limit : count;
}

float Clamp(float value, float low, float high) {
  return value < low ? low : value > high ? high : value;
}

// The time of a row's level 0: row x 10, formed in 64 bits since any int is a row.
float RowTime(int32_t row) {
  return static_cast<float>(int64_t{row} * 10);
}

// A range of levels within 0..9, its low end at most its high end.
void ClampLevelRange(float* low, float* high) {
  if (*low < 0.0f) *low = 0.0f;
  if (*high > kHighestLevel) *high = kHighestLevel;
  if (*low > *high) *low = *high;
}

// The fade's fraction so far: from 0 (or for a clock that is not a number) to at most 1.
float FadeFraction(const ExpressionController* c) {
  // The unsigned subtraction gives the elapsed milliseconds even across a wrap of timeGetTime; for
  // example 1000 ms at 0.0005 per ms is a fraction of 0.5.
  const float f = static_cast<float>(timeGetTime() - c->fade_start) * c->fade_speed;
  if (!(f >= 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

// Every eye and mouth morph blended from the faded-out pose to the current one by f; the fade
// ends once f reaches 0.999.
void DrawFadedPose(ExpressionController* c, float f) {
  const float previous = RowTime(c->previous_row);
  const float current = RowTime(c->row);
  for (int32_t i = 0; i < c->eye_count; ++i) {
    if (c->eyes[i])
      BlendMorphAnimation(c->eyes[i], previous + c->previous_eye_level, current + c->eye_level, f);
  }
  for (int32_t i = 0; i < c->mouth_count; ++i) {
    if (c->mouths[i]) {
      BlendMorphAnimation(c->mouths[i], previous + c->previous_mouth_level,
                          current + c->mouth_level, f);
    }
  }
  if (f >= kFadeDone) c->fading = 0.0f;
}

// A new blink interval from now: 150 to 200 units.
void StartBlinkInterval(ExpressionController* c, uint32_t now) {
  // RandomBelow can return its bound, so the span runs from 150 to 200 inclusive.
  c->blink_span = static_cast<uint32_t>(RandomBelow(50) + 150);
  c->next_blink = now + c->blink_span;
}

void StartBlink(ExpressionController* c) {
  // The countdown (0 to 30) counts open intervals once the eyes have reopened; the repeat is 1 to
  // 4 updates spent shut.
  c->blink_countdown = RandomBelow(30);
  c->blink_repeat = RandomBelow(3) + 1;
  c->blink_state = 1;
}

// The eye level the eye mode and the blink ask for; g is the time left to the next blink step.
float TargetEyeLevel(const ExpressionController* c, uint32_t g) {
  const float shut = c->eye_shut_level, open = c->eye_open_level;
  if (c->eye_mode == 2) return shut;
  if (c->eye_mode == 1 || c->blink_state == 0) return open;
  // Example: shut 0, open 9, span 160 and 40 units left give left 0.25, so closing draws 2.25 and
  // opening 6.75; at the step itself (g 0) closing is fully shut.
  const float left = c->blink_span > 0 ? static_cast<float>(g) / static_cast<float>(c->blink_span)
                                       : 0.0f;
  // Any state other than 1 (here -1, or a value set through SetExpressionBlinkState) takes the
  // opening branch.
  const float level = c->blink_state == 1 ? shut + (open - shut) * left
                                          : shut + (open - shut) * (1.0f - left);
  return Clamp(level, shut, open);
}

// The blink's step once its event has passed.
void StepBlink(ExpressionController* c, uint32_t now) {
  switch (c->blink_state) {
    case -1:
      StartBlinkInterval(c, now);
      c->blink_state = 0;
      break;
    case 0:
      StartBlinkInterval(c, now);
      if (--c->blink_countdown <= 0) StartBlink(c);
      break;
    case 1:
      // next_blink is not advanced while shut, so every later update counts as passed and takes
      // one off the repeat until it runs out.
      if (--c->blink_repeat <= 0) {
        StartBlinkInterval(c, now);
        c->blink_repeat = RandomBelow(3) + 1;
        c->blink_state = -1;
      }
      break;
    default:
      break;
  }
}

}  // namespace

int32_t CreateExpressionController(ExpressionController** out, int32_t eye_count,
                                   MorphAnimation** eyes, int32_t mouth_count,
                                   MorphAnimation** mouths) {
  if (!out) return E_FAIL;
  auto* c = reinterpret_cast<ExpressionController*>(
      AllocateObject(kTypeExpressionController, sizeof(ExpressionController)));
  if (!c) return E_FAIL;
  // A null array stores no morphs whatever the count.
  c->eye_count = eyes ? StoredCount(eye_count, kMaxExpressionEyes) : 0;
  for (int32_t i = 0; i < c->eye_count; ++i) {
    c->eyes[i] = eyes[i];
    if (eyes[i]) AddRefObject(eyes[i]);
  }
  c->mouth_count = mouths ? StoredCount(mouth_count, kMaxExpressionMouths) : 0;
  for (int32_t i = 0; i < c->mouth_count; ++i) {
    c->mouths[i] = mouths[i];
    if (mouths[i]) AddRefObject(mouths[i]);
  }
  c->eye_open_level = kHighestLevel;
  c->mouth_highest_level = kHighestLevel;
  c->fade_speed = kDefaultFadeSpeed;
  *out = c;
  return 0;
}

void DestroyExpressionController(ExpressionController* c) {
  if (!c || DropExtraReference(AsObject(c))) return;
  for (int32_t i = 0; i < c->eye_count; ++i) {
    if (c->eyes[i]) ReleaseObject(c->eyes[i]);
  }
  for (int32_t i = 0; i < c->mouth_count; ++i) {
    if (c->mouths[i]) ReleaseObject(c->mouths[i]);
  }
  FreeObject(AsObject(c));
}

void SetFaceExpression(ExpressionController* c, int32_t row) {
  if (!c || row == c->row) return;
  c->previous_row = c->row;
  c->fading = c->fade_speed != 0.0f ? 1.0f : 0.0f;
  // The levels are saved before they are reset so the fade can draw the outgoing row where it was.
  c->previous_eye_level = c->eye_level;
  c->previous_mouth_level = c->mouth_level;
  c->fade_start = timeGetTime();
  c->row = row;
  if (c->eye_count > 0) c->eye_level = 0.0f;
  if (c->mouth_count > 0) c->mouth_level = 0.0f;
}

void SetExpressionFadeTime(ExpressionController* c, float seconds) {
  if (!c) return;
  if (seconds >= 0.01f) {
    // Example: 2 seconds gives 1 / 2000 = 0.0005 per millisecond.
    c->fade_speed = 1.0f / (seconds * 1000.0f);
    c->fading = 1.0f;
  } else {
    c->fade_speed = 0.0f;
    c->fading = 0.0f;
  }
}

void SetEyeLevelRange(ExpressionController* c, float shut, float open) {
  if (!c) return;
  ClampLevelRange(&shut, &open);
  c->eye_shut_level = shut;
  c->eye_open_level = open;
  if (c->eye_level < shut || c->eye_level > open) StartBlink(c);
}

void SetMouthLevelRange(ExpressionController* c, float lowest, float highest) {
  if (!c) return;
  ClampLevelRange(&lowest, &highest);
  c->mouth_lowest_level = lowest;
  c->mouth_highest_level = highest;
  if (c->mouth_level > highest) c->mouth_level = highest;
  if (c->mouth_level < lowest) c->mouth_level = lowest;
}

void SetExpressionBlinkState(ExpressionController* c, int32_t state) {
  if (c) c->blink_state = state;
}

void UpdateExpressionController(ExpressionController* c, uint32_t now) {
  if (!c || c->eye_count == 0 || !c->eyes[0]) return;
  // The comparison is strict, and the subtraction below runs only when next_blink is not behind
  // now, so it cannot wrap.
  const bool passed = c->next_blink < now;
  const float target = TargetEyeLevel(c, passed ? 0 : c->next_blink - now);
  if (c->fading != 0.0f) {
    c->eye_level = target;
    DrawFadedPose(c, FadeFraction(c));  // a fraction past 1 draws the end pose and ends the fade
  } else if (target != c->eye_level) {
    c->eye_level = target;
    // Without a fade the morphs are evaluated only when the level changes, not every frame.
    for (int32_t i = 0; i < c->eye_count; ++i) SetExpressionMorphLevel(c, c->eyes[i], target);
  }
  // The blink machine advances only in automatic mode; the held modes freeze it.
  if (c->eye_mode == 0 && passed) StepBlink(c, now);
}

void UpdateFaceLipSync(ExpressionController* c, float voice_level) {
  if (!c) return;
  float q = voice_level;
  if (c->mouth_mode == 2) q = c->mouth_lowest_level;
  if (c->mouth_mode == 1) q = c->mouth_highest_level;
  // Example: lowest 2, highest 7, mode 0: a voice level of 9 gives 7, and silence (0) gives 2.
  if (voice_level > 0.0f) {
    q = Clamp(q, c->mouth_lowest_level, c->mouth_highest_level);
  } else {
    // In the held modes silence keeps the held level, only raised to the lowest.
    if (c->mouth_mode == 0) q = 0.0f;
    if (q < c->mouth_lowest_level) q = c->mouth_lowest_level;
  }
  if (c->fading != 0.0f) {
    c->mouth_level = q;
    DrawFadedPose(c, FadeFraction(c));
  } else if (q != c->mouth_level) {
    c->mouth_level = q;
    for (int32_t i = 0; i < c->mouth_count; ++i) SetExpressionMorphLevel(c, c->mouths[i], q);
  }
}

void SetExpressionMorphLevel(ExpressionController* c, MorphAnimation* morph, float level) {
  if (!c || !morph) return;
  const float clamped = level >= 0.0f ? (level > kHighestLevel ? kHighestLevel : level) : 0.0f;
  EvaluateMorphAnimation(morph, RowTime(c->row) + clamped);
}

int32_t RandomBelow(int32_t n) {
  if (n <= 0) return 0;
  const int32_t divisor = 32767 / n;
  // Example: n 50 gives a divisor of 655, and 32767 / 655 is 50.
  return rand() / (divisor > 0 ? divisor : 1);
}
