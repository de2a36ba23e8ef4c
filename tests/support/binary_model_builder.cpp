/*
 * Writes a ModelDescription as a binary model file and records marks for every chunk head, record
 * start and count word it writes. A Builder holds the description, the layout chosen for the
 * version letter and a Writer over a BuiltModelFile. Its All method writes the header and then
 * each chunk section in a fixed order; a section is skipped when its list is empty, except fog,
 * and layouts with old_reader set stop after fog. The Writer appends bytes, tags each mark with
 * the chunk it lies in, and patches each chunk's size once the chunk is finished. BuildBinaryModel
 * picks the layout and, for "N", packs the finished image with LZSS behind an unpacked header.
 */
#include "tests/support/binary_model_builder.h"

#include <cstring>

#include "engine/io/lzss.h"

// The kind goes in the top byte, the index in the bits above the low byte, and the low byte of
// part in the low byte; for example, index 2 with part 3 gives (kind << 24) | 0x0203. A negative
// index gives 0, which every writer below uses for "no reference", so a description can pass -1
// for an unset link.
uint32_t ModelDescriptionId(ModelIdKind kind, int32_t index, int32_t part) {
  if (index < 0) return 0;
  return static_cast<uint32_t>(kind) << 24 | static_cast<uint32_t>(index) << 8 |
         static_cast<uint32_t>(part & 0xFF);
}

// A mesh index out of range gives 0. A mesh that Meshes writes without sub-heads (not a list, or a
// list of one part) is referred to by its mesh id with the part ignored; only a list of several
// parts gives a per-part id, matching the sub-head ids that Meshes writes.
uint32_t MeshRefId(const ModelDescription& model, MeshRef ref) {
  if (ref.mesh < 0 || ref.mesh >= static_cast<int32_t>(model.meshes.size())) return 0;
  const ModelDescription::Mesh& mesh = model.meshes[ref.mesh];
  if (!mesh.list || mesh.parts.size() == 1) return ModelDescriptionId(kIdMesh, ref.mesh);
  return ModelDescriptionId(kIdMeshPart, ref.mesh, ref.part);
}

