// The layout table of the binary model files and the model fixtures built on it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "bench/bench_model.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_format.h"
#include "tests/support/binary_model_builder.h"

// 'F' through 'N' map to versions 1 through 9. Any other letter, including 'E', 'O' and '\0',
// falls back to 1.
TEST(BinaryModelFormat, VersionNumbersByLetter) {
  const struct {
    char letter;
    int32_t version;
  } cases[] = {{'F', 1}, {'G', 2}, {'H', 3}, {'I', 4}, {'J', 5}, {'K', 6},
               {'L', 7}, {'M', 8}, {'N', 9}, {'E', 1}, {'O', 1}, {'\0', 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.version, ModelVersionOfLetter(static_cast<uint8_t>(c.letter))) << c.letter;
  }
  EXPECT_EQ('N', ModelLetterOfVersion(9));
  // Version 10 lies past 'N' and has no letter, so 0 comes back.
  EXPECT_EQ(0, ModelLetterOfVersion(10));
}

// Pins the frame, mesh and blend record sizes, the animation key size and the old_reader flag of
// each version. Version 5, letter J, is left out because it has no layout.
TEST(BinaryModelFormat, EveryVersionButJHasALayout) {
  const struct {
    int32_t version;
    uint32_t frame, mesh, blend, key;
    int32_t old_reader;
  } cases[] = {
      {1, 156, 24, 24, 176, 1},  {2, 156, 24, 24, 176, 1},  {3, 216, 24, 24, 176, 1},
      {4, 252, 24, 24, 220, 1},  {6, 252, 72, 72, 220, 0},  {7, 252, 332, 332, 220, 0},
      {8, 396, 332, 332, 220, 0}, {9, 396, 332, 332, 220, 0},
  };
  for (const auto& c : cases) {
    const BinaryModelLayout* layout = FindBinaryModelLayout(c.version);
    ASSERT_NE(nullptr, layout) << c.version;
    EXPECT_EQ(c.frame, layout->frame.size);
    EXPECT_EQ(c.mesh, layout->mesh.size);
    EXPECT_EQ(c.blend, layout->blend.size);
    EXPECT_EQ(c.key, layout->animation_key_size);
    EXPECT_EQ(c.old_reader, layout->old_reader);
    // Every field lies inside its record.
    const FrameRecordLayout& f = layout->frame;
    // Every frame field offset other than kAbsent must leave four bytes inside the record. At size
    // 156 the last allowed offset is 152.
    for (int32_t at : {f.id, f.parent, f.visual, f.light, f.blend_mesh, f.blend_reference,
                       f.no_fog, f.ik_mode, f.ik_joint_count, f.ik_effector, f.attach_target}) {
      if (at != kAbsent) {
        EXPECT_LE(static_cast<uint32_t>(at) + 4, f.size);
      }
    }
  }
  // Only J, 0 and 10 are checked as having no layout.
  EXPECT_EQ(nullptr, FindBinaryModelLayout(kModelVersionJ));
  EXPECT_EQ(nullptr, FindBinaryModelLayout(0));
  EXPECT_EQ(nullptr, FindBinaryModelLayout(10));
}

