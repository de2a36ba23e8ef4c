/*
 * Builds small model descriptions for the binary model tests and fuzz seeds. MakeQuadGeometry
 * yields a textured unit square, and MakeEveryChunkModel fills every list of ModelDescription with
 * small, mutually distinct values, so that a mismatch between a written and a read model shows up.
 * The helpers Key and FileParticleKey build transform keys and raw particle key bytes. Objects
 * refer to one another by list index, so editing one list may require renumbering references
 * elsewhere.
 */
#include "tests/support/model_fixtures.h"

#include <cstring>

ModelDescription::Geometry MakeQuadGeometry(float z, int32_t material, int32_t texture) {
  ModelDescription::Geometry g;
  g.material = material;
  g.textures[0] = texture;
  // A texture of -1 leaves zero stages, so a caller asking for no texture also gets a
  // texture_count of 0.
  g.texture_count = texture >= 0 ? 1 : 0;
  // The corners run counterclockwise, and the indices below split the square along its (0,0) to
  // (1,1) diagonal. Texture coordinates copy x and y, so corner (1,0) gets tu0 1 and tv0 0, and
  // every normal points along +z.
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) {
    MeshVertex v = {};
    v.x = c[0];
    v.y = c[1];
    v.z = z;
    v.nz = 1.0f;
    v.tu0 = c[0];
    v.tv0 = c[1];
    g.vertices.push_back(v);
  }
  g.indices = {0, 1, 2, 0, 2, 3};
  return g;
}

namespace {

// Each key flags position, rotation and scale. Only the position's x and extra_a[0] vary with x,
// so keys made with different x values stay distinguishable after a round trip. The previous and
// next links of -1 leave the key unlinked.
TransformKey Key(float time, float x) {
  TransformKey key = {};
  key.time = time;
  key.position_flag = 1;
  key.position = {x, 2.0f, 3.0f};
  key.rotation_flag = 1;
  key.rotation = {0, 0, 0, 1};
  key.scale_flag = 1;
  key.scale = {1, 1, 1};
  // The matrix is composed only after scale, rotation and position are set, taking those three
  // values as its inputs.
  ComposeKeyMatrix(&key.matrix, &key.scale, &key.rotation, &key.position);
  key.extra_a_flags[0] = 1;
  key.extra_a[0] = x;
  key.previous = key.next = -1;
  return key;
}

// Packs the time into the first 4 bytes and then each float into 4 bytes, in native byte order.
// For example, time 10 with {1, 2, 3} gives 16 bytes.
std::vector<uint8_t> FileParticleKey(uint32_t time, std::initializer_list<float> values) {
  std::vector<uint8_t> key(4 + 4 * values.size());
  std::memcpy(key.data(), &time, 4);
  size_t at = 4;
  for (float v : values) {
    std::memcpy(key.data() + at, &v, 4);
    at += 4;
  }
  return key;
}

}  // namespace