namespace {

// ---- The builder's own layouts ---------------------------------------------------------------
//
// Each version's record layouts, typed from the format's tables into one table per version
// (none copied from another, none taken from the readers' table), so that an offset the readers
// get wrong reads back wrong instead of agreeing with itself. Fields are named, so that the
// comparison with the readers' table goes field by field.
constexpr int32_t X = kAbsent;

// FRAM records.
constexpr FrameRecordLayout kFrameF = {
    .size = 156, .name = 0, .id = 64, .local = 68, .words9 = X, .face_camera = 132,
    .parent = 136, .visual = 140, .light = 144, .blend_mesh = 148, .blend_reference = 152,
    .words7 = X, .euler = X, .no_fog = X, .ik_mode = X, .ik_joint_count = X, .ik_effector = X,
    .angles = X, .attach_name = X, .attach_target = X};
// G's FRAM record is the same as F's, field for field, but it is still typed out on its own.
constexpr FrameRecordLayout kFrameG = {
    .size = 156, .name = 0, .id = 64, .local = 68, .words9 = X, .face_camera = 132,
    .parent = 136, .visual = 140, .light = 144, .blend_mesh = 148, .blend_reference = 152,
    .words7 = X, .euler = X, .no_fog = X, .ik_mode = X, .ik_joint_count = X, .ik_effector = X,
    .angles = X, .attach_name = X, .attach_target = X};
// H grows the record to 216 bytes and puts words7 at 156, with every earlier offset unchanged.
constexpr FrameRecordLayout kFrameH = {
    .size = 216, .name = 0, .id = 64, .local = 68, .words9 = X, .face_camera = 132,
    .parent = 136, .visual = 140, .light = 144, .blend_mesh = 148, .blend_reference = 152,
    .words7 = 156, .euler = X, .no_fog = X, .ik_mode = X, .ik_joint_count = X,
    .ik_effector = X, .angles = X, .attach_name = X, .attach_target = X};
// I keeps bytes 220 to 251, which its readers ignore.
constexpr FrameRecordLayout kFrameI = {
    .size = 252, .name = 0, .id = 64, .local = 68, .words9 = 132, .face_camera = 168,
    .parent = 172, .visual = 176, .light = 180, .blend_mesh = 184, .blend_reference = 188,
    .words7 = 192, .euler = X, .no_fog = X, .ik_mode = X, .ik_joint_count = X,
    .ik_effector = X, .angles = X, .attach_name = X, .attach_target = X};
constexpr FrameRecordLayout kFrameK = {
    .size = 252, .name = 0, .id = 64, .local = 68, .words9 = 132, .face_camera = 168,
    .parent = 172, .visual = 176, .light = 180, .blend_mesh = 184, .blend_reference = 188,
    .words7 = 192, .euler = X, .no_fog = 220, .ik_mode = 224, .ik_joint_count = 228,
    .ik_effector = 232, .angles = 236, .attach_name = X, .attach_target = X};
constexpr FrameRecordLayout kFrameL = {
    .size = 252, .name = 0, .id = 64, .local = 68, .words9 = 132, .face_camera = 168,
    .parent = 172, .visual = 176, .light = 180, .blend_mesh = 184, .blend_reference = 188,
    .words7 = 192, .euler = X, .no_fog = 220, .ik_mode = 224, .ik_joint_count = 228,
    .ik_effector = 232, .angles = 236, .attach_name = X, .attach_target = X};
// M grows the record to 396 bytes, puts euler at 220 and the attachment at 232 and 360, and so
// moves no_fog and the IK fields up to 364 to 395.
constexpr FrameRecordLayout kFrameM = {
    .size = 396, .name = 0, .id = 64, .local = 68, .words9 = 132, .face_camera = 168,
    .parent = 172, .visual = 176, .light = 180, .blend_mesh = 184, .blend_reference = 188,
    .words7 = 192, .euler = 220, .no_fog = 364, .ik_mode = 368, .ik_joint_count = 372,
    .ik_effector = 376, .angles = 380, .attach_name = 232, .attach_target = 360};
constexpr FrameRecordLayout kFrameN = {
    .size = 396, .name = 0, .id = 64, .local = 68, .words9 = 132, .face_camera = 168,
    .parent = 172, .visual = 176, .light = 180, .blend_mesh = 184, .blend_reference = 188,
    .words7 = 192, .euler = 220, .no_fog = 364, .ik_mode = 368, .ik_joint_count = 372,
    .ik_effector = 376, .angles = 380, .attach_name = 232, .attach_target = 360};

// MESH geometry headers: F to I one texture id and 32-byte vertices; K four stages; L on the
// z bias and the translucent-queue words, which move the counts up.
constexpr MeshGeometryLayout kMeshF = {
    .size = 24, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = X,
    .destination_blends = X, .primitive = 12, .vertex_count = 16, .index_count = 20,
    .texture_count = X, .z_bias = X, .priority = X, .distance_bias = X, .vertex_size = 32,
    .stages = 1};
constexpr MeshGeometryLayout kMeshG = {
    .size = 24, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = X,
    .destination_blends = X, .primitive = 12, .vertex_count = 16, .index_count = 20,
    .texture_count = X, .z_bias = X, .priority = X, .distance_bias = X, .vertex_size = 32,
    .stages = 1};
constexpr MeshGeometryLayout kMeshH = {
    .size = 24, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = X,
    .destination_blends = X, .primitive = 12, .vertex_count = 16, .index_count = 20,
    .texture_count = X, .z_bias = X, .priority = X, .distance_bias = X, .vertex_size = 32,
    .stages = 1};
constexpr MeshGeometryLayout kMeshI = {
    .size = 24, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = X,
    .destination_blends = X, .primitive = 12, .vertex_count = 16, .index_count = 20,
    .texture_count = X, .z_bias = X, .priority = X, .distance_bias = X, .vertex_size = 32,
    .stages = 1};
// With four stages, the texture ids fill bytes 8 to 23 and the source and destination blends fill
// 24 to 39 and 40 to 55, four bytes per stage. The vertex counts then follow at 60.
constexpr MeshGeometryLayout kMeshK = {
    .size = 72, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = 24,
    .destination_blends = 40, .primitive = 56, .vertex_count = 60, .index_count = 64,
    .texture_count = 68, .z_bias = X, .priority = X, .distance_bias = X, .vertex_size = 60,
    .stages = 4};
// L puts z_bias at 60, so primitive stays at 56 while both counts and texture_count each move up
// by four. The header is 332 bytes, and any byte that no field covers stays zero.
constexpr MeshGeometryLayout kMeshL = {
    .size = 332, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = 24,
    .destination_blends = 40, .primitive = 56, .vertex_count = 64, .index_count = 68,
    .texture_count = 72, .z_bias = 60, .priority = 76, .distance_bias = 80, .vertex_size = 60,
    .stages = 4};
constexpr MeshGeometryLayout kMeshM = {
    .size = 332, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = 24,
    .destination_blends = 40, .primitive = 56, .vertex_count = 64, .index_count = 68,
    .texture_count = 72, .z_bias = 60, .priority = 76, .distance_bias = 80, .vertex_size = 60,
    .stages = 4};
constexpr MeshGeometryLayout kMeshN = {
    .size = 332, .draw_mode = 0, .material = 4, .textures = 8, .source_blends = 24,
    .destination_blends = 40, .primitive = 56, .vertex_count = 64, .index_count = 68,
    .texture_count = 72, .z_bias = 60, .priority = 76, .distance_bias = 80, .vertex_size = 60,
    .stages = 4};

// BLND geometry headers (offset 0 is a zero word in every version): F to I 36-byte weighted
// vertices; K the texture count and four stages; L on the three carried words around the counts.
constexpr BlendGeometryLayout kBlendF = {
    .size = 24, .material = 4, .texture_count = X, .textures = 8, .source_blends = X,
    .destination_blends = X, .draw_mode = 12, .vertex_count = 16, .index_count = 20,
    .words = {X, X, X}, .vertex_size = 36, .stages = 1};
constexpr BlendGeometryLayout kBlendG = {
    .size = 24, .material = 4, .texture_count = X, .textures = 8, .source_blends = X,
    .destination_blends = X, .draw_mode = 12, .vertex_count = 16, .index_count = 20,
    .words = {X, X, X}, .vertex_size = 36, .stages = 1};
constexpr BlendGeometryLayout kBlendH = {
    .size = 24, .material = 4, .texture_count = X, .textures = 8, .source_blends = X,
    .destination_blends = X, .draw_mode = 12, .vertex_count = 16, .index_count = 20,
    .words = {X, X, X}, .vertex_size = 36, .stages = 1};
constexpr BlendGeometryLayout kBlendI = {
    .size = 24, .material = 4, .texture_count = X, .textures = 8, .source_blends = X,
    .destination_blends = X, .draw_mode = 12, .vertex_count = 16, .index_count = 20,
    .words = {X, X, X}, .vertex_size = 36, .stages = 1};
// K's texture_count at 8 pushes the four texture ids to 12 to 27, so each blend array and the
// counts sit four bytes later than in MESH.
constexpr BlendGeometryLayout kBlendK = {
    .size = 72, .material = 4, .texture_count = 8, .textures = 12, .source_blends = 28,
    .destination_blends = 44, .draw_mode = 60, .vertex_count = 64, .index_count = 68,
    .words = {X, X, X}, .vertex_size = 60, .stages = 4};
// L's three words at 64, 76 and 80 sit around the counts, which move from 64 and 68 up to 68 and
// 72.
constexpr BlendGeometryLayout kBlendL = {
    .size = 332, .material = 4, .texture_count = 8, .textures = 12, .source_blends = 28,
    .destination_blends = 44, .draw_mode = 60, .vertex_count = 68, .index_count = 72,
    .words = {64, 76, 80}, .vertex_size = 60, .stages = 4};
constexpr BlendGeometryLayout kBlendM = {
    .size = 332, .material = 4, .texture_count = 8, .textures = 12, .source_blends = 28,
    .destination_blends = 44, .draw_mode = 60, .vertex_count = 68, .index_count = 72,
    .words = {64, 76, 80}, .vertex_size = 60, .stages = 4};
constexpr BlendGeometryLayout kBlendN = {
    .size = 332, .material = 4, .texture_count = 8, .textures = 12, .source_blends = 28,
    .destination_blends = 44, .draw_mode = 60, .vertex_count = 68, .index_count = 72,
    .words = {64, 76, 80}, .vertex_size = 60, .stages = 4};

// ANIM keys are 176-byte legacy keys before I; MORP keys gain the curve and the name with G and
// 60-byte vertices with K; CNST records gain the distance limits with L.
constexpr BinaryModelLayout kBuilderLayouts[] = {
    {.version = kModelVersionF, .letter = 'F', .old_reader = 1, .frame = kFrameF,
     .mesh = kMeshF, .blend = kBlendF, .animation_key_size = 176, .morph_curve_and_name = 0,
     .morph_vertex_size = 32, .constraint_limits = 0},
    {.version = kModelVersionG, .letter = 'G', .old_reader = 1, .frame = kFrameG,
     .mesh = kMeshG, .blend = kBlendG, .animation_key_size = 176, .morph_curve_and_name = 1,
     .morph_vertex_size = 32, .constraint_limits = 0},
    {.version = kModelVersionH, .letter = 'H', .old_reader = 1, .frame = kFrameH,
     .mesh = kMeshH, .blend = kBlendH, .animation_key_size = 176, .morph_curve_and_name = 1,
     .morph_vertex_size = 32, .constraint_limits = 0},
    {.version = kModelVersionI, .letter = 'I', .old_reader = 1, .frame = kFrameI,
     .mesh = kMeshI, .blend = kBlendI, .animation_key_size = 220, .morph_curve_and_name = 1,
     .morph_vertex_size = 32, .constraint_limits = 0},
    {.version = kModelVersionK, .letter = 'K', .old_reader = 0, .frame = kFrameK,
     .mesh = kMeshK, .blend = kBlendK, .animation_key_size = 220, .morph_curve_and_name = 1,
     .morph_vertex_size = 60, .constraint_limits = 0},
    {.version = kModelVersionL, .letter = 'L', .old_reader = 0, .frame = kFrameL,
     .mesh = kMeshL, .blend = kBlendL, .animation_key_size = 220, .morph_curve_and_name = 1,
     .morph_vertex_size = 60, .constraint_limits = 1},
    {.version = kModelVersionM, .letter = 'M', .old_reader = 0, .frame = kFrameM,
     .mesh = kMeshM, .blend = kBlendM, .animation_key_size = 220, .morph_curve_and_name = 1,
     .morph_vertex_size = 60, .constraint_limits = 1},
    {.version = kModelVersionN, .letter = 'N', .old_reader = 0, .frame = kFrameN,
     .mesh = kMeshN, .blend = kBlendN, .animation_key_size = 220, .morph_curve_and_name = 1,
     .morph_vertex_size = 60, .constraint_limits = 1},
};

}  // namespace

