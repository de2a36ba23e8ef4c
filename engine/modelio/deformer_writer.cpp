// The deformer sets: CLOT, ENVL, PROP and CNST, their heads filled from the objects' fields and
// their arrays written as held.
#include <vector>

#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/set_writer.h"
#include "engine/modelio/writer_state.h"
#include "engine/render/mesh_record.h"

namespace {

uint32_t Id(const void* object) {
  return WriterObjectId(object);
}

// count entries of an array; zeros in their place when the array is missing, so the entry
// keeps the size its head gives.
void WriteArray(TempChunkFile kind, const void* array, uint64_t count, size_t entry_size) {
  // When the array is present its bytes are copied directly. When it is null, zeros go out in
  // pieces of at most 4096 bytes: 10,000 bytes are written as 4096, 4096 and 1808.
  const uint64_t bytes = count * entry_size;
  if (array) {
    WriteChunkBytes(kind, array, static_cast<uint32_t>(bytes));
    return;
  }
  static const uint8_t kZeros[4096] = {};
  for (uint64_t left = bytes; left > 0;) {
    const uint32_t n = left < sizeof kZeros ? static_cast<uint32_t>(left) : sizeof kZeros;
    WriteChunkBytes(kind, kZeros, n);
    left -= n;
  }
}

}  // namespace

// Writes the set header, then for each cloth a head, one record per collision sphere, and the
// particle and spring arrays copied as held.
void WriteClothSet(ClothSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkCloths, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const Cloth* cloth = set->members[i];
    FileClothHead head = {};
    head.frame_id = Id(cloth->frame);
    head.mass_factor = cloth->mass_factor;
    head.gravity[0] = cloth->gravity.x;
    head.gravity[1] = cloth->gravity.y;
    head.gravity[2] = cloth->gravity.z;
    head.drag = cloth->drag;
    head.spring_length = cloth->spring_length;
    head.stiffness = cloth->stiffness;
    head.spring_damping = cloth->spring_damping;
    head.time_scale = cloth->time_scale;
    // A count becomes 0 when its array is null. The head then promises no entries, and the loop
    // and WriteArray calls below write none.
    head.sphere_count = cloth->spheres ? cloth->sphere_count : 0;
    head.particle_count = cloth->particles ? cloth->particle_count : 0;
    head.spring_count = cloth->springs ? cloth->spring_count : 0;
    WriteChunkBytes(kChunkCloths, &head, sizeof head);
    for (uint32_t s = 0; s < head.sphere_count; ++s) {
      const ClothSphere& sphere = cloth->spheres[s];
      FileClothSphere record = {};
      // Each sphere refers to its frame by the writer's id, like the cloth's own frame.
      record.frame_id = Id(sphere.frame);
      record.centre[0] = sphere.centre.x;
      record.centre[1] = sphere.centre.y;
      record.centre[2] = sphere.centre.z;
      record.radius = sphere.radius;
      WriteChunkBytes(kChunkCloths, &record, sizeof record);
    }
    WriteArray(kChunkCloths, cloth->particles, head.particle_count, sizeof(ClothParticle));
    WriteArray(kChunkCloths, cloth->springs, head.spring_count, sizeof(ClothSpring));
  }
}

