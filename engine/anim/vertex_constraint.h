// Vertex constraints: chosen vertices of a target mesh glued to their nearest vertices of a
// source mesh, so that seams between separately moved meshes of a model stay closed. Setup
// pairs each constrained vertex with its nearest source vertex and keeps the offset between
// them; every frame the render queues pull the vertex toward the source vertex plus that offset,
// carried by the source frame's current world matrix. A mesh counts as skinned when its skin
// envelope link is set: its vertices are already in world space.
//
// The frames are held without references and must outlive the constraint; the meshes are held
// without references too, but a mesh that is destroyed takes itself out of every live constraint
// (ForgetVertexConstraintMesh), which then moves nothing. The target mesh's vertex_constraint
// link points back at it. The arrays come whole from the model files, so every index is checked
// where it is used: a target or source index outside its mesh or the saved copy is skipped, and
// restores copy no more than both hold.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct Mesh;
struct MeshVertex;

struct VertexConstraint {
  EngineObject header;
  Frame* source_frame;  // its world matrix carries the source vertices
  Mesh* source_mesh;    // searched for the nearest vertices
  Frame* target_frame;  // carries the target mesh
  Mesh* target_mesh;    // whose vertices are moved
  uint32_t count;       // constrained vertices
  uint16_t* target_indices;          // owned, count entries
  uint16_t* source_indices;          // owned, the nearest source vertex of each
  float* weights;                    // owned, pull strengths (1 after setup)
  D3DXVECTOR3* position_offsets;     // owned, source vertex to target vertex, source mesh space
  D3DXVECTOR3* normal_offsets;       // owned, source normal to target normal
  float* distance_limits;            // owned, 0: no limit
  uint32_t saved_vertex_count;       // the target mesh's vertex count when saved
  MeshVertex* saved_vertices;        // owned, the whole target mesh at setup (or as loaded)
  uint32_t apply_order;              // the constraint queue applies larger values first
  VertexConstraint* live_prev;       // the module's list of live constraints
  VertexConstraint* live_next;
};

HRESULT CreateVertexConstraint(VertexConstraint** out);
// Pairs each of the count target vertices with its nearest source vertex (ties to the lower
// index) and saves the whole target mesh; links the target mesh here unless it has a link.
// Nothing changes unless both frames and both meshes are given.
void SetupVertexConstraint(VertexConstraint* constraint, Frame* source_frame, Mesh* source_mesh,
                           Frame* target_frame, Mesh* target_mesh, const uint16_t* target_indices,
                           uint32_t count);
// Pulls the constrained vertices toward their source vertices; target_world is the matrix the
// target mesh is drawn with. A skinned source changes nothing.
void ApplyVertexConstraint(VertexConstraint* constraint, const D3DXMATRIX* target_world);
// Puts the saved position and normal of every constrained vertex back.
void RestoreConstrainedVertices(VertexConstraint* constraint);
// Puts the whole saved target mesh back.
void RestoreConstraintTargetMesh(VertexConstraint* constraint);
// At the last reference: the target mesh restored and its link cleared when it points here.
void DestroyVertexConstraint(VertexConstraint* constraint);
// Called by a mesh that is being destroyed: every live constraint that has it as its source or
// target mesh lets go of it (the pointer becomes null; nothing is written into the mesh).
void ForgetVertexConstraintMesh(const Mesh* mesh);
