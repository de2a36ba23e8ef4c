// The layout table of the binary model files and the model fixtures built on it.
#include <gtest/gtest.h>

#include <cstring>

#include "bench/bench_model.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_format.h"
#include "tests/support/binary_model_builder.h"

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
  EXPECT_EQ(0, ModelLetterOfVersion(10));
}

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
    for (int32_t at : {f.id, f.parent, f.visual, f.light, f.blend_mesh, f.blend_reference,
                       f.no_fog, f.ik_mode, f.ik_joint_count, f.ik_effector, f.attach_target}) {
      if (at != kAbsent) {
        EXPECT_LE(static_cast<uint32_t>(at) + 4, f.size);
      }
    }
  }
  EXPECT_EQ(nullptr, FindBinaryModelLayout(kModelVersionJ));
  EXPECT_EQ(nullptr, FindBinaryModelLayout(0));
  EXPECT_EQ(nullptr, FindBinaryModelLayout(10));
}

TEST(BinaryModelFormat, SetHeaderFormsAndRecordSum) {
  EXPECT_EQ(4u, SetHeaderFormOf(kTagSkinEnvelopes).name_offset);
  EXPECT_EQ(0u, SetHeaderFormOf(kTagVertexConstraints).id_offset);
  EXPECT_EQ(0u, SetHeaderFormOf(kTagAnimations).name_offset);
  EXPECT_EQ(64u, SetHeaderFormOf(kTagMorphs).id_offset);
  const uint32_t words[3] = {1, 2, 0xFFFFFFFFu};
  EXPECT_EQ(kRecordSumSeed + 2u, RecordSum(words, 3));  // wraps
  EXPECT_EQ(kRecordSumSeed, RecordSum(words, 0));
  EXPECT_EQ(0x4A4A424Fu, ModelHeaderWord('J'));
}

TEST(BinaryModelFormat, BenchModelIsAboutFourMegabytesAsM) {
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
  EXPECT_NEAR(4.0e6, static_cast<double>(m.bytes.size()), 0.6e6);
  EXPECT_EQ(0, std::memcmp(m.bytes.data(), "OBJM", 4));
  // The same model twice is the same file.
  EXPECT_EQ(m.bytes, BuildBinaryModel(MakeBenchModel(), 'M').bytes);
}

TEST(BinaryModelFormat, PackedImageUnpacksWithItsTail) {
  ModelDescription model;
  model.frames.push_back({});
  const BuiltModelFile n = BuildBinaryModel(model, 'N');
  ASSERT_GT(n.bytes.size(), 16u);
  EXPECT_EQ(0, std::memcmp(n.bytes.data(), "OBJN", 4));
  std::string container = n.bytes.substr(kModelHeaderSize);
  const int32_t size = GetLzssUnpackedSize(container.data());
  ASSERT_EQ(static_cast<int32_t>(n.image.size()), size);
  std::string out(static_cast<size_t>(size), '\1');
  DecompressLzssBounded(container.data(), static_cast<int32_t>(container.size()), out.data(), size);
  // The codec loses at most its last token, which falls in the zero tail.
  EXPECT_EQ(0, std::memcmp(out.data(), n.image.data(), n.image.size() - kPackedImageTail));
}