// Writes a head per envelope with its name, frame and mesh ids and bone count. Each bone follows
// as its frame id and vertex count, then four arrays of vertex_count entries each.
void WriteSkinEnvelopeSet(SkinEnvelopeSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkEnvelopes, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const SkinEnvelope* envelope = set->members[i];
    FileEnvelopeHead head = {};
    PutTerminatedText(reinterpret_cast<uint8_t*>(head.name), sizeof head.name,
                      envelope->header.name);
    head.frame_id = Id(envelope->frame);
    head.mesh_id = Id(envelope->mesh);
    head.bone_count = envelope->bones ? envelope->bone_count : 0;
    WriteChunkBytes(kChunkEnvelopes, &head, sizeof head);
    for (uint32_t b = 0; b < head.bone_count; ++b) {
      const EnvelopeBone& bone = envelope->bones[b];
      // vertex_count is written as held, even when a bone array is null. WriteArray pads any
      // missing array with zeros, so all four arrays keep the length this word gives.
      const uint32_t words[2] = {Id(bone.frame), bone.vertex_count};
      WriteChunkBytes(kChunkEnvelopes, words, sizeof words);
      WriteArray(kChunkEnvelopes, bone.offsets, bone.vertex_count, sizeof(D3DXVECTOR3));
      WriteArray(kChunkEnvelopes, bone.normals, bone.vertex_count, sizeof(D3DXVECTOR3));
      WriteArray(kChunkEnvelopes, bone.indices, bone.vertex_count, sizeof(int32_t));
      WriteArray(kChunkEnvelopes, bone.weights, bone.vertex_count, sizeof(float));
    }
  }
}

// Each deformer is one fixed-size record with no arrays after it.
void WriteJiggleDeformerSet(JiggleDeformerSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkJiggles, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const JiggleDeformer* d = set->members[i];
    FileJiggleRecord record = {};
    PutTerminatedText(reinterpret_cast<uint8_t*>(record.name), sizeof record.name,
                      d->header.name);
    record.driver_id = Id(d->driver);
    record.bound_id = Id(d->bound);
    record.radius = d->radius;
    record.centre[0] = d->rest_centre.x;
    record.centre[1] = d->rest_centre.y;
    record.centre[2] = d->rest_centre.z;
    record.curve_length = d->curve_length;
    record.curve_cycles = d->curve_cycles;
    record.follow_driver = d->follow_driver;
    // The table pairs each vector with the record's float triple of the same index: gravity, tilt
    // scale and carry factor.
    const D3DXVECTOR3* vectors[3] = {&d->gravity, &d->tilt_scale, &d->carry_factor};
    float* fields[3] = {record.gravity, record.tilt_scale, record.carry_factor};
    for (int v = 0; v < 3; ++v) {
      fields[v][0] = vectors[v]->x;
      fields[v][1] = vectors[v]->y;
      fields[v][2] = vectors[v]->z;
    }
    WriteChunkBytes(kChunkJiggles, &record, sizeof record);
  }
}

// Writes a head per constraint, then six arrays of count entries each, filled with zeros where
// missing, and finally the saved vertices.
void WriteVertexConstraintSet(VertexConstraintSet* set) {
  if (!set) return;
  WriteSetHeader(kChunkConstraints, AsObject(set), set->member_count);
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const VertexConstraint* c = set->members[i];
    FileConstraintHead head = {};
    PutTerminatedText(reinterpret_cast<uint8_t*>(head.name), sizeof head.name, c->header.name);
    head.source_frame_id = Id(c->source_frame);
    head.source_mesh_id = Id(c->source_mesh);
    head.target_frame_id = Id(c->target_frame);
    head.target_mesh_id = Id(c->target_mesh);
    head.count = c->count;
    // Unlike count, the saved vertex count drops to 0 when there are no saved vertices, so that
    // array is left out rather than filled with zeros.
    head.saved_vertex_count = c->saved_vertices ? c->saved_vertex_count : 0;
    head.apply_order = c->apply_order;
    WriteChunkBytes(kChunkConstraints, &head, sizeof head);
    const uint32_t n = c->count;
    WriteArray(kChunkConstraints, c->target_indices, n, sizeof(uint16_t));
    WriteArray(kChunkConstraints, c->source_indices, n, sizeof(uint16_t));
    WriteArray(kChunkConstraints, c->weights, n, sizeof(float));
    WriteArray(kChunkConstraints, c->position_offsets, n, sizeof(D3DXVECTOR3));
    WriteArray(kChunkConstraints, c->normal_offsets, n, sizeof(D3DXVECTOR3));
    WriteArray(kChunkConstraints, c->distance_limits, n, sizeof(float));
    WriteArray(kChunkConstraints, c->saved_vertices, head.saved_vertex_count, sizeof(MeshVertex));
  }
}
