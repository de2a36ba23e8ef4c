// The expression controller: a face driven by morph tracks laid out as tables of poses, where
// the time row x 10 + level selects a pose (row: the expression, level: an openness of 0 to 9).
// It cross-fades between expressions on the multimedia clock (timeGetTime milliseconds), blinks
// the eyes at random intervals of the caller's clock, holds them open or shut on request, and
// opens the mouth by a voice level. An application creates one and calls its two updates once a
// frame.
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct MorphAnimation;

constexpr int32_t kMaxExpressionEyes = 4;
constexpr int32_t kMaxExpressionMouths = 8;

struct ExpressionController {
  EngineObject header;
  int32_t eye_count;                               // 0..4
  MorphAnimation* eyes[kMaxExpressionEyes];        // referenced; an entry may be null
  int32_t mouth_count;                             // 0..8
  MorphAnimation* mouths[kMaxExpressionMouths];    // referenced; an entry may be null
  float eye_level;                                 // current eye openness
  float mouth_level;                               // current mouth openness
  int32_t blink_state;      // -1 opening, 0 open, 1 closing or shut
  uint32_t next_blink;      // caller's clock: the next blink step
  uint32_t blink_span;      // caller's clock units of the current blink interval
  int32_t blink_countdown;  // open intervals left before the next blink
  int32_t blink_repeat;     // updates left with the eyes shut
  int32_t row;              // current expression
  int32_t eye_mode;         // 0 automatic blinking, 1 held open, 2 held shut
  float eye_open_level;     // 9 at creation
  float eye_shut_level;
  int32_t mouth_mode;  // 0 voice level, 1 held at the highest level, 2 held at the lowest
  float mouth_highest_level;  // 9 at creation
  float mouth_lowest_level;
  int32_t previous_row;        // expression being faded out
  float fading;                // nonzero while a cross-fade runs
  uint32_t fade_start;         // timeGetTime at the start of the fade
  float fade_speed;            // fade fraction per millisecond; 0.0005 (2 s) at creation
  float previous_eye_level;    // at the start of the fade
  float previous_mouth_level;  // at the start of the fade
};

// A controller over the given morphs, each stored with a reference (a null entry is stored as
// null); counts beyond 4 eyes and 8 mouths keep the first ones. 0, or E_FAIL when memory cannot
// be had.
int32_t CreateExpressionController(ExpressionController** out, int32_t eye_count,
                                   MorphAnimation** eyes, int32_t mouth_count,
                                   MorphAnimation** mouths);
// Reached from ReleaseObject: at the last reference releases every stored morph.
void DestroyExpressionController(ExpressionController* controller);

// Starts the cross-fade from the current expression to row; nothing for the current row.
void SetFaceExpression(ExpressionController* controller, int32_t row);
// 0.01 s or more: the fade takes that long (and a fade runs); less: expressions switch at once.
void SetExpressionFadeTime(ExpressionController* controller, float seconds);
// Clamps into 0..9 (shut at most open); an eye level outside the range starts a blink.
void SetEyeLevelRange(ExpressionController* controller, float shut, float open);
// Clamps into 0..9 (lowest at most highest) and brings the mouth level into the range.
void SetMouthLevelRange(ExpressionController* controller, float lowest, float highest);
void SetExpressionBlinkState(ExpressionController* controller, int32_t state);

// The eyes' frame update at now (caller's clock): the blink, the held modes and the fade.
// Nothing unless the first eye morph is present.
void UpdateExpressionController(ExpressionController* controller, uint32_t now);
// The mouth's frame update from a voice level (and the fade).
void UpdateFaceLipSync(ExpressionController* controller, float voice_level);
// Evaluates the morph at row x 10 + level, the level clamped into 0..9 (NaN as 0).
void SetExpressionMorphLevel(ExpressionController* controller, MorphAnimation* morph, float level);

// rand() / (32767 / n) in integers: 0 for n of 0 or less; the result can reach n. For n above
// 32767 the divisor counts as 1.
int32_t RandomBelow(int32_t n);