TEST(BinaryModelFormat, ReadersTableAgreesWithTheBuildersFieldByField) {
  // The builder types its layouts from the format's tables on its own; the readers' table must
  // hold the same number in every field of every version.
  for (const char letter : {'F', 'G', 'H', 'I', 'K', 'L', 'M', 'N'}) {
    SCOPED_TRACE(std::string(1, letter));
    const BinaryModelLayout* ours = BuilderModelLayout(letter);
    const BinaryModelLayout* read = FindBinaryModelLayout(ModelVersionOfLetter(letter));
    ASSERT_NE(nullptr, ours);
    ASSERT_NE(nullptr, read);
// Compares one field of the two layouts and names the field if they differ.
#define KOVA_SAME(field) EXPECT_EQ(ours->field, read->field) << #field
    KOVA_SAME(version);
    KOVA_SAME(letter);
    KOVA_SAME(old_reader);
    KOVA_SAME(frame.size);
    KOVA_SAME(frame.name);
    KOVA_SAME(frame.id);
    KOVA_SAME(frame.local);
    KOVA_SAME(frame.words9);
    KOVA_SAME(frame.face_camera);
    KOVA_SAME(frame.parent);
    KOVA_SAME(frame.visual);
    KOVA_SAME(frame.light);
    KOVA_SAME(frame.blend_mesh);
    KOVA_SAME(frame.blend_reference);
    KOVA_SAME(frame.words7);
    KOVA_SAME(frame.euler);
    KOVA_SAME(frame.no_fog);
    KOVA_SAME(frame.ik_mode);
    KOVA_SAME(frame.ik_joint_count);
    KOVA_SAME(frame.ik_effector);
    KOVA_SAME(frame.angles);
    KOVA_SAME(frame.attach_name);
    KOVA_SAME(frame.attach_target);
    KOVA_SAME(mesh.size);
    KOVA_SAME(mesh.draw_mode);
    KOVA_SAME(mesh.material);
    KOVA_SAME(mesh.textures);
    KOVA_SAME(mesh.source_blends);
    KOVA_SAME(mesh.destination_blends);
    KOVA_SAME(mesh.primitive);
    KOVA_SAME(mesh.vertex_count);
    KOVA_SAME(mesh.index_count);
    KOVA_SAME(mesh.texture_count);
    KOVA_SAME(mesh.z_bias);
    KOVA_SAME(mesh.priority);
    KOVA_SAME(mesh.distance_bias);
    KOVA_SAME(mesh.vertex_size);
    KOVA_SAME(mesh.stages);
    KOVA_SAME(blend.size);
    KOVA_SAME(blend.material);
    KOVA_SAME(blend.texture_count);
    KOVA_SAME(blend.textures);
    KOVA_SAME(blend.source_blends);
    KOVA_SAME(blend.destination_blends);
    KOVA_SAME(blend.draw_mode);
    KOVA_SAME(blend.vertex_count);
    KOVA_SAME(blend.index_count);
    KOVA_SAME(blend.words[0]);
    KOVA_SAME(blend.words[1]);
    KOVA_SAME(blend.words[2]);
    KOVA_SAME(blend.vertex_size);
    KOVA_SAME(blend.stages);
    KOVA_SAME(animation_key_size);
    KOVA_SAME(morph_curve_and_name);
    KOVA_SAME(morph_vertex_size);
    KOVA_SAME(constraint_limits);
#undef KOVA_SAME
  }
  EXPECT_EQ(nullptr, BuilderModelLayout('J'));
}

