/*
 * Wobbles the part of a mesh near a centre point, or moves the driver frame itself when the bound
 * visual is skinned. Binding stores, for each vertex within the radius, its rest position and a
 * weight falling from 1 at the centre to 0 at the radius. Each frame a displacement is gathered
 * (driver tilt and carried sway, or caller offsets), active impulse slots add a decaying,
 * sign-alternating curve, and UpdateJiggleDeformer applies the sum. EndJiggleFrame must follow
 * every deformer's update, since shared touched flags let several deformers add to one vertex in a
 * frame.
 */
#include "engine/anim/jiggle_deformer.h"

#include <cmath>
#include <cstring>

#include "engine/anim/deformer_memory.h"
#include "engine/anim/live_deformers.h"
#include "engine/base/engine_math.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/mesh.h"

namespace {

LiveDeformerList<JiggleDeformer> LiveJiggles = {};

constexpr float kCurvePeak = 100.0f;      // the curve's first key; a slot's share is value / 100
constexpr float kImpulseInterval = 0.6f;  // steps between impulse starts, at least (exclusive)
constexpr float kImpulseMove = 0.05f;     // centre movement that starts an impulse (exclusive)

// The key value at sample x of a curve of the given stored length and cycles.
float CurveKey(double length, double cycles, float x) {
  // Example with length 128 and 4 cycles: 32 samples a cycle, so x 8 gives +(100 - 100 x 8 / 128)
  // = 93.75, and x 16, in the second half cycle, gives -87.5.
  const int32_t n = TruncToInt(x);
  if (n <= 0) return kCurvePeak;
  if (n >= length - 1) return 0.0f;
  // Samples per cycle. A cycle count far below 1 makes it longer than any integer; every sample
  // then lies in the first half cycle, which a cycle of 2^62 samples keeps (n is 32-bit).
  const double samples = std::trunc(length / cycles);
  const int64_t cycle = samples >= 0x1p62 ? int64_t{1} << 62
                        : samples >= 1.0  ? static_cast<int64_t>(samples)
                                          : 1;
  const float sign = n % cycle < cycle / 2 ? 1.0f : -1.0f;
  return sign * (kCurvePeak + (0.0f - kCurvePeak) * x / static_cast<float>(length));
}

// A table entry; the reads of the update stay inside the table whatever a slot's time is.
float CurveAt(const JiggleDeformer* d, int64_t i) {
  return i >= 0 && i < d->curve_entries ? d->curve[i] : 0.0f;
}

void ScaleToLength(D3DXVECTOR3* v, float limit) {
  const float length = D3DXVec3Length(v);
  if (length > limit) *v *= limit / length;
}

D3DXVECTOR3 PerAxis(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.x * b.x, a.y * b.y, a.z * b.z);
}

void ClearTouched(Mesh* mesh) {
  if (mesh->touched) std::memset(mesh->touched, 0, mesh->touched_count * sizeof(uint16_t));
}

void FreeBinding(JiggleDeformer* d) {
  for (uint32_t m = 0; m < d->mesh_count && d->weights; ++m) {
    FreeArray(d->weights[m].indices);
    FreeArray(d->weights[m].weights);
    FreeArray(d->weights[m].rest_positions);
  }
  FreeArray(d->weights);
  FreeArray(d->meshes);
  d->mesh_count = 0;
}

// Gives the mesh a touched flag for every vertex: a mesh whose geometry grew since the flags
// were made gets a larger array.
bool EnsureTouched(Mesh* mesh) {
  if (mesh->touched && mesh->touched_count >= mesh->vertex_count) return true;
  uint16_t* flags = AllocArray<uint16_t>(mesh->vertex_count);
  // An empty mesh gets a null array, which is not a failure.
  if (mesh->vertex_count && !flags) return false;
  FreeArray(mesh->touched);
  mesh->touched = flags;
  mesh->touched_count = mesh->vertex_count;
  return true;
}

