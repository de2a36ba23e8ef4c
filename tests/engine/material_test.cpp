// Materials: the alpha fold, the blend rule read back from the device, the cache that skips a
// repeated pair, the inverted fog colour and the specular switch.
#include "engine/render/material.h"

#include "engine/base/name_registry.h"
#include "engine/render/camera.h"
#include "engine/render/render_queue.h"
#include "engine_fixture.h"

namespace {

// Fixture that makes materials with a fixed diffuse colour and releases them all in TearDown,
// before the started engine is torn down.
class MaterialTest : public StartedEngine {
 protected:
  // Sets diffuse to (0.2, 0.4, 0.6, alpha) and the given specular power. It keeps each material in
  // made_ so a test can drop the pointer without releasing it.
  Material* Make(float alpha, float power = 0) {
    Material* m = nullptr;
    EXPECT_EQ(0, CreateMaterial(&m));
    D3DMATERIAL7 data = {};
    data.diffuse = {0.2f, 0.4f, 0.6f, alpha};
    data.power = power;
    SetMaterialData(m, &data);
    made_.push_back(m);
    return m;
  }
  void TearDown() override {
    for (Material* m : made_) ReleaseObject(m);
    StartedEngine::TearDown();
  }
  std::vector<Material*> made_;
};

}  // namespace

TEST_F(MaterialTest, NewMaterialDefaults) {
  Material* m = nullptr;
  ASSERT_EQ(0, CreateMaterial(&m));
  // A fresh material is opaque white diffuse with black ambient, working alpha 1, and one
  // reference.
  EXPECT_EQ(1.0f, m->device_material.diffuse.a);
  EXPECT_EQ(1.0f, m->device_material.diffuse.r);
  EXPECT_EQ(0.0f, m->device_material.ambient.r);
  EXPECT_EQ(1.0f, m->working_alpha);
  EXPECT_EQ(1, m->changed);
  EXPECT_EQ(1, m->header.ref_count);
  // An unnamed material holds registry index 0.
  EXPECT_EQ(0, m->header.registry_index);
  ReleaseObject(m);
}

