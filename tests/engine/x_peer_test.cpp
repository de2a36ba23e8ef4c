// A plain .x text file of the standard templates (header, template declarations, a frame with
// its matrix, a mesh with normals, texture coordinates and two inline materials) read by our
// reader and by assimp: per material the same triangles, vertices and diffuse colour.
// kova-test: labels=peer
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_reader.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine_fixture.h"

#if KOVA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

// A cube of eight distinct corners, six quads: three red faces and three green ones.
const char kPlainFile[] =
    "xof 0302txt 0032\r\n"
    "template Header {\r\n"
    " <3D82AB43-62DA-11cf-AB39-0020AF71E433>\r\n"
    " WORD major;\r\n"
    " WORD minor;\r\n"
    " DWORD flags;\r\n"
    "}\r\n"
    "template Vector {\r\n"
    " <3D82AB5E-62DA-11cf-AB39-0020AF71E433>\r\n"
    " FLOAT x;\r\n"
    " FLOAT y;\r\n"
    " FLOAT z;\r\n"
    "}\r\n"
    "template MeshFace {\r\n"
    " <3D82AB5F-62DA-11cf-AB39-0020AF71E433>\r\n"
    " DWORD nFaceVertexIndices;\r\n"
    " array DWORD faceVertexIndices[nFaceVertexIndices];\r\n"
    "}\r\n"
    "Header {\r\n"
    " 1;\r\n"
    " 0;\r\n"
    " 1;\r\n"
    "}\r\n"
    "Frame Cube {\r\n"
    " FrameTransformMatrix {\r\n"
    "  1.000000,0.000000,0.000000,0.000000,\r\n"
    "  0.000000,1.000000,0.000000,0.000000,\r\n"
    "  0.000000,0.000000,1.000000,0.000000,\r\n"
    "  0.000000,2.000000,0.000000,1.000000;;\r\n"
    " }\r\n"
    " Mesh CubeMesh {\r\n"
    "  8;\r\n"
    "  -1.000000;-1.000000;-1.000000;,\r\n"
    "  1.000000;-1.000000;-1.000000;,\r\n"
    "  1.000000;1.000000;-1.000000;,\r\n"
    "  -1.000000;1.000000;-1.000000;,\r\n"
    "  -1.000000;-1.000000;1.000000;,\r\n"
    "  1.000000;-1.000000;1.000000;,\r\n"
    "  1.000000;1.000000;1.000000;,\r\n"
    "  -1.000000;1.000000;1.000000;;\r\n"
    "  6;\r\n"
    "  4;0,3,2,1;,\r\n"
    "  4;4,5,6,7;,\r\n"
    "  4;0,1,5,4;,\r\n"
    "  4;2,3,7,6;,\r\n"
    "  4;1,2,6,5;,\r\n"
    "  4;0,4,7,3;;\r\n"
    "  MeshNormals {\r\n"
    "   8;\r\n"
    "   -0.577350;-0.577350;-0.577350;,\r\n"
    "   0.577350;-0.577350;-0.577350;,\r\n"
    "   0.577350;0.577350;-0.577350;,\r\n"
    "   -0.577350;0.577350;-0.577350;,\r\n"
    "   -0.577350;-0.577350;0.577350;,\r\n"
    "   0.577350;-0.577350;0.577350;,\r\n"
    "   0.577350;0.577350;0.577350;,\r\n"
    "   -0.577350;0.577350;0.577350;;\r\n"
    "   6;\r\n"
    "   4;0,3,2,1;,\r\n"
    "   4;4,5,6,7;,\r\n"
    "   4;0,1,5,4;,\r\n"
    "   4;2,3,7,6;,\r\n"
    "   4;1,2,6,5;,\r\n"
    "   4;0,4,7,3;;\r\n"
    "  }\r\n"
    "  MeshTextureCoords {\r\n"
    "   8;\r\n"
    "   0.000000;0.000000;,\r\n"
    "   1.000000;0.000000;,\r\n"
    "   1.000000;1.000000;,\r\n"
    "   0.000000;1.000000;,\r\n"
    "   0.250000;0.250000;,\r\n"
    "   0.750000;0.250000;,\r\n"
    "   0.750000;0.750000;,\r\n"
    "   0.250000;0.750000;;\r\n"
    "  }\r\n"
    "  MeshMaterialList {\r\n"
    "   2;\r\n"
    "   6;\r\n"
    "   0,0,0,1,1,1;;\r\n"
    "   Material {\r\n"
    "    0.800000;0.100000;0.100000;1.000000;;\r\n"
    "    12.000000;\r\n"
    "    0.500000;0.500000;0.500000;;\r\n"
    "    0.000000;0.000000;0.000000;;\r\n"
    "   }\r\n"
    "   Material {\r\n"
    "    0.100000;0.700000;0.200000;1.000000;;\r\n"
    "    0.000000;\r\n"
    "    0.000000;0.000000;0.000000;;\r\n"
    "    0.000000;0.000000;0.000000;;\r\n"
    "   }\r\n"
    "  }\r\n"
    " }\r\n"
    "}\r\n";