void ComputeJiggleWeights(JiggleDeformer* d) {
  if (d->frame_mode) return;
  for (uint32_t m = 0; m < d->mesh_count; ++m) {
    Mesh* mesh = d->meshes[m];
    JiggleMeshWeights& w = d->weights[m];
    uint32_t count = 0;
    MeshVertex* vertices = nullptr;
    LockMeshVertices(mesh, &count, &vertices);
    for (uint32_t i = 0; i < count; ++i) {
      const D3DXVECTOR3 p(vertices[i].x, vertices[i].y, vertices[i].z);
      const D3DXVECTOR3 offset = p - d->current_centre;
      const float distance = D3DXVec3Length(&offset);
      // Written as !(<=) so a NaN distance is left out too.
      if (!(distance <= d->radius)) continue;
      // Example: radius 2 and distance 0.5 give a weight of 0.75.
      w.indices[w.count] = static_cast<uint16_t>(i);
      // A radius of 0 takes only the vertices at the centre, at full weight.
      w.weights[w.count] = d->radius > 0.0f ? 1.0f - distance / d->radius : 1.0f;
      w.rest_positions[w.count] = p;
      ++w.count;
    }
    UnlockMeshVertices(mesh);
    // Clears the flags so the first MoveVertices after binding writes from the rest positions.
    ClearTouched(mesh);
  }
  d->displaced = 0;
}

// Binds the meshes (none null, as in a mesh list); the first decides whether the visual is
// skinned.
void BindMeshes(JiggleDeformer* d, Mesh* const* meshes, uint32_t count, float radius) {
  if (d->frame_mode) return;
  // A skinned first mesh switches the deformer to moving its driver frame; once frame_mode is set,
  // BindMeshes and ComputeJiggleWeights return at once.
  if (meshes[0]->skin_envelope) {
    d->frame_mode = 1;
    return;
  }
  d->meshes = AllocArray<Mesh*>(count);
  d->weights = AllocArray<JiggleMeshWeights>(count);
  if (!d->meshes || !d->weights) return FreeBinding(d);
  // Set before the per-mesh arrays exist so FreeBinding, on a later failure, frees those made so
  // far (the rest are null from the zero fill).
  d->mesh_count = count;
  for (uint32_t m = 0; m < count; ++m) {
    Mesh* mesh = meshes[m];
    JiggleMeshWeights& w = d->weights[m];
    const uint32_t room = mesh->vertex_count;
    w.indices = AllocArray<uint16_t>(room);
    w.weights = AllocArray<float>(room);
    w.rest_positions = AllocArray<D3DXVECTOR3>(room);
    // A mesh with no vertices binds with null arrays and no weights.
    if (room && (!w.indices || !w.weights || !w.rest_positions || !EnsureTouched(mesh)))
      return FreeBinding(d);
    d->meshes[m] = mesh;
  }
  d->radius = radius;
  ComputeJiggleWeights(d);
}

// Sums the active impulses along the curve and advances them; a slot whose time passes the
// curve's end stops and gives nothing. The sum is held to the limit after every slot.
void SumJiggleImpulses(JiggleDeformer* d, float step) {
  d->summed_impulse = D3DXVECTOR3(0, 0, 0);
  if (d->explicit_offset) return;
  for (int i = 0; i < kJiggleSlots; ++i) {
    if (!d->impulse_active[i]) continue;
    const float time = d->impulse_times[i];
    const int32_t n = TruncToInt(time);
    // Smoothly interpolates between the two table entries around the slot's time and turns the
    // key, from -100 to 100, into a share of -1 to 1.
    const float f = SmoothStepFloat(CurveAt(d, n), CurveAt(d, int64_t{n} + 1), time - n) /
                    kCurvePeak;
    D3DXVECTOR3 contribution = d->impulse_directions[i] * f;
    d->impulse_times[i] = time + step;
    // Once the advanced time reaches curve_length the slot stops and its sample from this update
    // is dropped too.
    if (TruncToInt(d->impulse_times[i]) >= d->curve_length) {
      d->impulse_active[i] = 0;
      contribution = D3DXVECTOR3(0, 0, 0);
    }
    d->summed_impulse += contribution;
    // Example: limit 1 and two slots each giving (0.8,0,0) sum to 0.8 after the first, then 1.6,
    // which is scaled back to (1,0,0).
    ScaleToLength(&d->summed_impulse, d->limit);
  }
}

