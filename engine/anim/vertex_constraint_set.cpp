/*
 * Groups vertex constraints so they are applied and restored together, each with its own target
 * frame's world matrix. Removing a member also clears its target mesh's back link when that link
 * points at it. Every entry point accepts a null set and does nothing.
 */
#include "engine/anim/vertex_constraint_set.h"

#include "engine/anim/object_group.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/render/frame.h"
#include "engine/render/mesh_record.h"

HRESULT CreateVertexConstraintSet(VertexConstraintSet** out) {
  return CreateObjectRecord(out, kTypeVertexConstraintSet);
}

void AddVertexConstraintToSet(VertexConstraintSet* set, VertexConstraint* constraint) {
  if (set) AppendGroupMember(set->member_count, set->members, constraint);
}

void RemoveVertexConstraintFromSet(VertexConstraintSet* set, VertexConstraint* constraint) {
  if (!set) return;
  // A constraint that is not a member leaves both the set and its mesh link untouched.
  const int64_t at = FindGroupMember(set->member_count, set->members, constraint);
  if (at < 0) return;
  // The link is cleared only when it points at this constraint, so another constraint's link on
  // the same mesh stays.
  if (Mesh* target = constraint->target_mesh; target && target->vertex_constraint == constraint)
    target->vertex_constraint = nullptr;
  RemoveGroupMemberAt(set->member_count, set->members, static_cast<uint32_t>(at));
}

void ApplyVertexConstraintSet(VertexConstraintSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    VertexConstraint* c = set->members[i];
    // Members without a target frame are skipped.
    if (c->target_frame) ApplyVertexConstraint(c, &c->target_frame->world);
  }
}

void RestoreVertexConstraintSetVertices(VertexConstraintSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) RestoreConstrainedVertices(set->members[i]);
}

void RestoreVertexConstraintSetMeshes(VertexConstraintSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) RestoreConstraintTargetMesh(set->members[i]);
}

void DestroyVertexConstraintSet(VertexConstraintSet* set) {
  DestroyGroupRecord(set);
}
