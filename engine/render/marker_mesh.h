// Mesh-level geometry helpers of the engine's toolbox: a stretch along x and the two small
// marker meshes (an arrow along +x and a diamond about the origin) that mark a frame's place and
// heading in a scene.
#pragma once

#include <cstdint>

struct Mesh;

// Multiplies the x of every vertex position of mesh by factor, through the mesh's vertex lock
// (so the next draw uploads the change). Nothing for a null or empty mesh.
void ScaleMeshVerticesX(Mesh* mesh, float factor);

// A new six-vertex, eight-triangle mesh in the mesh vertex format with DefaultMaterial, or null
// when the mesh cannot be made. The axis marker runs from the origin to (1, 0, 0) with its wide
// end at x = 0.2; the diamond spans -0.2 to 0.2 along x.
Mesh* CreateAxisMarkerMesh();
Mesh* CreateDiamondMarkerMesh();
