// The binary model writer's scene records: frames (FRAM), meshes and mesh lists (MESH), blend
// meshes (BLND), materials (MATE), textures (TEXT), lights (LIGH) and the fog (FOG ), each
// written once per save into its chunk file (writer_state.h).
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct Frame;

// Writes the frame and its subtree depth first, each frame before its children in list order:
// its record, then its visual, blend mesh and light, then the children. A frame already written
// or made by particles is skipped with its subtree. The frame the save started from is written
// with parent id 0. A frame in IK mode 2 first has the rotation of its angles put into its local
// matrix (the live frame changes), its translation kept. 0 when the frame itself was skipped.
int32_t WriteFrameRecords(Frame* frame);

// Writes a Mesh or MeshList as one MESH record with its material and texture records. A list of
// one member is written as that member under the list's id and the member's name; a list of
// several members as sub-meshes, each member holding an undeformed copy of its vertices getting
// that copy back first. 0 when skipped (null, another type, or already written).
int32_t WriteMeshRecords(EngineObject* visual);

// The engine's current fog settings as the one FOG record.
void WriteFogRecord();