void MoveVertices(JiggleDeformer* d, const D3DXVECTOR3& offset) {
  for (uint32_t m = 0; m < d->mesh_count; ++m) {
    const JiggleMeshWeights& w = d->weights[m];
    if (w.count == 0) continue;
    Mesh* mesh = d->meshes[m];
    uint32_t count = 0;
    MeshVertex* vertices = nullptr;
    LockMeshVertices(mesh, &count, &vertices);
    for (uint32_t k = 0; k < w.count; ++k) {
      const uint32_t i = w.indices[k];
      // Skips entries whose vertex lies beyond the mesh's current vertex count or its touched
      // flags.
      if (i >= count || i >= mesh->touched_count || !mesh->touched) continue;
      MeshVertex& v = vertices[i];
      const D3DXVECTOR3 moved = offset * w.weights[k];
      // The first deformer to reach a vertex in a frame writes rest + offset and later ones add
      // theirs; e.g. weights 0.5 and 1 with offsets (1,0,0) leave the vertex at rest + (1.5,0,0).
      if (!mesh->touched[i]) {
        v.x = w.rest_positions[k].x + moved.x;
        v.y = w.rest_positions[k].y + moved.y;
        v.z = w.rest_positions[k].z + moved.z;
        mesh->touched[i] = 1;
      } else {
        v.x += moved.x, v.y += moved.y, v.z += moved.z;
      }
    }
    UnlockMeshVertices(mesh);
  }
}

}  // namespace

HRESULT CreateJiggleDeformer(JiggleDeformer** out) {
  JiggleDeformer* d = nullptr;
  if (FAILED(CreateObjectRecord(&d, kTypeJiggleDeformer))) return E_FAIL;
  // Default curve: 128 samples, 4 cycles; the record is freed if its table cannot be allocated.
  BuildJiggleCurve(d, 128.0f, 4.0f);
  if (!d->curve) {
    FreeObject(AsObject(d));
    return E_FAIL;
  }
  d->radius = 1.0f;
  d->limit = 1.0f;
  d->gravity = D3DXVECTOR3(0, -1, 0);
  d->tilt_scale = D3DXVECTOR3(1, 1, 1);
  // With these factors each follow step carries half of its sway, reversed, into the next.
  d->carry_factor = D3DXVECTOR3(-0.5f, -0.5f, -0.5f);
  d->impulse_gain = 0.4f;
  d->impulse_softening = 1.1f;
  LinkLiveDeformer(LiveJiggles, d);
  *out = d;
  return 0;
}