ModelDescription MakeEveryChunkModel() {
  ModelDescription m;
  ModelDescription::Material material;
  material.name = "mat_a";
  material.material.diffuse = {0.5f, 0.25f, 0.75f, 1.0f};
  material.material.power = 4.0f;
  m.materials.push_back(material);
  // The second material reuses the first's record, so it keeps power 4 and differs only in its
  // empty name and its diffuse colour.
  material.name = "";
  material.material.diffuse = {1.0f, 0.0f, 0.0f, 0.5f};
  m.materials.push_back(material);
  m.textures.push_back({"tex_a.bmp", "tex_a.bmp"});
  D3DLIGHT7 light = {};
  light.dltType = D3DLIGHT_POINT;
  light.dcvDiffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  light.dvRange = 50.0f;
  light.dvAttenuation0 = 1.0f;
  m.lights.push_back(light);

  ModelDescription::Mesh single;
  single.name = "body";
  single.parts.push_back(MakeQuadGeometry(0.0f, 0, 0));
  single.parts[0].z_bias = 2;
  single.parts[0].priority = 7;
  single.parts[0].distance_bias = 9;
  single.parts[0].draw_mode = 2;
  single.parts[0].primitive = 1;  // a strip: neither the default kind nor the z bias
  // ONE and DESTCOLOR: not the SRCALPHA pair that a new mesh starts with.
  single.parts[0].source_blend[0] = 2;
  single.parts[0].destination_blend[0] = 9;
  m.meshes.push_back(single);
  ModelDescription::Mesh list;
  list.name = "arm";
  // Two parts make a real list, while the one-part "hand" list below covers the single-part case.
  list.list = 1;
  list.parts.push_back(MakeQuadGeometry(1.0f, 1, -1));
  list.parts.push_back(MakeQuadGeometry(2.0f, 1, -1));
  m.meshes.push_back(list);
  ModelDescription::Mesh one;
  one.name = "hand";
  one.list = 1;
  one.parts.push_back(MakeQuadGeometry(3.0f, -1, -1));
  m.meshes.push_back(one);

  ModelDescription::Blend blend;
  blend.name = "skin";
  blend.material = 0;
  blend.textures[0] = 0;
  blend.texture_count = 1;
  blend.draw_mode = 1;
  blend.words[0] = 11;
  blend.words[1] = 12;
  blend.words[2] = 13;
  blend.a = MakeQuadGeometry(0.0f, -1, -1).vertices;
  blend.b = MakeQuadGeometry(0.5f, -1, -1).vertices;
  // Only a's weights are set, so a and b differ both in weight and in z (0 against 0.5).
  for (MeshVertex& v : blend.a) v.blend_weight = 0.25f;
  blend.indices = {0, 1, 2, 0, 2, 3};
  m.blends.push_back(blend);
  ModelDescription::Blend alone;
  alone.name = "alone";
  // A head count of 2 takes the head-alone path, which is why this blend has no vertices or
  // indices.
  alone.head_count = 2;
  m.blends.push_back(alone);

  // The frames form a chain: root 0, body 1 under root, arm 2 under body, and hand 3 under arm.
  // This keeps parents ahead of their children.
  ModelDescription::Frame root;
  root.name = "root";
  m.frames.push_back(root);
  ModelDescription::Frame body;
  body.name = "body";
  body.parent = 0;
  body.visual = 0;
  body.light = 0;
  body.local._41 = 5.0f;
  body.face_camera = 1;
  for (uint32_t i = 0; i < 9; ++i) body.words9[i] = 100 + i;
  for (uint32_t i = 0; i < 7; ++i) body.words7[i] = 200 + i;
  body.no_fog = 1;
  body.angles = {10.0f, 20.0f, 30.0f};
  body.euler = {1.0f, 2.0f, 3.0f};
  body.attach_name = "somewhere";
  m.frames.push_back(body);
  ModelDescription::Frame arm;
  arm.name = "arm";
  arm.parent = 1;
  arm.visual = 1;
  arm.blend = 0;
  arm.blend_reference = 3;  // read after this frame
  arm.ik_mode = 3;
  arm.ik_joint_count = 2;
  arm.ik_effector = 1;
  m.frames.push_back(arm);
  ModelDescription::Frame hand;
  hand.name = "hand";
  hand.parent = 2;
  hand.visual = 2;
  hand.attach_target = 1;
  m.frames.push_back(hand);

  ModelDescription::Track track;
  track.frame = 1;
  // Keys at times 0, 10 and 20 carry x values of 1, 2 and 3.
  track.keys = {Key(0, 1.0f), Key(10, 2.0f), Key(20, 3.0f)};
  m.tracks.push_back(track);

  ModelDescription::RecordTrack<D3DMATERIAL7> mata;
  mata.target = 0;
  mata.loop = 1;
  for (int32_t t : {0, 10, 20}) {
    D3DMATERIAL7 record = {};
    // The red channel ramps as t / 20, giving 0, 0.5 and 1 at the three times.
    record.diffuse = {static_cast<float>(t) / 20.0f, 0, 0, 1};
    mata.keys.push_back({t, record});
  }
  m.material_tracks.push_back(mata);

  ModelDescription::TextureAnimation texa;
  texa.frame = 1;
  texa.entry.mode = 5;  // a scroll with a 0 x 0 grid
  texa.entry.wait = 1;
  texa.entry.parameter1 = 4;
  m.texture_animations.push_back(texa);

  ModelDescription::RecordTrack<D3DLIGHT7> liga;
  liga.target = 0;
  liga.keys = {{0, light}, {5, light}};
  // Both keys start as a copy of the light, so only the second key's range (80 against 50) tells
  // them apart.
  liga.keys[1].second.dvRange = 80.0f;
  m.light_tracks.push_back(liga);

  ModelDescription::Particle particle;
  particle.record.element_count = 2;
  particle.record.delay = 1.0f;
  particle.record.loop = 1;
  particle.record.billboard = 1;
  particle.record.words[0] = 41;
  particle.record.words[1] = 42;
  std::strcpy(particle.record.image, "spark.bmp");
  particle.record.random_count = 1;
  particle.record.random_kinds[0] = 4;
  particle.record.random_ranges[0][0] = -1.0f;
  particle.record.random_ranges[0][1] = 1.0f;
  particle.parent = 1;
  // Kinds 0, 2, 3, 5 and 6 each get one key, while kinds 1 and 4 stay empty, so empty kinds are
  // exercised too.
  particle.keys[0].push_back(FileParticleKey(0, {0, 0, 0, 1}));
  particle.keys[2].push_back(FileParticleKey(10, {1, 2, 3}));
  particle.keys[3].push_back(FileParticleKey(5, {0.5f}));
  particle.keys[5].push_back(FileParticleKey(20, {0, 4, 0}));
  D3DMATERIAL7 glow = {};
  glow.diffuse = {1, 1, 0, 1};
  // This key is built by hand: the time goes in the first 4 bytes and the material record is
  // copied directly after it.
  std::vector<uint8_t> material_key(72);
  const uint32_t glow_time = 8;
  std::memcpy(material_key.data(), &glow_time, 4);
  std::memcpy(material_key.data() + 4, &glow, sizeof glow);
  particle.keys[6].push_back(material_key);
  m.particles.push_back(particle);

  ModelDescription::Morph morph;
  morph.mesh = {0, 0};
  // The two keys take times 0 and 10, curves 1 and 2, names "shut" and "open", and quads at z 0
  // and z 1.
  for (int k = 0; k < 2; ++k) {
    ModelDescription::MorphKey key;
    key.time = static_cast<float>(10 * k);
    key.curve = static_cast<uint32_t>(k + 1);
    key.name = k ? "open" : "shut";
    key.vertices = MakeQuadGeometry(static_cast<float>(k), -1, -1).vertices;
    morph.keys.push_back(key);
  }
  m.morphs.push_back(morph);

  m.fog = {1, D3DFOG_LINEAR, 0, 0, 0xFF336699u, 2.0f, 300.0f, 0.0f};

  ModelDescription::Cloth cloth;
  cloth.frame = 1;
  cloth.head.mass_factor = 2.0f;
  cloth.head.gravity[1] = -3.0f;
  cloth.head.drag = 0.2f;
  cloth.head.spring_length = 1.5f;
  cloth.head.stiffness = 6.0f;
  cloth.head.spring_damping = 0.7f;
  cloth.head.time_scale = 3.0f;
  cloth.spheres.push_back({2, {0, 0, 1}, 0.5f, {}});  // frame_id holds the frame index
  for (int i = 0; i < 4; ++i) {
    ClothParticle p = {};
    // Particles sit at x 0 to 3, the first two are pinned, and the springs below link them in a
    // chain 0-1-2-3.
    p.pinned = i < 2;
    p.position = {static_cast<float>(i), 0, 0};
    cloth.particles.push_back(p);
  }
  cloth.springs = {{0, 1, 1.0f, {}}, {1, 2, 1.0f, {}}, {2, 3, 1.0f, {}}};
  m.cloths.push_back(cloth);

  ModelDescription::Pattern pattern;
  pattern.frame = 1;
  pattern.columns = 2;
  pattern.rows = 2;
  pattern.kept_value = 77;
  pattern.keys = {{0, 0, {}, -1, -1}, {10, 3, {}, -1, -1}};
  m.patterns.push_back(pattern);

  ModelDescription::Envelope envelope;
  envelope.name = "envelope";
  envelope.frame = 1;
  envelope.mesh = {0, 0};
  // Bone b drives frame 2 + b and vertices b and b + 2. Bone 0 therefore takes vertices 0 and 2,
  // and bone 1 takes vertices 1 and 3, covering the quad's four vertices.
  for (int b = 0; b < 2; ++b) {
    ModelDescription::Bone bone;
    bone.frame = 2 + b;
    bone.indices = {b, b + 2};
    bone.weights = {1.0f, 0.5f};
    bone.offsets = {{1, 2, 3}, {4, 5, 6}};
    bone.normals = {{0, 0, 1}, {0, 1, 0}};
    envelope.bones.push_back(bone);
  }
  m.envelopes.push_back(envelope);

  ModelDescription::Jiggle jiggle;
  jiggle.driver = 1;
  jiggle.bound = 1;
  jiggle.record.radius = 2.0f;
  jiggle.record.centre[0] = 0.5f;
  jiggle.record.centre[1] = 0.5f;
  jiggle.record.curve_length = 256.0f;
  jiggle.record.curve_cycles = 8.0f;
  jiggle.record.follow_driver = 1;
  jiggle.record.gravity[1] = -1.0f;
  jiggle.record.tilt_scale[0] = 0.5f;
  jiggle.record.carry_factor[2] = 0.25f;
  m.jiggles.push_back(jiggle);

  ModelDescription::Constraint constraint;
  constraint.name = "seam";
  // The constraint runs from the hand's one-part list (mesh 2) to the body's single mesh. Every
  // per-pair list holds two entries, matching the two index pairs.
  constraint.source_frame = 3;
  constraint.source_mesh = {2, 0};
  constraint.target_frame = 1;
  constraint.target_mesh = {0, 0};
  constraint.apply_order = 4;
  constraint.target_indices = {0, 1};
  constraint.source_indices = {1, 2};
  constraint.weights = {1.0f, 0.5f};
  constraint.position_offsets = {{0.1f, 0, 0}, {0, 0.2f, 0}};
  constraint.normal_offsets = {{0, 0, 0}, {0, 0, 0}};
  constraint.distance_limits = {3.0f, 4.0f};
  // The saved vertices equal mesh 0's own quad at z 0.
  constraint.saved_vertices = MakeQuadGeometry(0.0f, -1, -1).vertices;
  m.constraints.push_back(constraint);
  return m;
}