// Each row gives an alpha, the value stored after the fold, and the blend pair, cache value and
// device alpha expected after ApplyMaterial. Values fold into three bands. Alphas up to 1 use the
// normal pair with cache 0. Alphas in (1, 2] are additive with cache 1, and the device gets alpha
// minus 1 (1.5 gives 0.5); 2.5 is clamped to 2. Negative alphas down to -1 are inverse with cache
// 2, and the device gets the negated value; -3 is clamped to -1. The last three rows pin the
// values nearest the band edges.
TEST_F(MaterialTest, AlphaTableFoldBlendPairAndDeviceAlpha) {
  struct Case {
    float given, stored;
    DWORD source, destination;
    int32_t cache;
    float device_alpha;
  } cases[] = {
      {0.5f, 0.5f, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0.5f},
      {1.0f, 1.0f, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 1.0f},
      {1.5f, 1.5f, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0.5f},
      {2.5f, 2.0f, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 1.0f},
      {-0.5f, -0.5f, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 2, 0.5f},
      {-3.0f, -1.0f, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 2, 1.0f},
      {1.00001f, 0.0f, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0.0f},
      {-0.00001f, 0.0f, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0.0f},
      {1.000005f, 1.000005f, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0.000005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Material* m = Make(c.given);
    EXPECT_EQ(c.stored, m->working_alpha);
    EXPECT_EQ(c.stored, m->device_material.diffuse.a);
    ApplyMaterial(m);
    EXPECT_EQ(0, m->changed);
    EXPECT_EQ(c.source, RenderState(D3DRENDERSTATE_SRCBLEND));
    EXPECT_EQ(c.destination, RenderState(D3DRENDERSTATE_DESTBLEND));
    EXPECT_EQ(c.cache, BlendStateCache);
    D3DMATERIAL7 on_device = {};
    D3dDevice->GetMaterial(&on_device);
    EXPECT_NEAR(c.device_alpha, on_device.diffuse.a, 1e-6f);
    // Green shows that the colour reaches the device unchanged while alpha is rewritten.
    EXPECT_EQ(0.4f, on_device.diffuse.g);
  }
}

TEST_F(MaterialTest, TheCacheSkipsARepeatedPair) {
  Material* a = Make(1.5f);
  Material* b = Make(1.8f);
  Material* normal = Make(0.3f);
  StartD3dTrace();
  ApplyMaterial(a);
  ApplyMaterial(b);  // the same additive band: no blend state set again
  ApplyMaterial(normal);
  const std::vector<std::string> trace = TakeD3dTrace();
  // SRCBLEND is set for a and for normal, but not for b, whose pair matches the cached one.
  EXPECT_EQ(2u, Calls(trace, "SetRenderState 19 ").size());  // SRCBLEND, twice
  EXPECT_EQ(2u, Calls(trace, "SetRenderState 20 ").size());
  // The material itself is sent on every apply, whatever the cache holds.
  EXPECT_EQ(3u, Calls(trace, "SetMaterial").size());
}

TEST_F(MaterialTest, InverseMaterialsInvertTheFogColour) {
  SetFogEnable(1, 0);
  SetFogColor(0xFF204060u);
  Material* inverse = Make(-0.5f);
  Material* normal = Make(0.5f);
  ApplyMaterial(inverse);
  // The inverted fog colour is the complement of all 32 bits, alpha included: ~0xFF204060 is
  // 0x00DFBF9F.
  EXPECT_EQ(0x00DFBF9Fu, RenderState(D3DRENDERSTATE_FOGCOLOR));
  EXPECT_EQ(1, FogColorInverted);
  ApplyMaterial(normal);
  // Applying a normal material restores the original colour and clears the flag.
  EXPECT_EQ(0xFF204060u, RenderState(D3DRENDERSTATE_FOGCOLOR));
  EXPECT_EQ(0, FogColorInverted);
  // An entry drawn with fog suppressed leaves the colour alone.
  FogSuppressed = 1;
  ApplyMaterial(inverse);
  EXPECT_EQ(0xFF204060u, RenderState(D3DRENDERSTATE_FOGCOLOR));
  // These globals are restored so the following tests see fog off and unsuppressed.
  FogSuppressed = 0;
  SetFogEnable(0, 0);
}

TEST_F(MaterialTest, PowerSwitchesSpecular) {
  struct Case {
    float power;
    DWORD specular;
  } cases[] = {{0.01f, 1}, {0.0099f, 0}, {5.0f, 1}, {0.0f, 0}};
  for (const Case& c : cases) {
    ApplyMaterial(Make(1.0f, c.power));
    EXPECT_EQ(c.specular, RenderState(D3DRENDERSTATE_SPECULARENABLE)) << c.power;
  }
}

TEST_F(MaterialTest, DestroyFollowsTheConvention) {
  Material* m = nullptr;
  ASSERT_EQ(0, CreateMaterial(&m));
  SetObjectName(AsObject(m), "Skin");
  // Two more references bring the count from 1 to 3.
  AddRefObject(m);
  AddRefObject(m);
  ReleaseObject(m);  // count 3 to 2
  EXPECT_EQ(2, m->header.ref_count);
  ReleaseObject(m);
  EXPECT_EQ(1, m->header.ref_count);
  // The index is read before the last release, because m is freed by that release.
  const int32_t index = m->header.registry_index;
  ReleaseObject(m);  // destroyed: its entry is free for the next name
  EXPECT_EQ(nullptr, FindObjectByName("Skin", kTypeMaterial));
  Material* next = Make(1.0f);
  SetObjectName(AsObject(next), "Next");
  // The next material to be named takes the freed registry entry.
  EXPECT_EQ(index, next->header.registry_index);
}