void BuildJiggleCurve(JiggleDeformer* d, float length, float cycles) {
  if (!d || !std::isfinite(length) || !(length > 0.0f) || !std::isfinite(cycles) ||
      !(cycles > 0.0f))
    return;
  // Raising the length to the cycle count keeps length / cycles at 1 or more, so stored is never
  // 0; e.g. 3 samples and 4 cycles become 4.
  if (length < cycles) length = cycles;
  const float stored = std::trunc(length / cycles) * cycles;
  // Example: 128 and 4 give stored 128 and 133 entries; keys and lines fill 0 to 128, and entries
  // 129 to 132 stay 0 from the zero fill.
  const double entries = std::trunc(static_cast<double>(stored) + 1.0 + cycles);
  // On either failure the old table and parameters are kept.
  if (!std::isfinite(entries) || entries > INT32_MAX / sizeof(float)) return;
  float* curve = AllocArray<float>(static_cast<uint64_t>(entries));
  if (!curve) return;
  FreeArray(d->curve);
  d->curve = curve;
  d->curve_entries = static_cast<uint32_t>(entries);
  d->curve_length = stored;
  d->curve_cycles = cycles;

  // Keys every half cycle, joined by straight lines; the last segment ends at the curve's end.
  const int64_t end = static_cast<int64_t>(stored);
  // Samples per half cycle; a cycle count far below 1 makes it longer than the curve (and than
  // any integer), so it is taken no further than the curve's end.
  const double half_cycle = std::trunc(static_cast<double>(stored) / cycles) / 2;
  // Example: 128 samples and 4 cycles give half 16, keys at 0, 16, ..., 112 and straight lines
  // between them, the last from 112 to the 0 at 128.
  int64_t half = half_cycle >= static_cast<double>(end) ? end : static_cast<int64_t>(half_cycle);
  if (half < 1) half = 1;
  for (int64_t k = 0; k < end; k += half) curve[k] = CurveKey(stored, cycles, static_cast<float>(k));
  curve[end] = 0.0f;
  curve[0] = kCurvePeak;
  for (int64_t k = 0; k < end; k += half) {
    const int64_t next = k + half < end ? k + half : end;
    for (int64_t i = k + 1; i < next; ++i)
      curve[i] = LerpFloat(curve[k], curve[next], static_cast<float>(i - k) / (next - k));
  }
  for (int i = 0; i < kJiggleSlots; ++i) {
    // Every slot is stopped and its time parked past the end of the new curve.
    d->impulse_times[i] = stored + 1.0f;
    d->impulse_active[i] = 0;
  }
}

float SampleJiggleCurve(const JiggleDeformer* d, float x) {
  return d ? CurveKey(d->curve_length, d->curve_cycles, x) : 0.0f;
}

void SetJiggleDriverFrame(JiggleDeformer* d, Frame* driver) {
  if (d) d->driver = driver;
}

void BindJiggleMesh(JiggleDeformer* d, Frame* frame, float radius) {
  if (!d || !frame || !frame->visual) return;
  EngineObject* visual = frame->visual;
  Mesh* single = nullptr;
  Mesh* const* meshes = nullptr;
  uint32_t count = 0;
  if (visual->type_id == kTypeMesh) {
    single = reinterpret_cast<Mesh*>(visual);
    meshes = &single;
    count = 1;
  } else if (visual->type_id == kTypeMeshList) {
    const MeshList* list = reinterpret_cast<const MeshList*>(visual);
    if (list->count <= 0 || !list->meshes) return;
    meshes = list->meshes;
    count = static_cast<uint32_t>(list->count);
  } else {
    return;
  }
  // The old meshes are put back at rest before their binding is freed, so they are not left
  // displaced.
  if (d->meshes) RestoreJiggleVertices(d);
  FreeBinding(d);
  // The bound frame becomes the driver only when none was set.
  if (!d->driver) d->driver = frame;
  d->bound = frame;
  BindMeshes(d, meshes, count, radius);
}

void SetJiggleRadius(JiggleDeformer* d, float radius) {
  if (d) d->radius = radius;
}

void SetJiggleCenter(JiggleDeformer* d, float x, float y, float z) {
  if (!d) return;
  d->rest_centre = d->current_centre = D3DXVECTOR3(x, y, z);
  d->displacement = D3DXVECTOR3(0, 0, 0);
  d->displaced = 0;
}

void GetJiggleRestCenter(const JiggleDeformer* d, float out[3]) {
  if (!d) return;
  out[0] = d->rest_centre.x, out[1] = d->rest_centre.y, out[2] = d->rest_centre.z;
}