TEST(BinaryModelFormat, FixedRecordsPlaceEveryFieldWhereTheFormatSays) {
  // The readers and the builder both copy these records whole, so a field out of place in the
  // struct would read back unseen; the offsets here are typed from the format's tables.
  const struct {
    const char* field;
    size_t actual, expected;
  } cases[] = {
#define KOVA_AT(type, field, at) {#type "." #field, offsetof(type, field), at}
      KOVA_AT(FileMaterialRecord, checksum, 60),
      KOVA_AT(FileMaterialRecord, id, 64),
      KOVA_AT(FileMaterialRecord, material, 68),
      KOVA_AT(FileMaterialRecord, working_alpha, 136),
      KOVA_AT(FileTextureRecord, checksum, 60),
      KOVA_AT(FileTextureRecord, id, 64),
      KOVA_AT(FileTextureRecord, image, 68),
      KOVA_AT(FileTextureRecord, image_size, 200),
      KOVA_AT(FileLightRecord, id, 64),
      KOVA_AT(FileLightRecord, light, 68),
      KOVA_AT(FileFogRecord, mode, 4),
      KOVA_AT(FileFogRecord, table, 8),
      KOVA_AT(FileFogRecord, range, 12),
      KOVA_AT(FileFogRecord, color, 16),
      KOVA_AT(FileFogRecord, start, 20),
      KOVA_AT(FileFogRecord, end, 24),
      KOVA_AT(FileFogRecord, density, 28),
      KOVA_AT(FileObjectHead, id, 64),
      KOVA_AT(FileObjectHead, count, 68),
      KOVA_AT(FileTrackHead, key_count, 20),
      KOVA_AT(FileRecordTrackHead, end_time, 4),
      KOVA_AT(FileRecordTrackHead, key_count, 8),
      KOVA_AT(FileRecordTrackHead, loop, 12),
      KOVA_AT(FileTextureAnimationEntry, mode, 4),
      KOVA_AT(FileTextureAnimationEntry, columns, 8),
      KOVA_AT(FileTextureAnimationEntry, rows, 12),
      KOVA_AT(FileTextureAnimationEntry, direction, 28),
      KOVA_AT(FileTextureAnimationEntry, start_pattern, 32),
      KOVA_AT(FileTextureAnimationEntry, end_pattern, 36),
      KOVA_AT(FileTextureAnimationEntry, wait, 40),
      KOVA_AT(FileTextureAnimationEntry, stop_flag, 44),
      KOVA_AT(FileTextureAnimationEntry, parameter1, 48),
      KOVA_AT(FileTextureAnimationEntry, parameter2, 52),
      KOVA_AT(FilePatternHead, columns, 4),
      KOVA_AT(FilePatternHead, rows, 8),
      KOVA_AT(FilePatternHead, kept_value, 12),
      KOVA_AT(FilePatternHead, key_count, 20),
      KOVA_AT(FileParticleRecord, end_time, 64),
      KOVA_AT(FileParticleRecord, delay, 68),
      KOVA_AT(FileParticleRecord, element_count, 72),
      KOVA_AT(FileParticleRecord, parent_id, 76),
      KOVA_AT(FileParticleRecord, loop, 80),
      KOVA_AT(FileParticleRecord, billboard, 84),
      KOVA_AT(FileParticleRecord, words, 88),
      KOVA_AT(FileParticleRecord, image, 96),
      KOVA_AT(FileParticleRecord, random_count, 160),
      KOVA_AT(FileParticleRecord, random_kinds, 164),
      KOVA_AT(FileParticleRecord, random_ranges, 188),
      KOVA_AT(FileParticleRecord, drift_on, 236),
      KOVA_AT(FileParticleRecord, drift, 240),
      KOVA_AT(FileParticleRecord, key_counts, 324),
      KOVA_AT(FileClothHead, mass_factor, 12),
      KOVA_AT(FileClothHead, gravity, 16),
      KOVA_AT(FileClothHead, drag, 28),
      KOVA_AT(FileClothHead, spring_length, 32),
      KOVA_AT(FileClothHead, stiffness, 36),
      KOVA_AT(FileClothHead, spring_damping, 40),
      KOVA_AT(FileClothHead, time_scale, 44),
      KOVA_AT(FileClothHead, sphere_count, 48),
      KOVA_AT(FileClothHead, particle_count, 52),
      KOVA_AT(FileClothHead, spring_count, 56),
      KOVA_AT(FileClothSphere, centre, 4),
      KOVA_AT(FileClothSphere, radius, 16),
      KOVA_AT(FileEnvelopeHead, name, 4),
      KOVA_AT(FileEnvelopeHead, frame_id, 68),
      KOVA_AT(FileEnvelopeHead, mesh_id, 72),
      KOVA_AT(FileEnvelopeHead, bone_count, 76),
      KOVA_AT(FileJiggleRecord, name, 4),
      KOVA_AT(FileJiggleRecord, driver_id, 68),
      KOVA_AT(FileJiggleRecord, bound_id, 72),
      KOVA_AT(FileJiggleRecord, radius, 76),
      KOVA_AT(FileJiggleRecord, centre, 80),
      KOVA_AT(FileJiggleRecord, curve_length, 92),
      KOVA_AT(FileJiggleRecord, curve_cycles, 96),
      KOVA_AT(FileJiggleRecord, follow_driver, 104),
      KOVA_AT(FileJiggleRecord, gravity, 108),
      KOVA_AT(FileJiggleRecord, tilt_scale, 120),
      KOVA_AT(FileJiggleRecord, carry_factor, 132),
      KOVA_AT(FileConstraintHead, name, 4),
      KOVA_AT(FileConstraintHead, source_frame_id, 68),
      KOVA_AT(FileConstraintHead, source_mesh_id, 72),
      KOVA_AT(FileConstraintHead, target_frame_id, 76),
      KOVA_AT(FileConstraintHead, target_mesh_id, 80),
      KOVA_AT(FileConstraintHead, count, 84),
      KOVA_AT(FileConstraintHead, saved_vertex_count, 88),
      KOVA_AT(FileConstraintHead, apply_order, 92),
#undef KOVA_AT
  };
  // Every field is checked on its own, so one failure names the field out of place.
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.field;
}

