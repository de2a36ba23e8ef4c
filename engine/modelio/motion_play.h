// Playing a motion set: starting and changing motions, the tick-driven steps (one StepMotion call
// per display tick) and the time-driven steps (seconds, at 60 frames a second), each ending with
// the push of the current motion's time into every animated part of the model: keyed, material,
// texture, light, particle, morph, cloth, texture-pattern, jiggle and vertex-constraint sets.
//
// A motion index is valid from 0 to 127 with a named entry; starts and changes ignore any other.
// A set whose current motion lies outside 0..127 (as a file may give it) has no current motion:
// the steps do nothing and a change cross-fades from time 0.
#pragma once

#include <cstdint>

struct MotionSet;

// Plays the motion from its start time; the cross-fade state is kept.
void StartMotion(MotionSet* set, int32_t index);

// Switches to the motion from its start with a cross-fade from the current motion's time. They
// differ in what they refuse and in the blend length they use:
//   ChangeMotion            refuses the current motion      the entry's own blend length
//   RequestMotion           refuses the requested motion    the entry's own
//   RequestMotionWithBlend  refuses the requested motion    sets the entry's to 10 frames
//   CutToMotion             never                           sets it to 2e-6 (no visible blend)
//   RestartMotion           never                           the entry's own
void ChangeMotion(MotionSet* set, int32_t index);
void RequestMotion(MotionSet* set, int32_t index);
void RequestMotionWithBlend(MotionSet* set, int32_t index);
void CutToMotion(MotionSet* set, int32_t index);
void RestartMotion(MotionSet* set, int32_t index);

// One tick forward: a frame every calls-per-frame calls, the end, loop and chain rules, the push.
// Nothing for a null or disabled set, a model without a root frame or a hidden root.
void StepMotion(MotionSet* set);
// One tick backward: a frame back every calls-per-frame calls, never below frame 0; the push.
void StepMotionBack(MotionSet* set);

// Seconds forward without the cross-fade; the time is held at the end time. The first step after
// a change only shows the change.
void AdvanceMotion(MotionSet* set, float seconds);
// The same with the cross-fade: keyed and morph animations blend the old motion's time with the
// new one's until the blend length has played, then the motion goes on from the blend target.
void AdvanceMotionBlended(MotionSet* set, float seconds);
