// Skin envelopes: software skinning of one mesh by several bone frames. Each frame every listed
// vertex is rebuilt as the weighted sum of its bind position and normal carried by each bone's
// current world matrix, on the system copy of the vertices. The render queues drive it: every
// adder resets the weights of a mesh whose skin envelope link is set (once a frame, by the
// mesh's skin_reset flag), and the flush skins each queued skinned mesh and draws it with an
// identity world, its vertices being in world space then. During skinning a vertex's blend
// weight holds the sum of the weights applied to it so far this frame.
//
// The envelope and its mesh point at each other without references (a mesh that is destroyed
// takes itself out of every live envelope that names it); the bones' frames are held without
// references too. The bone arrays come whole from the model files, so a vertex index outside the
// mesh is skipped, and a bone without a frame moves nothing.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct Mesh;

struct EnvelopeBone {
  Frame* frame;           // the bone; no reference
  uint32_t vertex_count;  // vertices this bone moves
  int32_t* indices;       // owned, mesh vertex indices
  float* weights;         // owned
  D3DXVECTOR3* offsets;   // owned, bind positions in the bone's space
  D3DXVECTOR3* normals;   // owned, bind normals in the bone's space
};

struct SkinEnvelope {
  EngineObject header;
  Frame* frame;  // carries the skinned mesh; no reference
  Mesh* mesh;    // the skinned mesh; no reference; its skin_envelope link points here
  uint32_t bone_count;
  EnvelopeBone* bones;  // owned, one entry per added bone
  SkinEnvelope* live_prev;  // the module's list of live envelopes
  SkinEnvelope* live_next;
};

HRESULT CreateSkinEnvelope(SkinEnvelope** out);
// Appends a bone with four zero-filled arrays of vertex_count entries for the reader to fill,
// and makes frame and mesh the envelope's (linking the mesh here; without a mesh nothing is
// linked).
void AddSkinEnvelopeBone(SkinEnvelope* envelope, Frame* bone, Frame* frame, Mesh* mesh,
                         uint32_t vertex_count);
// The same with the bone's arrays copied from a file's 32 bytes a vertex, array after array:
// vertex_count offsets, normals, indices, then weights.
void AddSkinEnvelopeBoneFrom(SkinEnvelope* envelope, Frame* bone, Frame* frame, Mesh* mesh,
                             uint32_t vertex_count, const uint8_t* arrays);
// Skins the mesh: the first bone that reaches a vertex after a reset sets it, later ones add to
// it, and once the weights reach 0.999 the remainder to exactly 1 is the last share.
void ApplySkinEnvelope(SkinEnvelope* envelope);
// Zeroes the weight sums of every listed vertex, unless the mesh was reset since its last
// skinning.
void ResetSkinEnvelopeWeights(SkinEnvelope* envelope);
// At the last reference: the mesh's link is cleared when it points here.
void DestroySkinEnvelope(SkinEnvelope* envelope);
// Called by a mesh that is being destroyed: every live envelope of that mesh lets go of it and
// skins nothing from then on.
void ForgetSkinEnvelopeMesh(const Mesh* mesh);
