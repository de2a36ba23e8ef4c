// The skin pass of a model text: once every frame exists, the SkinWeights after each
// XSkinMeshHeader become the bones of SkinEnvelopes over the meshes their frames show.
#include <cstring>
#include <utility>

#include "engine/anim/deformer_memory.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/base/engine_math.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "engine/render/traversal.h"

namespace {

constexpr float kSmallestWeight = 0.001f;  // lighter weights do not move a vertex

struct SkinWeights {
  char bone[kXNameSize];
  std::vector<int32_t> indices;
  std::vector<float> weights;
  D3DXMATRIX offset;
};

// The next SkinWeights of the Mesh; false (the text refused) when the Mesh ends first.
const char* ReadSkinWeights(const char* p, int32_t vertex_count, SkinWeights* out) {
  XLexer* lexer = &XLoad.lexer;
  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    if (*p == '}') {  // fewer SkinWeights than the header counts
      RefuseXText();
      return p;
    }
    if (MatchesXKeyword(lexer, p, "SkinWeights ")) break;
    p = SkipUnknownXItem(lexer, p);
  }
  char unused[kXNameSize];
  p = ReadXObjectStart(lexer, p, unused, sizeof unused);
  p = ReadBracedName(lexer, p, out->bone, sizeof out->bone);
  int32_t count = 0;
  p = ReadInt(lexer, p, &count);
  if (!XTextHolds(p, count, 2)) return p;
  out->indices.resize(count);
  out->weights.resize(count);
  for (int32_t& index : out->indices) {
    p = ReadInt(lexer, p, &index);
    if (index < 0 || index >= vertex_count) {
      RefuseXText();
      return p;
    }
  }
  for (float& weight : out->weights) p = ReadFloat(lexer, p, &weight);
  for (int i = 0; i < 16; ++i) p = ReadFloat(lexer, p, &out->offset(i / 4, i % 4));
  return SkipXObjectBody(lexer, p);
}

// The pairs (vertex of the mesh, weight) that one SkinWeights gives one mesh of the target.
struct MeshPairs {
  Mesh* mesh;
  std::vector<std::pair<int32_t, float>> pairs;
};

// For a Mesh, the source index is the vertex index; for a MeshList, a weight goes to the first
// member vertex (members in order) copied from that source vertex.
void PairWeights(EngineObject* target, const SkinWeights& weights, std::vector<MeshPairs>* out) {
  Mesh* single = nullptr;
  uint32_t count = 0;
  Mesh* const* meshes = GetVisualMeshes(target, &single, &count);
  out->clear();
  if (GetObjectType(target) == kTypeMesh) {
    MeshPairs pairs{single, {}};
    for (size_t i = 0; i < weights.indices.size(); ++i) {
      const int32_t v = weights.indices[i];
      // A weight for a vertex the mesh does not have (the owner shows another mesh) is skipped.
      if (weights.weights[i] > kSmallestWeight && static_cast<uint32_t>(v) < single->vertex_count)
        pairs.pairs.emplace_back(v, weights.weights[i]);
    }
    out->push_back(std::move(pairs));
    return;
  }
  // First member vertex of each source index.
  std::vector<std::pair<int32_t, int32_t>> first;  // member, vertex; -1 when none
  for (uint32_t m = 0; m < count; ++m) {
    out->push_back(MeshPairs{meshes[m], {}});
    if (!meshes[m]) continue;
    for (uint32_t k = 0; k < meshes[m]->vertex_count; ++k) {
      const float source = meshes[m]->vertices[k].blend_weight;
      if (!(source >= 0.0f && source < 65536.0f)) continue;
      const size_t s = static_cast<size_t>(source);
      if (s >= first.size()) first.resize(s + 1, {-1, -1});
      if (first[s].first < 0) first[s] = {static_cast<int32_t>(m), static_cast<int32_t>(k)};
    }
  }
  for (size_t i = 0; i < weights.indices.size(); ++i) {
    const size_t v = static_cast<size_t>(weights.indices[i]);
    if (weights.weights[i] <= kSmallestWeight || v >= first.size() || first[v].first < 0)
      continue;
    (*out)[first[v].first].pairs.emplace_back(first[v].second, weights.weights[i]);
  }
}