TEST(BinaryModelFormat, SetHeaderFormsAndRecordSum) {
  // Each tag's set header puts its name and id at fixed offsets; for example, skin envelopes keep
  // their name at byte 4 and morphs their id at byte 64.
  EXPECT_EQ(4u, SetHeaderFormOf(kTagSkinEnvelopes).name_offset);
  EXPECT_EQ(0u, SetHeaderFormOf(kTagVertexConstraints).id_offset);
  EXPECT_EQ(0u, SetHeaderFormOf(kTagAnimations).name_offset);
  EXPECT_EQ(64u, SetHeaderFormOf(kTagMorphs).id_offset);
  const uint32_t words[3] = {1, 2, 0xFFFFFFFFu};
  // 1 + 2 + 0xFFFFFFFF wraps modulo 2^32 to the seed plus 2. A count of 0 returns the seed
  // unchanged.
  EXPECT_EQ(kRecordSumSeed + 2u, RecordSum(words, 3));  // wraps
  EXPECT_EQ(kRecordSumSeed, RecordSum(words, 0));
  EXPECT_EQ(0x4A4A424Fu, ModelHeaderWord('J'));
}

TEST(BinaryModelFormat, BenchModelIsAboutFourMegabytesAsM) {
  // The bench model must keep 40 frames and 24 meshes. Triangles are counted as indices divided by
  // 3, and both triangle and vertex totals must stay within 1000 of their targets.
  const ModelDescription model = MakeBenchModel();
  EXPECT_EQ(40u, model.frames.size());
  EXPECT_EQ(24u, model.meshes.size());
  size_t vertices = 0, triangles = 0;
  for (const auto& mesh : model.meshes) {
    for (const auto& part : mesh.parts) {
      vertices += part.vertices.size();
      triangles += part.indices.size() / 3;
    }
  }
  EXPECT_NEAR(20000.0, static_cast<double>(triangles), 1000.0);
  EXPECT_NEAR(11500.0, static_cast<double>(vertices), 1000.0);
  const BuiltModelFile m = BuildBinaryModel(model, 'M');
  // The built M file must stay within 0.6 MB of 4 MB and start with the OBJM header.
  EXPECT_NEAR(4.0e6, static_cast<double>(m.bytes.size()), 0.6e6);
  EXPECT_EQ(0, std::memcmp(m.bytes.data(), "OBJM", 4));
  // The same model twice is the same file.
  EXPECT_EQ(m.bytes, BuildBinaryModel(MakeBenchModel(), 'M').bytes);
}

TEST(BinaryModelFormat, PackedImageUnpacksWithItsTail) {
  ModelDescription model;
  // A model of one default frame is enough to produce a packed N image.
  model.frames.push_back({});
  const BuiltModelFile n = BuildBinaryModel(model, 'N');
  ASSERT_GT(n.bytes.size(), 16u);
  EXPECT_EQ(0, std::memcmp(n.bytes.data(), "OBJN", 4));
  // The bytes after the fixed header form an LZSS container, whose stated unpacked size must equal
  // the builder's image size.
  std::string container = n.bytes.substr(kModelHeaderSize);
  const int32_t size = GetLzssUnpackedSize(container.data());
  ASSERT_EQ(static_cast<int32_t>(n.image.size()), size);
  // The output is filled with byte 1, so any byte the decoder fails to write shows up as a
  // mismatch.
  std::string out(static_cast<size_t>(size), '\1');
  DecompressLzssBounded(container.data(), static_cast<int32_t>(container.size()), out.data(), size);
  // The codec loses at most its last token, which falls in the zero tail.
  EXPECT_EQ(0, std::memcmp(out.data(), n.image.data(), n.image.size() - kPackedImageTail));
}
