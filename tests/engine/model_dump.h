// A live model written out as text lines, one per object or key, so that two models can be
// compared object by object with a readable difference: frames depth first (particle-made frames
// left out) with their matrices, fields, visuals, blend meshes and lights, then every set with
// its keys by time. Floats are written exactly (hexadecimal), references by the object's name.
// Frame-track keys are listed at whole times only (the files keep no others).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/anim/animation_set.h"
#include "engine/anim/blend_mesh.h"
#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/modelio/model_record.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

// Collects text lines in call order. DumpModel calls Frames first and then Sets, so two dumps
// compare line by line. Each method reads engine structures directly and writes their fields as
// raw bytes through Hex, and objects by name through Name.
class ModelDump {
 public:
  // The finished dump; each method only appends, so the order of calls fixes the order of lines.
  std::vector<std::string> lines;

  void Line(const std::string& text) { lines.push_back(text); }
  // The bytes of any record, as hexadecimal.
  static std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
      // The high nibble comes first, so byte 0xa7 becomes "a7" and size bytes give 2*size
      // characters in memory order.
      out += digits[bytes[i] >> 4];
      out += digits[bytes[i] & 15];
    }
    return out;
  }
  // The size is sizeof of the deduced type, so an array argument such as a matrix is dumped whole
  // rather than as a pointer.
  template <typename T>
  static std::string Hex(const T& value) {
    return Hex(&value, sizeof value);
  }
  // A non-null pointer is read as an EngineObject to reach its name field, so every object passed
  // here must begin with that layout.
  static std::string Name(const void* object) {
    return object ? std::string(static_cast<const EngineObject*>(object)->name) : "(none)";
  }

  void Material(const char* what, const ::Material* m) {
    // A missing material still writes a line, so the dump keeps the same number of lines either
    // way.
    if (!m) return Line(std::string(what) + " material none");
    Line(std::string(what) + " material " + Name(m) + " " + Hex(m->device_material));
  }
  // The full count is printed, but no more than four texture names are. The sources and
  // destinations are always read as 16 bytes each, whatever the count.
  void Textures(const char* what, ::Texture* const* textures, int count, const void* sources,
                const void* destinations) {
    std::string line = std::string(what) + " textures " + std::to_string(count);
    for (int s = 0; s < count && s < 4; ++s) line += " " + Name(textures[s]);
    Line(line + " " + Hex(sources, 16) + " " + Hex(destinations, 16));
  }
  // Expects a non-null mesh; Visual checks for null before calling it. Indices are dumped as two
  // bytes each.
  void Mesh(const ::Mesh* m) {
    Line("mesh " + Name(m) + " mode " + std::to_string(m->draw_mode) + " kind " +
         std::to_string(m->primitive_kind) + " bias " + std::to_string(m->z_bias) + " " +
         std::to_string(m->priority) + " " + std::to_string(m->distance_bias));
    Material("mesh", m->material);
    Textures("mesh", m->textures, m->texture_count, m->source_blend, m->destination_blend);
    Line("mesh vertices " + Hex(m->vertices, m->vertex_count * sizeof(MeshVertex)));
    Line("mesh indices " + Hex(m->indices, m->index_count * 2));
  }
  void Visual(EngineObject* visual) {
    if (!visual) return;
    // Any visual that is not a mesh is read as a MeshList, and each of its meshes is dumped in
    // list order.
    if (GetObjectType(visual) == kTypeMesh) return Mesh(reinterpret_cast<::Mesh*>(visual));
    const MeshList* list = reinterpret_cast<const MeshList*>(visual);
    Line("list " + Name(list) + " of " + std::to_string(list->count));
    for (int32_t i = 0; i < list->count; ++i) Mesh(list->meshes[i]);
  }
  void Blend(const BlendMesh* b) {
    Line("blend mode " + std::to_string(b->draw_mode) + " words " + Hex(b->file_words));
    Material("blend", b->material);
    Textures("blend", b->textures, static_cast<int>(b->texture_count), b->source_blend,
             b->destination_blend);
    // Both rest arrays are read as vertex_count vertices each.
    Line("blend a " + Hex(b->rest_a, b->vertex_count * sizeof(MeshVertex)));
    Line("blend b " + Hex(b->rest_b, b->vertex_count * sizeof(MeshVertex)));
    Line("blend indices " + Hex(b->indices, b->index_count * 2));
  }
  void Frames(Frame* frame) {
    // Returning here also skips the frame's whole subtree, so the children of a particle-made
    // frame are never dumped either.
    if (!frame || frame->particle_made) return;
    Line("frame " + Name(frame) + " under " + Name(frame->parent) + " local " +
         Hex(frame->local) + " face " + std::to_string(frame->face_camera) + " fog off " +
         std::to_string(frame->no_fog) + " angles " + Hex(frame->angles) + " euler " +
         Hex(frame->stored_euler) + " words " + Hex(frame->file_words7) + " attach " +
         frame->attach_name + " to " + Name(frame->attach_target));
    // The ik line is written only when an effector is set, so frames without one add no line.
    if (frame->ik_effector) {
      Line("ik " + std::to_string(frame->ik_mode) + " " + std::to_string(frame->ik_joint_count) +
           " " + Name(frame->ik_effector));
    }
    Visual(frame->visual);
    if (frame->blend_mesh) {
      Line("blend reference " + Name(frame->blend_reference));
      Blend(frame->blend_mesh);
    }
    if (frame->light) Line("light " + Hex(frame->light->light));
    // Children follow their parent in child-list order, which gives a depth-first walk with the
    // parent first.
    for (FrameChildNode* n = frame->first_child; n; n = n->next) Frames(n->child);
  }

  // Starts at slot 0 and follows next links until a link is negative or key_count keys have been
  // visited, so a link cycle cannot loop forever. Key times 3.0 and 0.0 are kept, 2.5 is dropped,
  // and NaN is dropped because trunc(NaN) never compares equal to itself.
  template <typename Key, typename Index>
  static std::vector<const Key*> WholeTimeKeys(const KeyedTrack<Key, Index>& track) {
    std::vector<const Key*> keys;
    int32_t at = 0;
    for (uint32_t n = 0; at >= 0 && n < track.key_count; ++n) {
      if (std::trunc(track.keys[at].time) == track.keys[at].time) keys.push_back(&track.keys[at]);
      at = track.keys[at].next;
    }
    return keys;
  }
  // Each set is dumped in this fixed order, and a set the model lacks writes no line at all.
  void Sets(const ModelRecord& m) {
    if (const AnimationSet* s = m.animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        Line("animation of " + Name(s->members[i]->target));
        for (const TransformKey* k : WholeTimeKeys(s->members[i]->track))
          Line("  key " + Hex(k, offsetof(TransformKey, previous)));
      }
    }
    if (const MaterialAnimationSet* s = m.material_animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const MaterialAnimation* a = s->members[i];
        Line("material track " + Name(a->material) + " loop " + std::to_string(a->loop));
        for (const MaterialAnimationKey* k = a->keys.first; k; k = k->next)
          Line("  key " + Hex(k->time) + " " + Hex(k->material));
      }
    }
    if (const TextureAnimationSet* s = m.texture_animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const TextureAnimation* a = s->members[i];
        Line("texture animation " + Name(a->frame) + " " +
             Hex(&a->mode, sizeof(int32_t) * 4) + Hex(&a->direction, sizeof(int32_t) * 5) +
             Hex(&a->parameter1, sizeof(int32_t) * 2) + " snapshots " +
             std::to_string(a->snapshot_count));
      }
    }
    if (const LightAnimationSet* s = m.light_animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        Line("light track");
        for (const LightAnimationKey* k = s->members[i]->keys.first; k; k = k->next)
          Line("  key " + Hex(k->time) + " " + Hex(k->light));
      }
    }
    if (const ParticleSet* s = m.particle_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const Particle* p = s->members[i];
        // The particle is placed by the parent of its frame, or by (none) when it has no frame.
        Line("particle under " + Name(p->frame ? p->frame->parent : nullptr) + " delay " +
             Hex(p->delay) + " elements " + std::to_string(p->element_count) + " loop " +
             std::to_string(p->loop) + " " + std::to_string(p->billboard) + " words " +
             Hex(p->stored_words) + " random " + std::to_string(p->random_count) +
             Hex(p->random_kinds) + Hex(p->random_ranges));
        // The centre and material tracks are dereferenced without a check, so every particle in
        // the set must have both.
        for (const TransformKey* k : WholeTimeKeys(p->centre_track->track))
          Line("  centre " + Hex(k->time) + Hex(k->rotation) + Hex(k->position) + Hex(k->scale));
        if (p->element_count > 0) {
          // Only the first element's track is dumped, and only when the particle has at least one
          // element.
          for (const ParticleKey* k : WholeTimeKeys(p->elements[0]->track))
            Line("  element " + Hex(k->time) + Hex(k->angle) + Hex(k->position) + Hex(k->scale));
        }
        for (const MaterialAnimationKey* k = p->material_track->keys.first; k; k = k->next)
          Line("  material " + Hex(k->time) + " " + Hex(k->material));
      }
    }
    if (const MorphAnimationSet* s = m.morph_animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const MorphAnimation* a = s->members[i];
        Line("morph of " + Name(a->mesh));
        for (const MorphKey* k = a->first_key; k; k = k->next)
          Line("  key " + Hex(k->time) + " " + std::to_string(k->curve) + " " + k->name + " " +
               Hex(k->vertices, k->vertex_count * sizeof(MeshVertex)));
      }
    }
    if (const ClothSet* s = m.cloth_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const Cloth* c = s->members[i];
        // Writes the gravity bytes, then six floats starting at drag.
        Line("cloth " + Name(c->frame) + " " + Hex(c->gravity) +
             Hex(&c->drag, sizeof(float) * 6) + " spheres " + std::to_string(c->sphere_count));
        for (uint32_t k = 0; k < c->sphere_count; ++k)
          Line("  sphere " + Name(c->spheres[k].frame) + Hex(c->spheres[k].centre) +
               Hex(c->spheres[k].radius));
        Line("  particles " + Hex(c->particles, c->particle_count * sizeof(ClothParticle)));
        Line("  springs " + Hex(c->springs, c->spring_count * sizeof(ClothSpring)));
      }
    }
    if (const TexturePatternAnimationSet* s = m.texture_pattern_animation_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const TexturePatternAnimation* a = s->members[i];
        Line("pattern " + Name(a->frame) + " " + std::to_string(a->columns) + "x" +
             std::to_string(a->rows) + " kept " + std::to_string(a->kept_value));
        for (const TexturePatternKey* k : WholeTimeKeys(a->track))
          Line("  key " + Hex(k->time) + " " + std::to_string(k->cell));
      }
    }
    if (const SkinEnvelopeSet* s = m.skin_envelope_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const SkinEnvelope* e = s->members[i];
        Line("envelope " + Name(e) + " " + Name(e->frame) + " " + Name(e->mesh));
        for (uint32_t b = 0; b < e->bone_count; ++b) {
          const EnvelopeBone& bone = e->bones[b];
          const size_t n = bone.vertex_count;
          // Each bone's vertex_count entries take 4 bytes of index, 4 of weight, 12 of offset and
          // 12 of normal.
          Line("  bone " + Name(bone.frame) + " " + Hex(bone.indices, 4 * n) +
               Hex(bone.weights, 4 * n) + Hex(bone.offsets, 12 * n) + Hex(bone.normals, 12 * n));
        }
      }
    }
    if (const JiggleDeformerSet* s = m.jiggle_deformer_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const JiggleDeformer* d = s->members[i];
        Line("jiggle " + Name(d) + " " + Name(d->driver) + " " + Name(d->bound) + " " +
             Hex(d->radius) + Hex(d->rest_centre) + Hex(d->curve_length) + Hex(d->curve_cycles) +
             std::to_string(d->follow_driver) + Hex(d->gravity) + Hex(d->tilt_scale) +
             Hex(d->carry_factor));
      }
    }
    if (const VertexConstraintSet* s = m.vertex_constraint_set) {
      for (uint32_t i = 0; i < s->member_count; ++i) {
        const VertexConstraint* c = s->members[i];
        const size_t n = c->count;
        Line("constraint " + Name(c) + " " + Name(c->source_frame) + " " + Name(c->source_mesh) +
             " " + Name(c->target_frame) + " " + Name(c->target_mesh) + " order " +
             std::to_string(c->apply_order));
        // Each of the count entries takes 2 bytes per index, 4 per weight, 12 per offset and 4 per
        // distance limit.
        Line("  " + Hex(c->target_indices, 2 * n) + Hex(c->source_indices, 2 * n) +
             Hex(c->weights, 4 * n) + Hex(c->position_offsets, 12 * n) +
             Hex(c->normal_offsets, 12 * n) + Hex(c->distance_limits, 4 * n));
        Line("  saved " + Hex(c->saved_vertices, c->saved_vertex_count * sizeof(MeshVertex)));
      }
    }
  }
};

// The dump of a whole model.
inline std::vector<std::string> DumpModel(const ModelRecord& model) {
  // Every call builds a fresh dump, so its lines start empty. Frames are written before the sets.
  ModelDump dump;
  dump.Frames(model.root);
  dump.Sets(model);
  return dump.lines;
}