SkinEnvelope* EnvelopeOfMesh(SkinEnvelopeSet* set, Mesh* mesh) {
  for (uint32_t i = 0; i < set->member_count; ++i)
    if (set->members[i]->mesh == mesh) return set->members[i];
  return nullptr;
}

// Adds the bone to the mesh's envelope (made and appended when the mesh has none yet), with
// offsets from the bind pose (the mesh's vertices when the bone is its first).
void AddBone(SkinEnvelopeSet* set, const MeshPairs& target, Frame* bone, Frame* owner,
             const D3DXMATRIX& offset) {
  Mesh* mesh = target.mesh;
  SkinEnvelope* envelope = EnvelopeOfMesh(set, mesh);
  const bool made = envelope == nullptr;
  if (made && CreateSkinEnvelope(&envelope) != 0) return;
  const uint32_t count = static_cast<uint32_t>(target.pairs.size());
  AddSkinEnvelopeBone(envelope, bone, owner, mesh, count);
  if (!mesh->bind_pose) {
    mesh->bind_pose = AllocArray<MeshVertex>(mesh->vertex_count);
    if (mesh->bind_pose)
      std::memcpy(mesh->bind_pose, mesh->vertices, mesh->vertex_count * sizeof(MeshVertex));
  }
  EnvelopeBone* added = envelope->bone_count ? &envelope->bones[envelope->bone_count - 1] : nullptr;
  if (added && added->frame == bone && added->vertex_count == count && mesh->bind_pose) {
    for (uint32_t i = 0; i < count; ++i) {
      const MeshVertex& v = mesh->bind_pose[target.pairs[i].first];
      added->indices[i] = target.pairs[i].first;
      added->weights[i] = target.pairs[i].second;
      const D3DXVECTOR3 position(v.x, v.y, v.z), normal(v.nx, v.ny, v.nz);
      D3DXVec3TransformCoord(&added->offsets[i], &position, &offset);
      TransformNormal(&added->normals[i], &normal, &offset);
    }
  }
  if (made) {
    AddSkinEnvelopeToSet(set, envelope);
    ReleaseObject(envelope);
  }
}

}  // namespace

void ApplySkinWeights(Frame* top_frame, SkinEnvelopeSet** out) {
  *out = nullptr;
  if (XLoad.skin_headers.empty()) return;
  UpdateSceneTransforms();
  SkinEnvelopeSet* set = nullptr;
  if (CreateSkinEnvelopeSet(&set) != 0) return;
  XLexer* lexer = &XLoad.lexer;
  SkinWeights weights;
  std::vector<MeshPairs> targets;
  for (const SkinHeaderRef& header : XLoad.skin_headers) {
    EngineObject* visual = nullptr;
    GetFrameVisual(header.owner, &visual);
    const char* p = header.position;
    int32_t per_vertex = 0, per_face = 0, bones = 0;
    p = ReadInt(lexer, p, &per_vertex);
    p = ReadInt(lexer, p, &per_face);
    p = ReadInt(lexer, p, &bones);
    if (XTextHolds(p, bones, 17)) p = SkipXObjectBody(lexer, p);
    for (int32_t b = 0; b < bones && !lexer->failed; ++b) {
      p = ReadSkinWeights(p, header.vertex_count, &weights);
      Frame* bone = nullptr;
      // A bone that no frame of the model carries moves nothing.
      if (lexer->failed || !visual || !FindFrameByName(top_frame, weights.bone, &bone)) continue;
      PairWeights(visual, weights, &targets);
      for (const MeshPairs& target : targets) {
        if (target.mesh && !target.pairs.empty())
          AddBone(set, target, bone, header.owner, weights.offset);
      }
    }
    if (visual) ReleaseObject(visual);
    if (lexer->failed) break;
  }
  *out = set;
}
