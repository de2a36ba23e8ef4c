// Particle objects of a model text, read within a load or from a caller's text alone: the
// ParticleSet and Particle readers' entry points and the record of the last Particle read.
#pragma once

#include <cstdint>

#include "engine/anim/particle.h"

// The values of the last Particle read, zeroed at the start of every Particle read.
struct ParticleTemplate {
  int32_t element_count;
  char frame_name[256];    // the frame the Particle hangs under
  char texture_file[256];  // set only when the texture was found or loaded
  int32_t loop;
  int32_t billboard;
  int32_t third_flag;  // stored in the Particle unchanged
  float delay;
  int32_t drift_flag;
  ParticleDrift drift;       // the 13 values in file order
  int32_t emission_count;    // entries kept (at most 6)
  int32_t emission_kinds[6];
  float emission_ranges[6][2];  // minimum, maximum
};

extern ParticleTemplate LastParticleTemplate;

// Blanks the comments of the text in place and reads one ParticleSet from its start. *out gets
// the set (one reference), or null when the text does not hold a whole one; returns the position
// after it (the end of the text on failure).
char* LoadParticleSetText(char* text, uint32_t length, ParticleSet** out);
// The same for one Particle; *particle_template gets the values read (zeroed on failure).
char* LoadParticleText(char* text, uint32_t length, ParticleTemplate* particle_template,
                       Particle** out);