// A linear scan of the table above. There is no "J" entry, so "J" gives null here;
// BuildBinaryModel maps "J" to "M" before the lookup.
const BinaryModelLayout* BuilderModelLayout(char letter) {
  for (const BinaryModelLayout& layout : kBuilderLayouts) {
    if (layout.letter == letter) return &layout;
  }
  return nullptr;
}

namespace {

// Appends to the file's bytes and records marks in the file's mark list. Chunks are not nested:
// chunk_ and tag_ hold only the chunk begun last, so EndChunk must run before the next BeginChunk.
class Writer {
 public:
  explicit Writer(BuiltModelFile& file) : file_(file) {}
  std::string& out() { return file_.bytes; }
  // The current end of the file, which is the offset that the next write and the next mark get.
  uint32_t at() const { return static_cast<uint32_t>(file_.bytes.size()); }
  void Bytes(const void* data, size_t n) {
    file_.bytes.append(static_cast<const char*>(data), n);
  }
  template <typename T>
  void Put(const T& value) {
    Bytes(&value, sizeof value);
  }
  void U32(uint32_t v) { Put(v); }
  void F32(float v) { Put(v); }
  // Writes exactly width bytes: the text is cut at width or zero-padded to it, so "ab" at width 4
  // gives 'a', 'b', 0, 0. A text of width bytes or more leaves no terminating zero.
  void Text(const std::string& text, size_t width) {
    std::string field(width, '\0');
    std::memcpy(field.data(), text.data(), text.size() < width ? text.size() : width);
    file_.bytes += field;
  }
  // The mark takes the current end of the file, so it points at the first byte of whatever is
  // written next.
  void Mark(ModelFileMark::Kind kind) { file_.marks.push_back({at(), tag_, kind}); }
  void Count(uint32_t count) {
    Mark(ModelFileMark::kCount);
    U32(count);
  }
  // tag_ is set before Mark so that the chunk's own head mark carries its tag. The size word is
  // written as zero and overwritten by EndChunk.
  void BeginChunk(uint32_t tag) {
    tag_ = tag;
    Mark(ModelFileMark::kChunk);
    chunk_ = at();
    U32(tag);
    U32(0);
  }
  // The size counts only the bytes after the chunk head. It is patched into the word after the
  // tag, which lies at the head's offset plus 4.
  void EndChunk() {
    const uint32_t size = at() - chunk_ - kChunkHeadSize;
    std::memcpy(file_.bytes.data() + chunk_ + 4, &size, 4);
  }
  // A set chunk's header: name 64, id, count (ENVL, PROP and CNST: id, name 64, count).
  void SetHeader(uint32_t tag, const char* name, uint32_t count) {
    // SetHeaderFormOf gives the name and id offsets for the tag. The name is cut to kSetNameSize -
    // 1 bytes so that a zero remains in its field. The id is a fixed value combined with the tag's
    // low byte. Only the bytes before the count offset are written from the buffer; the count then
    // follows as its own marked word.
    BeginChunk(tag);
    char header[kSetHeaderSize] = {};
    const SetHeaderForm form = SetHeaderFormOf(tag);
    std::strncpy(header + form.name_offset, name, kSetNameSize - 1);
    const uint32_t id = 0x5E70000u | (tag & 0xFF);
    std::memcpy(header + form.id_offset, &id, 4);
    Bytes(header, kSetHeaderCountOffset);
    Count(count);
  }

