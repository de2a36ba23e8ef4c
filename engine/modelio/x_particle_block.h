// The ParticleSet block writer of the .x text rewriters. A Particle's keys are written at whole
// times only, from 0 to its end time, one block per channel that has keys: centre rotation,
// scale and position, then the first element's rotation, scale and position, then one block per
// material key. The reader takes the block back into an equal Particle.
#pragma once

#include <cstdint>

#include "engine/modelio/x_text_output.h"

struct Particle;
struct ParticleSet;

// The largest end time whose whole times an int and a float both still count one by one.
constexpr float kMaxWrittenParticleEndTime = 16777216.0f;

// 1 when every member's end time is finite and at most kMaxWrittenParticleEndTime: the writer
// refuses the set otherwise (the walk over its whole times would not end in reasonable time).
int32_t IsParticleSetWritable(const ParticleSet* set);
void WriteParticleSetBlock(XTextOutput* out, const ParticleSet* set);
// An unnamed Particle takes the base name of the output's target (its file name without folder
// and extension). A Particle without elements writes zero drift values and no element keys.
void WriteParticleBlock(XTextOutput* out, const Particle* particle);