void GetJiggleCenter(const JiggleDeformer* d, float out[3]) {
  if (!d) return;
  out[0] = d->current_centre.x, out[1] = d->current_centre.y, out[2] = d->current_centre.z;
}

void SetJiggleFollowDriver(JiggleDeformer* d, int32_t follow) {
  if (d) d->follow_driver = follow;
}

void AccumulateJiggleDisplacement(JiggleDeformer* d, float x, float y, float z) {
  if (!d || d->explicit_offset) return;
  const D3DXVECTOR3 v(x, y, z);
  // The first call in a frame replaces the displacement and later ones add to it: (1,0,0) then
  // (0,2,0) give (1,2,0), and after EndJiggleFrame a call with (0,0,1) gives (0,0,1).
  d->displacement = d->displaced ? d->displacement + v : v;
  d->current_centre = d->rest_centre + d->displacement;
  d->displaced = 1;
}

void SetJiggleOffset(JiggleDeformer* d, float x, float y, float z) {
  if (!d) return;
  // The flag is cleared so the accumulation runs, then set so further accumulation, driver
  // following and new impulses are ignored until EndJiggleFrame.
  d->explicit_offset = 0;
  AccumulateJiggleDisplacement(d, x, y, z);
  d->explicit_offset = 1;
}

void KickJiggleDeformer(JiggleDeformer* d, const float v[3]) {
  if (!d) return;
  for (int i = 0; i < kJiggleSlots; ++i) d->impulse_active[i] = 0;
  d->impulse_active[0] = 1;
  d->impulse_times[0] = 0.0f;
  // current_centre - rest_centre is the displacement, so the kick starts from where the centre
  // already is plus v; unlike StartJiggleImpulse it is not refused under an explicit offset.
  d->impulse_directions[0] =
      d->current_centre + D3DXVECTOR3(v[0], v[1], v[2]) - d->rest_centre;
}

void StartJiggleImpulse(JiggleDeformer* d, const float v[3], int32_t slot) {
  if (!d || d->explicit_offset || slot < 0 || slot >= kJiggleSlots) return;
  d->impulse_active[slot] = 1;
  d->impulse_times[slot] = 0.0f;
  d->impulse_directions[slot] = D3DXVECTOR3(v[0], v[1], v[2]);
}

void FollowJiggleDriver(JiggleDeformer* d, float step) {
  if (!d || !d->driver || d->explicit_offset) return;
  const D3DXMATRIX& m = d->driver->world;
  D3DXMATRIX inverse;
  // A singular driver matrix is replaced by identity, which makes the tilt 0.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) D3DXMatrixIdentity(&inverse);
  D3DXVECTOR3 tilt;
  D3DXVec3TransformNormal(&tilt, &d->gravity, &inverse);
  // The tilt is how gravity seen in the driver's space differs from gravity itself, scaled per
  // axis.
  tilt = PerAxis(tilt - d->gravity, d->tilt_scale);
  d->sway = tilt + d->carry;
  ScaleToLength(&d->sway, d->limit);
  AccumulateJiggleDisplacement(d, d->sway.x, d->sway.y, d->sway.z);

  d->step_accumulator += step;
  if (d->step_accumulator > kImpulseInterval) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &d->rest_centre, &m);
    // last_centre changes only when an impulse starts, so the move is measured from the centre's
    // world position at the last impulse.
    const D3DXVECTOR3 moved = d->last_centre - p;
    int free_slot = 0;
    while (free_slot < kJiggleSlots && d->impulse_active[free_slot]) ++free_slot;
    if (D3DXVec3Length(&moved) > kImpulseMove && free_slot < kJiggleSlots) {
      D3DXVECTOR3 impulse = -moved * d->impulse_gain;
      const float size = D3DXVec3Length(&impulse);
      const float capped = size < d->limit ? size : d->limit;
      // Example: limit 1, gain 0.4, softening 1.1 and a move of 0.5 give an impulse of 0.2, scaled
      // by 1 - 0.2 / 1.1 to about 0.164.
      impulse *= d->limit - capped / d->impulse_softening;
      if (size > d->limit) impulse *= d->limit / size;
      const float v[3] = {impulse.x, impulse.y, impulse.z};
      StartJiggleImpulse(d, v, free_slot);
      // The accumulator resets only when an impulse starts, so once it is past 0.6 every update
      // checks again.
      d->step_accumulator = 0.0f;
      d->last_centre = p;
    }
  }
  // Example: sway (0.4,0,0) with the default factor leaves a carry of (-0.2,0,0) for the next
  // update.
  d->carry = PerAxis(d->sway, d->carry_factor);
  d->displaced = 1;
}