 private:
  BuiltModelFile& file_;
  uint32_t tag_ = 0;
  uint32_t chunk_ = 0;
};

// A record buffer whose fields are set at the layout's offsets; absent fields are skipped.
struct Record {
  // The buffer starts all zero at the layout's record size. Set copies sizeof value bytes at the
  // given offset and SetText copies at most width bytes, and both do nothing at kAbsent, so any
  // field a version lacks stays zero or is skipped.
  explicit Record(uint32_t size) : bytes(size, '\0') {}
  template <typename T>
  void Set(int32_t offset, const T& value) {
    if (offset != kAbsent) std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
  void SetText(int32_t offset, const std::string& text, size_t width) {
    if (offset == kAbsent) return;
    std::memcpy(bytes.data() + offset, text.data(), text.size() < width ? text.size() : width);
  }
  std::string bytes;
};

// The Writer refers to the BuiltModelFile that it was built over. Every chunk method reads m and
// writes through w, with layout choosing the offsets and sizes for each version.
struct Builder {
  const ModelDescription& m;
  const BinaryModelLayout& layout;
  Writer w;

  uint32_t Id(ModelIdKind kind, int32_t index) const { return ModelDescriptionId(kind, index); }

  // The size selects the encoding. At 60 the whole MeshVertex is written as it is. At 36 nine
  // floats are written, with blend_weight after the position. Any other size writes eight floats
  // (position, normal, first texture coordinate), which is what 32 gives for F to I.
  void Vertices(const std::vector<MeshVertex>& vertices, uint32_t size) {
    for (const MeshVertex& v : vertices) {
      if (size == 60) {
        w.Put(v);
      } else if (size == 36) {
        const float f[9] = {v.x, v.y, v.z, v.blend_weight, v.nx, v.ny, v.nz, v.tu0, v.tv0};
        w.Bytes(f, sizeof f);
      } else {
        const float f[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.tu0, v.tv0};
        w.Bytes(f, sizeof f);
      }
    }
  }
  // Two bytes per index, copied as they lie in memory, with no count written here.
  void Indices(const std::vector<uint16_t>& indices) {
    w.Bytes(indices.data(), indices.size() * 2);
  }