// Per material (keyed by its diffuse red, green, blue): triangles and vertices.
struct MaterialCounts {
  // Summed over every mesh of one colour: for our meshes each three indices make a triangle, and
  // for assimp each face counts once, since triangulation makes every face a triangle.
  uint32_t triangles = 0;
  // Summed vertex counts of the meshes of one colour; the two sides agree only if both keep the
  // same set of corners per material.
  uint32_t vertices = 0;
};
using CountsByColour = std::map<std::tuple<float, float, float>, MaterialCounts>;

class XPeerTest : public StartedEngine {};

// Keys on the diffuse colour rather than mesh order, so the test does not depend on how either
// reader orders or splits its meshes.
TEST_F(XPeerTest, PlainFileReadsAsAssimpReadsIt) {
#if !KOVA_HAVE_ASSIMP
  // Without assimp built in, the test reports as skipped instead of passing with nothing compared.
  GTEST_SKIP() << "assimp is not installed (libassimp-dev)";
#else
  const std::string text = kPlainFile;
  Frame* top = nullptr;
  // A result of 1 is a successful load; only the top frame is asked for, so every other output
  // pointer is null.
  ASSERT_EQ(1, LoadXText(text.data(), nullptr, static_cast<int32_t>(text.size()), nullptr, &top,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // The file's top-level Frame "Cube" hangs as the first child under the returned top frame.
  ASSERT_NE(top->first_child, nullptr);
  Frame* cube = top->first_child->child;
  // _42 is row four, column two of the matrix: the 2.0 of the last row "0,2,0,1" read row by row.
  EXPECT_FLOAT_EQ(cube->local._42, 2.0f);
  Mesh* single = nullptr;
  uint32_t mesh_count = 0;
  // The cube's visual is taken as an array of meshes with its count, so one mesh or a list of
  // several is counted the same way.
  Mesh* const* meshes = GetVisualMeshes(cube->visual, &single, &mesh_count);
  CountsByColour ours;
  for (uint32_t i = 0; i < mesh_count; ++i) {
    ASSERT_NE(meshes[i], nullptr);
    D3DMATERIAL7 m = {};
    GetMaterialData(meshes[i]->material, &m);
    // Both readers parse the same decimal text, so the red key is 0.8, 0.1, 0.1 and the green one
    // 0.1, 0.7, 0.2 on either side, and exact float keys match.
    MaterialCounts& c = ours[{m.dcvDiffuse.r, m.dcvDiffuse.g, m.dcvDiffuse.b}];
    // Each quad fans into two triangles: three quads per material give 6 triangles.
    c.triangles += meshes[i]->index_count / 3;
    c.vertices += meshes[i]->vertex_count;
  }
  // The counts are copied out, so the loaded frames can go before assimp reads the same bytes.
  ReleaseObject(top);

  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(
      text.data(), text.size(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices, "x");
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  CountsByColour theirs;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh* mesh = scene->mMeshes[i];
    aiColor4D diffuse;
    // A mesh whose material has no diffuse colour would leave the key unset, so the read must
    // succeed.
    ASSERT_EQ(AI_SUCCESS, scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE,
                                                                       diffuse));
    MaterialCounts& c = theirs[{diffuse.r, diffuse.g, diffuse.b}];
    c.triangles += mesh->mNumFaces;
    c.vertices += mesh->mNumVertices;
  }

  // The face list 0,0,0,1,1,1 puts three faces on each of the two materials, so exactly two
  // colours are expected.
  ASSERT_EQ(ours.size(), 2u);
  ASSERT_EQ(theirs.size(), ours.size());
  for (const auto& [colour, counts] : ours) {
    SCOPED_TRACE(std::get<0>(colour));
    // Each of our colours must appear once among assimp's; a colour read differently by either
    // side fails here.
    ASSERT_EQ(theirs.count(colour), 1u);
    EXPECT_EQ(counts.triangles, theirs[colour].triangles);
    EXPECT_EQ(counts.vertices, theirs[colour].vertices);
  }
#endif
}

}  // namespace
