// The particle system the benchmarks share: a ParticleSet of 8 particles of 128 elements with
// 60 position, scale and rotation keys each, drift, billboard and loop on, showing one quad.
#pragma once

#include <cstdlib>

#include "engine/anim/particle.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

constexpr int kBenchParticles = 8;
constexpr uint32_t kBenchParticleElements = 128;
constexpr int kBenchParticleKeys = 60;

struct BenchParticleSet {
  Mesh* quad = nullptr;
  Material* material = nullptr;
  ParticleSet* set = nullptr;  // null when a particle could not be made
};

// Made on a started engine; release with ReleaseBenchParticleSet.
inline BenchParticleSet MakeBenchParticleSet() {
  BenchParticleSet b;
  CreateMesh(&b.quad, kMeshVertexFormat, 4);
  MeshVertex v[4] = {};
  v[1].y = v[2].y = v[2].x = v[3].x = 1;
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  SetMeshVertices(b.quad, v, 4, idx, 6);
  CreateMaterial(&b.material);
  SetMeshMaterial(b.quad, b.material);

  CreateParticleSet(&b.set);
  srand(1);
  ParticleDrift drift = {};
  drift.direction[1] = -1;
  drift.period = 30;
  drift.acceleration = 0.01f;
  drift.random_phase = 1;
  drift.random_phase_max = 1;
  for (int i = 0; i < kBenchParticles; ++i) {
    Particle* p = nullptr;
    if (CreateParticle(&p, SceneFrame, kBenchParticleElements, AsObject(b.quad)) != 0) {
      ReleaseObject(b.set);
      b.set = nullptr;
      return b;
    }
    AddParticleRandomTransform(p, kParticleRotateY, 0, 360);
    AddParticleRandomTransform(p, kParticleOffsetX, 0, 2);
    for (int k = 1; k <= kBenchParticleKeys; ++k) {
      const float t = static_cast<float>(k);
      AddParticlePositionKey(p, t, 0, 0.1f * t, 0.05f * t);
      AddParticleScaleKey(p, t, 1 + 0.01f * t, 1 + 0.01f * t, 1);
      AddParticleRotationKey(p, t, 0.05f * t);
    }
    SetParticleDrift(p, 1, &drift);
    SetParticleBillboard(p, 1);
    SetParticleLoop(p, 1);
    PrepareParticle(p);
    AddParticleToSet(b.set, p);
    ReleaseObject(p);
  }
  return b;
}

inline void ReleaseBenchParticleSet(BenchParticleSet* b) {
  if (b->set) ReleaseObject(b->set);
  ReleaseObject(b->material);
  ReleaseObject(b->quad);
  *b = {};
}