  // Names are copied up to the full field width, so a name that fills the field has no terminating
  // zero. The checksum is computed after every other field is set, so it covers their final
  // values.
  void Materials() {
    if (m.materials.empty()) return;
    w.BeginChunk(kTagMaterials);
    for (size_t i = 0; i < m.materials.size(); ++i) {
      w.Mark(ModelFileMark::kRecord);
      FileMaterialRecord r = {};
      std::memcpy(r.name, m.materials[i].name.data(),
                  std::min<size_t>(m.materials[i].name.size(), sizeof r.name));
      r.id = Id(kIdMaterial, static_cast<int32_t>(i));
      r.material = m.materials[i].material;
      r.working_alpha = r.material.diffuse.a;
      r.checksum = RecordSum(&r.id, (sizeof r - kRecordSumStart) / 4);
      w.Put(r);
    }
    w.EndChunk();
  }
  void Textures() {
    if (m.textures.empty()) return;
    w.BeginChunk(kTagTextures);
    for (size_t i = 0; i < m.textures.size(); ++i) {
      w.Mark(ModelFileMark::kRecord);
      FileTextureRecord r = {};
      std::strncpy(r.name, m.textures[i].name.c_str(), sizeof r.name - 1);
      std::strncpy(r.image, m.textures[i].image.c_str(), sizeof r.image - 1);
      r.id = Id(kIdTexture, static_cast<int32_t>(i));
      r.checksum = RecordSum(&r.id, (sizeof r - kRecordSumStart) / 4);
      w.Put(r);
    }
    w.EndChunk();
  }
  // Unlike materials and textures, light records carry no checksum.
  void Lights() {
    if (m.lights.empty()) return;
    w.BeginChunk(kTagLights);
    for (size_t i = 0; i < m.lights.size(); ++i) {
      w.Mark(ModelFileMark::kRecord);
      FileLightRecord r = {};
      r.id = Id(kIdLight, static_cast<int32_t>(i));
      r.light = m.lights[i];
      w.Put(r);
    }
    w.EndChunk();
  }
  void Geometry(const ModelDescription::Geometry& g) {
    const MeshGeometryLayout& l = layout.mesh;
    Record r(l.size);
    r.Set(l.draw_mode, g.draw_mode);
    r.Set(l.material, Id(kIdMaterial, g.material));
    for (uint32_t s = 0; s < l.stages; ++s) {
      r.Set(l.textures + 4 * static_cast<int32_t>(s), Id(kIdTexture, g.textures[s]));
      if (l.source_blends != kAbsent) {
        r.Set(l.source_blends + 4 * static_cast<int32_t>(s), g.source_blend[s]);
        r.Set(l.destination_blends + 4 * static_cast<int32_t>(s), g.destination_blend[s]);
      }
    }
    r.Set(l.primitive, g.primitive);
    r.Set(l.vertex_count, static_cast<uint32_t>(g.vertices.size()));
    r.Set(l.index_count, static_cast<uint32_t>(g.indices.size()));
    r.Set(l.texture_count, g.texture_count);
    r.Set(l.z_bias, g.z_bias);
    r.Set(l.priority, g.priority);
    r.Set(l.distance_bias, g.distance_bias);
    w.Bytes(r.bytes.data(), r.bytes.size());
    Vertices(g.vertices, l.vertex_size);
    Indices(g.indices);
  }
  // A MESH or BLND head; a sub-mesh's head carries a count the readers ignore (not marked).
  void Head(const std::string& name, uint32_t id, uint32_t count, bool counted = true) {
    // Only the first 68 bytes of the struct are written. The count is then written as a separate
    // word, marked when counted and plain for a sub-mesh head.
    FileObjectHead head = {};
    std::strncpy(head.name, name.c_str(), sizeof head.name - 1);
    head.id = id;
    head.count = count;
    w.Bytes(&head, 68);
    if (counted) {
      w.Count(count);
    } else {
      w.U32(count);
    }
  }
  // A single mesh gets a head with count 1 and one geometry. A list of several parts gets a head
  // with the part count, then for each part a record mark, a sub-head with an unmarked count of 1,
  // and its geometry. A mesh with no parts makes parts.at(0) throw.
  void Meshes() {
    if (m.meshes.empty()) return;
    w.BeginChunk(kTagMeshes);
    for (size_t i = 0; i < m.meshes.size(); ++i) {
      const ModelDescription::Mesh& mesh = m.meshes[i];
      const int32_t index = static_cast<int32_t>(i);
      w.Mark(ModelFileMark::kRecord);
      if (!mesh.list || mesh.parts.size() == 1) {
        Head(mesh.name, Id(kIdMesh, index), 1);
        Geometry(mesh.parts.at(0));
        continue;
      }
      Head(mesh.name, Id(kIdMesh, index), static_cast<uint32_t>(mesh.parts.size()));
      for (size_t p = 0; p < mesh.parts.size(); ++p) {
        w.Mark(ModelFileMark::kRecord);
        char sub[80];
        // The part number is padded to three places with spaces, so part 2 of "body" is named
        // "body_  2"; longer names are cut at 79 characters.
        std::snprintf(sub, sizeof sub, "%s_%3d", mesh.name.c_str(), static_cast<int>(p));
        Head(sub, ModelDescriptionId(kIdMeshPart, index, static_cast<int32_t>(p)), 1, false);
        Geometry(mesh.parts[p]);
      }
    }
    w.EndChunk();
  }
  // The head count comes from the description, not from the data. Only a head count of exactly 1
  // is followed by a geometry record, so any other count writes a bare head. The vertex count is
  // taken from set a, and both vertex sets are written before the indices.
  void Blends() {
    if (m.blends.empty()) return;
    w.BeginChunk(kTagBlendMeshes);
    const BlendGeometryLayout& l = layout.blend;
    for (size_t i = 0; i < m.blends.size(); ++i) {
      const ModelDescription::Blend& b = m.blends[i];
      w.Mark(ModelFileMark::kRecord);
      Head(b.name, Id(kIdBlend, static_cast<int32_t>(i)), static_cast<uint32_t>(b.head_count));
      if (b.head_count != 1) continue;
      Record r(l.size);
      r.Set(l.material, Id(kIdMaterial, b.material));
      r.Set(l.texture_count, b.texture_count);
      for (uint32_t s = 0; s < l.stages; ++s) {
        r.Set(l.textures + 4 * static_cast<int32_t>(s), Id(kIdTexture, b.textures[s]));
      }
      r.Set(l.draw_mode, b.draw_mode);
      r.Set(l.vertex_count, static_cast<uint32_t>(b.a.size()));
      r.Set(l.index_count, static_cast<uint32_t>(b.indices.size()));
      for (int k = 0; k < 3; ++k) r.Set(l.words[k], b.words[k]);
      w.Bytes(r.bytes.data(), r.bytes.size());
      Vertices(b.a, l.vertex_size);
      Vertices(b.b, l.vertex_size);
      Indices(b.indices);
    }
    w.EndChunk();
  }
  // Every link to another frame, mesh, light or blend goes through Id, so an index of -1 is
  // written as 0. The visual field uses the mesh id, which Meshes also gives to a list's head.
  // Fields that a version lacks are skipped by Record::Set.
  void Frames() {
    if (m.frames.empty()) return;
    w.BeginChunk(kTagFrames);
    const FrameRecordLayout& l = layout.frame;
    for (size_t i = 0; i < m.frames.size(); ++i) {
      const ModelDescription::Frame& f = m.frames[i];
      w.Mark(ModelFileMark::kRecord);
      Record r(l.size);
      r.SetText(l.name, f.name, kFrameNameSize);
      r.Set(l.id, Id(kIdFrame, static_cast<int32_t>(i)));
      r.Set(l.local, f.local);
      r.Set(l.words9, f.words9);
      r.Set(l.face_camera, f.face_camera);
      r.Set(l.parent, Id(kIdFrame, f.parent));
      r.Set(l.visual, Id(kIdMesh, f.visual));  // a single mesh or a list head
      r.Set(l.light, Id(kIdLight, f.light));
      r.Set(l.blend_mesh, Id(kIdBlend, f.blend));
      r.Set(l.blend_reference, Id(kIdFrame, f.blend_reference));
      r.Set(l.words7, f.words7);
      r.Set(l.euler, f.euler);
      r.Set(l.no_fog, f.no_fog);
      r.Set(l.ik_mode, f.ik_mode);
      r.Set(l.ik_joint_count, f.ik_joint_count);
      r.Set(l.ik_effector, Id(kIdFrame, f.ik_effector));
      r.Set(l.angles, f.angles);
      r.SetText(l.attach_name, f.attach_name, kAttachNameSize);
      r.Set(l.attach_target, Id(kIdFrame, f.attach_target));
      w.Bytes(r.bytes.data(), r.bytes.size());
    }
    w.EndChunk();
  }
  // Each track writes 20 head bytes and then its key count as a separate marked word. Keys are
  // written as they are when the layout's key size equals sizeof(TransformKey); otherwise, as with
  // the 176-byte keys of F to H, each key is converted first.
  void Animations() {
    if (m.tracks.empty()) return;
    w.SetHeader(kTagAnimations, "anim", static_cast<uint32_t>(m.tracks.size()));
    for (const ModelDescription::Track& t : m.tracks) {
      w.Mark(ModelFileMark::kRecord);
      const FileTrackHead head = {Id(kIdFrame, t.frame), {}, static_cast<uint32_t>(t.keys.size())};
      w.Bytes(&head, 20);
      w.Count(head.key_count);
      for (const TransformKey& key : t.keys) {
        if (layout.animation_key_size == sizeof(TransformKey)) {
          w.Put(key);
        } else {
          w.Put(LegacyFromTransformKey(key));
        }
      }
    }
    w.EndChunk();
  }
  template <typename Record>
  void RecordTracks(uint32_t tag, ModelIdKind kind,
                    const std::vector<ModelDescription::RecordTrack<Record>>& tracks) {
    if (tracks.empty()) return;
    w.SetHeader(tag, "tracks", static_cast<uint32_t>(tracks.size()));
    for (const auto& t : tracks) {
      w.Mark(ModelFileMark::kRecord);
      const uint32_t id = Id(kind, t.target);
      w.U32(id);
      w.F32(t.keys.empty() ? 0.0f : static_cast<float>(t.keys.back().first));
      w.Count(static_cast<uint32_t>(t.keys.size()));
      w.U32(tag == kTagLightAnimations ? 1u : static_cast<uint32_t>(t.loop));
      for (const auto& key : t.keys) {
        w.Put(key.first);
        w.Put(key.second);
      }
    }
    w.EndChunk();
  }
  // Each entry is copied from the description, with only its frame id replaced by the id of the
  // frame index.
  void TextureAnimations() {
    if (m.texture_animations.empty()) return;
    w.SetHeader(kTagTextureAnimations, "texa",
                static_cast<uint32_t>(m.texture_animations.size()));
    for (const ModelDescription::TextureAnimation& t : m.texture_animations) {
      w.Mark(ModelFileMark::kRecord);
      FileTextureAnimationEntry e = t.entry;
      e.frame_id = Id(kIdFrame, t.frame);
      w.Put(e);
    }
    w.EndChunk();
  }
  // The seven key counts in the record are overwritten with the sizes of the seven key lists, so
  // they always match the raw key bytes written after the record, one list after another.
  void Particles() {
    if (m.particles.empty()) return;
    w.SetHeader(kTagParticles, "part", static_cast<uint32_t>(m.particles.size()));
    for (const ModelDescription::Particle& p : m.particles) {
      w.Mark(ModelFileMark::kRecord);
      FileParticleRecord r = p.record;
      r.parent_id = Id(kIdFrame, p.parent);
      for (int k = 0; k < 7; ++k) r.key_counts[k] = static_cast<uint32_t>(p.keys[k].size());
      w.Put(r);
      for (const auto& kind : p.keys) {
        for (const auto& key : kind) w.Bytes(key.data(), key.size());
      }
    }
    w.EndChunk();
  }
  // The mesh reference goes through MeshRefId, so it matches the ids that Meshes writes. Per key:
  // the time, the curve only from G on, the vertex count, the vertices at the version's morph
  // vertex size, and the name in a fixed-width field only from G on.
  void Morphs() {
    if (m.morphs.empty()) return;
    w.SetHeader(kTagMorphs, "morp", static_cast<uint32_t>(m.morphs.size()));
    for (const ModelDescription::Morph& t : m.morphs) {
      w.Mark(ModelFileMark::kRecord);
      const FileTrackHead head = {MeshRefId(m, t.mesh), {}, static_cast<uint32_t>(t.keys.size())};
      w.Bytes(&head, 20);
      w.Count(head.key_count);
      for (const ModelDescription::MorphKey& key : t.keys) {
        w.F32(key.time);
        if (layout.morph_curve_and_name) w.U32(key.curve);
        w.U32(static_cast<uint32_t>(key.vertices.size()));
        Vertices(key.vertices, layout.morph_vertex_size);
        if (layout.morph_curve_and_name) w.Text(key.name, kMorphKeyNameBytes);
      }
    }
    w.EndChunk();
  }
  // The only chunk written even when the description is empty, and the last one written for
  // layouts with old_reader set.
  void Fog() {
    w.BeginChunk(kTagFog);
    w.Put(m.fog);
    w.EndChunk();
  }
  // The three counts are taken from the vector sizes. A sphere's frame_id holds a frame index in
  // the description and is replaced by that frame's id; cast to int32_t, an index of 0xFFFFFFFF
  // becomes -1 and so id 0.
  void Cloths() {
    if (m.cloths.empty()) return;
    w.SetHeader(kTagCloths, "clot", static_cast<uint32_t>(m.cloths.size()));
    for (const ModelDescription::Cloth& c : m.cloths) {
      w.Mark(ModelFileMark::kRecord);
      FileClothHead head = c.head;
      head.frame_id = Id(kIdFrame, c.frame);
      head.sphere_count = static_cast<uint32_t>(c.spheres.size());
      head.particle_count = static_cast<uint32_t>(c.particles.size());
      head.spring_count = static_cast<uint32_t>(c.springs.size());
      w.Put(head);
      for (FileClothSphere s : c.spheres) {
        s.frame_id = Id(kIdFrame, static_cast<int32_t>(s.frame_id));
        w.Put(s);
      }
      w.Bytes(c.particles.data(), c.particles.size() * sizeof(ClothParticle));
      w.Bytes(c.springs.data(), c.springs.size() * sizeof(ClothSpring));
    }
    w.EndChunk();
  }
  // Only 20 head bytes are written; the key count follows as a marked word, then a zero word, then
  // the raw keys.
  void Patterns() {
    if (m.patterns.empty()) return;
    w.SetHeader(kTagTexturePatterns, "txpt", static_cast<uint32_t>(m.patterns.size()));
    for (const ModelDescription::Pattern& p : m.patterns) {
      w.Mark(ModelFileMark::kRecord);
      const FilePatternHead head = {Id(kIdFrame, p.frame), p.columns, p.rows, p.kept_value, 0,
                                    static_cast<uint32_t>(p.keys.size()), 0};
      w.Bytes(&head, 20);
      w.Count(head.key_count);
      w.U32(0);
      w.Bytes(p.keys.data(), p.keys.size() * sizeof(TexturePatternKey));
    }
    w.EndChunk();
  }
  // After 76 head bytes comes the marked bone count. Each bone then writes its frame id, a marked
  // index count, and then its offsets and normals (12 bytes each) and its indices and weights (4
  // bytes each). The lengths of these arrays are not checked against the index count.
  void Envelopes() {
    if (m.envelopes.empty()) return;
    w.SetHeader(kTagSkinEnvelopes, "envl", static_cast<uint32_t>(m.envelopes.size()));
    for (const ModelDescription::Envelope& e : m.envelopes) {
      w.Mark(ModelFileMark::kRecord);
      FileEnvelopeHead head = {};
      std::strncpy(head.name, e.name.c_str(), sizeof head.name - 1);
      head.frame_id = Id(kIdFrame, e.frame);
      head.mesh_id = MeshRefId(m, e.mesh);
      head.bone_count = static_cast<uint32_t>(e.bones.size());
      w.Bytes(&head, 76);
      w.Count(head.bone_count);
      for (const ModelDescription::Bone& b : e.bones) {
        w.U32(Id(kIdFrame, b.frame));
        w.Count(static_cast<uint32_t>(b.indices.size()));
        w.Bytes(b.offsets.data(), b.offsets.size() * 12);
        w.Bytes(b.normals.data(), b.normals.size() * 12);
        w.Bytes(b.indices.data(), b.indices.size() * 4);
        w.Bytes(b.weights.data(), b.weights.size() * 4);
      }
    }
    w.EndChunk();
  }
  void Jiggles() {
    if (m.jiggles.empty()) return;
    w.SetHeader(kTagJiggleDeformers, "prop", static_cast<uint32_t>(m.jiggles.size()));
    for (const ModelDescription::Jiggle& j : m.jiggles) {
      w.Mark(ModelFileMark::kRecord);
      FileJiggleRecord r = j.record;
      r.driver_id = Id(kIdFrame, j.driver);
      r.bound_id = Id(kIdFrame, j.bound);
      w.Put(r);
    }
    w.EndChunk();
  }
  // The first 84 head bytes are written, then the count as a marked word, then the struct from
  // byte 88 on, so the marked word stands in for bytes 84 to 87. The arrays follow as raw data,
  // with the distance limits only from L on, and the saved vertices as whole MeshVertex records.
  void Constraints() {
    if (m.constraints.empty()) return;
    w.SetHeader(kTagVertexConstraints, "cnst", static_cast<uint32_t>(m.constraints.size()));
    for (const ModelDescription::Constraint& c : m.constraints) {
      w.Mark(ModelFileMark::kRecord);
      FileConstraintHead head = {};
      std::strncpy(head.name, c.name.c_str(), sizeof head.name - 1);
      head.source_frame_id = Id(kIdFrame, c.source_frame);
      head.source_mesh_id = MeshRefId(m, c.source_mesh);
      head.target_frame_id = Id(kIdFrame, c.target_frame);
      head.target_mesh_id = MeshRefId(m, c.target_mesh);
      head.count = static_cast<uint32_t>(c.target_indices.size());
      head.saved_vertex_count = static_cast<uint32_t>(c.saved_vertices.size());
      head.apply_order = c.apply_order;
      w.Bytes(&head, 84);
      w.Count(head.count);
      w.Bytes(reinterpret_cast<const char*>(&head) + 88, sizeof head - 88);
      w.Bytes(c.target_indices.data(), c.target_indices.size() * 2);
      w.Bytes(c.source_indices.data(), c.source_indices.size() * 2);
      w.Bytes(c.weights.data(), c.weights.size() * 4);
      w.Bytes(c.position_offsets.data(), c.position_offsets.size() * 12);
      w.Bytes(c.normal_offsets.data(), c.normal_offsets.size() * 12);
      if (layout.constraint_limits) w.Bytes(c.distance_limits.data(), c.distance_limits.size() * 4);
      w.Bytes(c.saved_vertices.data(), c.saved_vertices.size() * sizeof(MeshVertex));
    }
    w.EndChunk();
  }

