// Jiggle deformers: a soft part of a model that wobbles when the frame driving it moves or
// tilts. The vertices of a frame's mesh (or mesh list) within a radius of a centre are offset,
// each by a weight falling linearly from 1 at the centre to 0 at the radius. The offset is a
// sway following the driver's tilt against gravity, carried damped from frame to frame, plus
// decaying oscillating impulses that start whenever the driver moves the centre. A skinned mesh
// puts the deformer in frame mode: the driver frame itself is moved instead of vertices.
//
// Time is in steps of 1/60 s; the impulse curve advances one sample a step. The frames are held
// without references and must outlive the deformer's updates; the bound meshes are held without
// references too, but a mesh that is destroyed takes itself out of every live deformer
// (ForgetJiggleMesh), whose other meshes go on moving.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct Mesh;

constexpr int kJiggleSlots = 100;  // impulse slots

// The vertices of one bound mesh within the radius.
struct JiggleMeshWeights {
  uint16_t* indices;             // mesh vertex indices, in index order
  float* weights;                // 1 - distance / radius
  D3DXVECTOR3* rest_positions;   // the vertex positions at binding
  uint32_t count;                // weighted vertices; the arrays have room for the whole mesh
};

struct JiggleDeformer {
  EngineObject header;
  Frame* driver;   // drives sway and impulses; moved in frame mode
  Frame* bound;    // whose visual is deformed
  Mesh** meshes;   // owned array of the bound meshes (no references)
  int32_t frame_mode;  // 1: the bound visual is skinned, the driver is moved instead of vertices
  int32_t displaced;   // 1 once a displacement was set this frame
  uint32_t mesh_count;
  JiggleMeshWeights* weights;  // owned, one per mesh
  float radius;
  D3DXVECTOR3 rest_centre;     // in the driver's space
  D3DXVECTOR3 current_centre;  // rest centre + displacement
  D3DXVECTOR3 displacement;    // this frame's sway or explicit offset
  D3DXVECTOR3 impulse_directions[kJiggleSlots];
  float impulse_times[kJiggleSlots];  // place of each slot on the curve, in samples
  float curve_length;                 // samples in the curve
  float curve_cycles;                 // full sign cycles over the curve
  float limit;  // the longest sway, new impulse and impulse sum
  float* curve;            // owned, curve_entries entries
  uint32_t curve_entries;  // trunc(curve length + 1 + cycles)
  int32_t explicit_offset;  // 1 after SetJiggleOffset this frame: sway and impulses wait
  int32_t follow_driver;    // 1: sway and impulse starts follow the driver
  D3DXVECTOR3 gravity;      // rest direction whose tilt gives the sway
  D3DXVECTOR3 carry;        // part of the last sway added to the next
  D3DXVECTOR3 tilt_scale;   // per-axis factor of the tilt
  D3DXVECTOR3 carry_factor; // per-axis factor from sway to carry
  D3DXVECTOR3 sway;
  int32_t impulse_active[kJiggleSlots];
  float step_accumulator;     // steps since the last impulse start
  D3DXVECTOR3 last_centre;    // world position of the rest centre at the last impulse start
  float impulse_gain;         // from centre movement to impulse
  D3DXVECTOR3 summed_impulse; // this frame's sum over the active slots
  float impulse_softening;    // divisor in the impulse size rule
  JiggleDeformer* live_prev;  // the module's list of live deformers
  JiggleDeformer* live_next;
};

// A deformer with the default curve (128 samples, 4 cycles) and parameters; E_FAIL when the
// curve cannot be had.
HRESULT CreateJiggleDeformer(JiggleDeformer** out);
// Builds the impulse curve and stops every impulse. A length or cycle count that is not a
// finite number above 0, or a curve too large to size or allocate, keeps the curve there is.
void BuildJiggleCurve(JiggleDeformer* deformer, float length, float cycles);
// The curve's key value at sample x: +-100 falling linearly to 0 over the length, its sign
// flipping every half cycle.
float SampleJiggleCurve(const JiggleDeformer* deformer, float x);
void SetJiggleDriverFrame(JiggleDeformer* deformer, Frame* driver);
// Binds the vertices of frame's mesh, or of every mesh of its list, within radius of the current
// centre; a skinned mesh (the first of a list) selects frame mode instead. Nothing is bound
// unless the frame's visual is a Mesh or a non-empty MeshList.
void BindJiggleMesh(JiggleDeformer* deformer, Frame* frame, float radius);
void SetJiggleRadius(JiggleDeformer* deformer, float radius);
void SetJiggleCenter(JiggleDeformer* deformer, float x, float y, float z);
void GetJiggleRestCenter(const JiggleDeformer* deformer, float out[3]);
void GetJiggleCenter(const JiggleDeformer* deformer, float out[3]);
void SetJiggleFollowDriver(JiggleDeformer* deformer, int32_t follow);
// An explicit displacement for this frame (added to one set earlier this frame); sway and
// impulses wait until the frame ends.
void SetJiggleOffset(JiggleDeformer* deformer, float x, float y, float z);
// The same without suspending sway and impulses; nothing while an explicit offset is set.
void AccumulateJiggleDisplacement(JiggleDeformer* deformer, float x, float y, float z);
// Stops every impulse and starts slot 0 toward the current centre moved by v.
void KickJiggleDeformer(JiggleDeformer* deformer, const float v[3]);
// Starts the slot (0 to 99; others are ignored) with direction v; nothing while an explicit
// offset is set.
void StartJiggleImpulse(JiggleDeformer* deformer, const float v[3], int32_t slot);
// Sway from the driver's tilt and, once the centre has moved far enough, a new impulse.
void FollowJiggleDriver(JiggleDeformer* deformer, float step);
// One frame of step steps: follow, sum the impulses, move the vertices or the driver. Without a
// driver nothing changes.
void UpdateJiggleDeformer(JiggleDeformer* deformer, float step);
void EndJiggleFrame(JiggleDeformer* deformer);
void RestoreJiggleVertices(JiggleDeformer* deformer);
void DestroyJiggleDeformer(JiggleDeformer* deformer);
// Called by a mesh that is being destroyed: every live deformer that binds it drops that mesh
// and its weights (nothing is written into the mesh); its other meshes stay bound in order.
void ForgetJiggleMesh(const Mesh* mesh);