void UpdateJiggleDeformer(JiggleDeformer* d, float step) {
  if (!d || !d->driver) return;
  if (d->follow_driver) FollowJiggleDriver(d, step);
  SumJiggleImpulses(d, step);
  // Without a displacement this frame nothing is applied, impulses included.
  if (!d->displaced) return;
  if (d->frame_mode) {
    const D3DXVECTOR3 position = d->rest_centre + d->displacement + d->summed_impulse;
    // The driver is placed relative to its parent, or to the scene frame when it has none.
    const Frame* reference = d->driver->parent ? d->driver->parent : SceneFrame;
    if (reference) SetFramePositionVector(d->driver, reference, &position);
    return;
  }
  MoveVertices(d, d->displacement + d->summed_impulse);
}

void EndJiggleFrame(JiggleDeformer* d) {
  if (!d) return;
  if (!d->frame_mode) {
    // Clears flags only on meshes this deformer can have touched; it has to run after every
    // deformer's update for the frame.
    for (uint32_t m = 0; m < d->mesh_count; ++m)
      if (d->weights[m].count) ClearTouched(d->meshes[m]);
  }
  d->explicit_offset = 0;
  d->displaced = 0;
}

void RestoreJiggleVertices(JiggleDeformer* d) {
  if (!d || d->frame_mode) return;
  for (uint32_t m = 0; m < d->mesh_count; ++m) {
    const JiggleMeshWeights& w = d->weights[m];
    Mesh* mesh = d->meshes[m];
    uint32_t count = 0;
    MeshVertex* vertices = nullptr;
    LockMeshVertices(mesh, &count, &vertices);
    // Writes the rest positions back, skipping entries beyond the mesh's current vertex count; the
    // touched flags are left as they are.
    for (uint32_t k = 0; k < w.count; ++k) {
      if (w.indices[k] >= count) continue;
      MeshVertex& v = vertices[w.indices[k]];
      v.x = w.rest_positions[k].x, v.y = w.rest_positions[k].y, v.z = w.rest_positions[k].z;
    }
    UnlockMeshVertices(mesh);
  }
}

void DestroyJiggleDeformer(JiggleDeformer* d) {
  if (!d || DropExtraReference(AsObject(d))) return;
  FreeBinding(d);
  FreeArray(d->curve);
  UnlinkLiveDeformer(LiveJiggles, d);
  FreeObject(AsObject(d));
}

void ForgetJiggleMesh(const Mesh* mesh) {
  if (!mesh) return;
  for (JiggleDeformer* d = LiveJiggles.first; d; d = d->live_next) {
    uint32_t kept = 0;
    // Compacts the surviving meshes and weights to the front; entries past kept hold copies that
    // mesh_count no longer covers, so FreeBinding frees each array once.
    for (uint32_t m = 0; m < d->mesh_count; ++m) {
      if (d->meshes[m] == mesh) {
        FreeArray(d->weights[m].indices);
        FreeArray(d->weights[m].weights);
        FreeArray(d->weights[m].rest_positions);
        continue;
      }
      d->meshes[kept] = d->meshes[m];
      d->weights[kept] = d->weights[m];
      ++kept;
    }
    d->mesh_count = kept;
  }
}