  void All(char letter) {
    const char header[kModelHeaderSize] = {'O', 'B', 'J', letter};
    w.Bytes(header, sizeof header);
    Materials();
    Textures();
    Lights();
    Meshes();
    Blends();
    Frames();
    Animations();
    RecordTracks(kTagMaterialAnimations, kIdMaterial, m.material_tracks);
    TextureAnimations();
    RecordTracks(kTagLightAnimations, kIdLight, m.light_tracks);
    Particles();
    Morphs();
    Fog();
    if (layout.old_reader) return;
    Cloths();
    Patterns();
    Envelopes();
    Jiggles();
    Constraints();
  }
};

}  // namespace

// The first kModelHeaderSize bytes are copied unpacked, and then the whole image, header included,
// is compressed. The output buffer gets LZSS's worst-case size, and only the length that
// CompressLzss returns is appended. The image must be at least as long as the header.
std::string PackModelImage(const std::string& image) {
  std::string file(image.data(), kModelHeaderSize);
  const int32_t body = static_cast<int32_t>(image.size());
  std::string container(static_cast<size_t>(LzssWorstCaseSize(body)), '\0');
  const int32_t length =
      CompressLzss(image.data(), body, container.data(), static_cast<int32_t>(container.size()));
  file.append(container.data(), static_cast<size_t>(length));
  return file;
}

// "J" is written with the "M" layout behind a "J" header, and any letter without a layout falls
// back to "F". For "N", kPackedImageTail zero bytes are appended to form the image that is then
// packed; the marks keep their offsets within that image. For every other letter, the image and
// the file are the same bytes.
BuiltModelFile BuildBinaryModel(const ModelDescription& model, char letter) {
  BuiltModelFile file;
  const BinaryModelLayout* layout = BuilderModelLayout(letter == 'J' ? 'M' : letter);
  if (!layout) layout = BuilderModelLayout('F');
  Builder builder{model, *layout, Writer(file)};
  builder.All(letter);
  if (letter == 'N') {
    file.image = file.bytes + std::string(kPackedImageTail, '\0');
    file.bytes = PackModelImage(file.image);
  } else {
    file.image = file.bytes;
  }
  return file;
}
