// Engine start-up, the frame cycle and shutdown over the headless software device: the state
// SetupDevice leaves, the texture-format choice and depth fallback with the device's offer
// narrowed, the order of one frame's device calls, and recovery of lost surfaces.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/pixels.h"
#include "ddraw/surface_access.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/modelio/model_cache.h"
#include "engine/modelio/model_record.h"
#include "engine/platform/surface2d.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"
#include "input/input.h"
#include "support/test_support.h"
#include "tests/support/motion_fixtures.h"

TEST_F(StartedEngine, SetupLeavesTheDocumentedState) {
  for (void* global : {static_cast<void*>(D3dxContext), static_cast<void*>(D3dDevice),
                       static_cast<void*>(DirectDrawObject), static_cast<void*>(D3dObject),
                       static_cast<void*>(PrimarySurface), static_cast<void*>(BackBuffer),
                       static_cast<void*>(ZBuffer), static_cast<void*>(DefaultMaterial),
                       static_cast<void*>(DefaultLight)})
    EXPECT_NE(nullptr, global);
  EXPECT_EQ(1, EngineStarted);
  EXPECT_EQ(0, BlendStateCache);
  EXPECT_EQ(0u, DrawPrimitiveFlags);

  // The two frames, named and registered, the camera under the scene root.
  EngineObject* found = FindObjectByName("SceneFrame", kTypeFrame);
  EXPECT_EQ(AsObject(SceneFrame), found);
  ReleaseObject(found);
  EXPECT_EQ(SceneFrame, CameraFrame->parent);
  EXPECT_EQ(std::string("CameraFrame"), CameraFrame->header.name);

  struct State {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } states[] = {
      {D3DRENDERSTATE_ZENABLE, 1},
      {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
      {D3DRENDERSTATE_COLORKEYENABLE, 0},
      {D3DRENDERSTATE_LIGHTING, 1},
      {D3DRENDERSTATE_SPECULARENABLE, 1},
      {D3DRENDERSTATE_NORMALIZENORMALS, 1},
      {D3DRENDERSTATE_AMBIENT, 0xFF7F7F7Fu},  // the grey 0.5 ambient default light
  };
  for (const State& s : states) EXPECT_EQ(s.value, RenderState(s.state)) << s.state;

  // Projection of fov 0.5, aspect 0.75, near 1, far 200000; the view is the identity.
  D3DMATRIX projection, view;
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  const float cot = 1.0f / std::tan(0.25f);
  EXPECT_NEAR(0.75f * cot, projection._11, 1e-4f);
  EXPECT_NEAR(cot, projection._22, 1e-4f);
  EXPECT_NEAR(200000.0f / 199999.0f, projection._33, 1e-6f);
  EXPECT_EQ(1.0f, projection._34);
  EXPECT_EQ(1.0f, view._11);
  EXPECT_EQ(0.0f, view._41);

  // The direction tables read the third column: after a quarter turn about y (+z toward +x as
  // rows go) that column is -x.
  EXPECT_NEAR(-1.0f, DirectionTables[0][90].x, 1e-3f);
  EXPECT_NEAR(0.0f, DirectionTables[0][90].z, 1e-3f);
  EXPECT_EQ(D3DXVECTOR3(0, 1, 0), DirectionTables[2][0]);
}

TEST_F(StartedEngine, ShutdownReleasesEverythingOnceAndFramesCallsFailAfter) {
  ShutdownEngine();
  for (void* global : {static_cast<void*>(D3dxContext), static_cast<void*>(D3dDevice),
                       static_cast<void*>(DirectDrawObject), static_cast<void*>(D3dObject),
                       static_cast<void*>(PrimarySurface), static_cast<void*>(BackBuffer),
                       static_cast<void*>(ZBuffer), static_cast<void*>(DefaultMaterial),
                       static_cast<void*>(DefaultLight), static_cast<void*>(SceneFrame),
                       static_cast<void*>(CameraFrame), static_cast<void*>(NameRegistry.entries),
                       static_cast<void*>(OpaqueQueue.entries)})
    EXPECT_EQ(nullptr, global);
  EXPECT_EQ(0, EngineStarted);
  ShutdownEngine();  // the second call does nothing
  EXPECT_EQ(E_FAIL, BeginScene());
  EXPECT_EQ(E_FAIL, EndScene());
}

// A start forgets the models a previous run left cached (their frames went with its scene).
TEST_F(StartedEngine, StartEmptiesTheModelCache) {
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/small.bin"), SmallModelFile()));
  ModelRecord descriptor = {};
  std::strcpy(descriptor.path, "C:\\models\\small.bin");
  ModelRecord* model = AcquireModel(&descriptor, nullptr);
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(1, ModelCache.count);
  ShutdownEngine();
  const ContextSettings settings = WindowedSettings();
  ASSERT_EQ(0, InitEngine(&settings));
  EXPECT_EQ(0, ModelCache.count);
  MemFree(model);
}

TEST(EngineWithoutStart, ShutdownAndFrameCallsAreSafe) {
  ShutdownEngine();
  EXPECT_EQ(E_FAIL, BeginScene());
  EXPECT_EQ(E_FAIL, EndScene());
  EXPECT_EQ(0, IsInScene());
}

TEST(EngineStart, FailedContextReturnsItsCodeAndLeavesNothing) {
  ResetD3dOffer();
  D3dOffer offer;
  offer.refuse_depth32 = true;
  offer.refuse_depth24 = true;
  SetD3dOffer(offer);
  // The setup dialog's fallback: 32 and 24 fail, 16 starts.
  for (int32_t depth : {32, 24}) {
    const ContextSettings settings = WindowedSettings(depth);
    EXPECT_TRUE(FAILED(InitEngine(&settings))) << depth;
    EXPECT_EQ(nullptr, D3dxContext);
    ShutdownEngine();
  }
  const ContextSettings settings = WindowedSettings(16);
  EXPECT_EQ(0, InitEngine(&settings));
  EXPECT_EQ(16, SavedContextSettings.depth_bits);
  ShutdownEngine();
  ResetD3dOffer();

  HostFailNextCalls("D3DXInitialize", 1, E_OUTOFMEMORY);
  EXPECT_EQ(E_OUTOFMEMORY, InitEngine(&settings));
  ShutdownEngine();
  HostClearFaults();
}

TEST(EngineStart, TextureFormatChoiceFollowsTheOffer) {
  struct Case {
    const char* what;
    int32_t depth;
    std::vector<PixelFormat> offered;  // empty: the full offer
    int32_t alpha, opaque, depth_after;
  } cases[] = {
      {"full offer at 32", 32, {}, D3DX_SF_A8R8G8B8, D3DX_SF_X8R8G8B8, 32},
      {"full offer at 16", 16, {}, D3DX_SF_A4R4G4B4, D3DX_SF_R5G6B5, 16},
      {"24 runs the 16-bit branch", 24, {}, D3DX_SF_A4R4G4B4, D3DX_SF_R5G6B5, 16},
      {"565 and 1555 only, at 32",
       32,
       {PixelFormat::kR5G6B5, PixelFormat::kA1R5G5B5},
       D3DX_SF_A1R5G5B5,
       D3DX_SF_R5G6B5,
       32},
      {"4444 only, at 16", 16, {PixelFormat::kA4R4G4B4}, D3DX_SF_A4R4G4B4, D3DX_SF_A4R4G4B4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetD3dOffer();
    if (!c.offered.empty()) {
      D3dOffer offer;
      for (PixelFormat f : OfferedTextureFormats()) {
        bool keep = false;
        for (PixelFormat k : c.offered) keep |= k == f;
        if (!keep) offer.refused_formats.push_back(f);
      }
      SetD3dOffer(offer);
    }
    DrawQuality = {c.depth, 4, 10};
    const ContextSettings settings = WindowedSettings();
    ASSERT_EQ(0, InitEngine(&settings));
    EXPECT_EQ(c.alpha, DrawQuality.alpha_format);
    EXPECT_EQ(c.opaque, DrawQuality.opaque_format);
    EXPECT_EQ(c.depth_after, DrawQuality.color_depth);
    ShutdownEngine();
  }
  ResetD3dOffer();
}

TEST_F(StartedEngine, OneFrameCallsTheDeviceInOrder) {
  Light* light = nullptr;
  ASSERT_EQ(0, CreateLight(&light, nullptr));
  Frame* holder = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &holder));
  SetFrameLight(holder, light);
  ReleaseObject(light);  // the frame's reference keeps it

  D3dxContext->SetClearColor(0x000000FF);
  StartD3dTrace();
  ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
  ASSERT_EQ(0, BeginScene());
  EXPECT_EQ(1, IsInScene());
  RenderScene(SceneFrame);
  FlushRenderQueues(1);
  ASSERT_EQ(0, EndScene());
  EXPECT_EQ(0, PresentScreen(0));
  const std::vector<std::string> trace = TakeD3dTrace();
  // The view from the camera, the light moved with its frame, then the default material of the
  // flush, inside the scene.
  std::vector<std::string> wanted = {"BeginScene", "SetTransform 2", "SetLight 1", "SetMaterial",
                                     "EndScene"};
  size_t at = 0;
  for (const std::string& line : trace)
    if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
  EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "");

  // The back buffer holds the clear colour, blue.
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(DD_OK, BackBuffer->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
  uint32_t pixel = 0;
  std::memcpy(&pixel, static_cast<uint8_t*>(desc.lpSurface) + 240 * desc.lPitch + 320 * 4, 4);
  BackBuffer->Unlock(nullptr);
  EXPECT_EQ(0x0000FFu, pixel & 0xFFFFFFu);
  // And the device holds the light where the scene pass put it.
  D3DLIGHT7 on_device = {};
  D3dDevice->GetLight(light->slot, &on_device);
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, on_device.dltType);
  EXPECT_NEAR(1.0f, on_device.dvDirection.z, 1e-6f);
  ReleaseObject(holder);
}

TEST_F(StartedEngine, SceneCallsKeepInSceneHonest) {
  EXPECT_EQ(0, EndScene());  // no scene open: nothing called
  ASSERT_EQ(0, BeginScene());
  // A second begin fails on the device but the scene stays open, so end still calls it.
  EXPECT_TRUE(FAILED(BeginScene()));
  EXPECT_EQ(1, IsInScene());
  StartD3dTrace();
  EXPECT_EQ(0, EndScene());
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "EndScene").size());
  EXPECT_EQ(0, IsInScene());
}

TEST_F(StartedEngine, LostSurfacesAreRestoredAfterTheWait) {
  LoseAllSurfaces({DDERR_NOEXCLUSIVEMODE, DDERR_NOEXCLUSIVEMODE, DD_OK});
  const DWORD before = GetTickCount();
  EXPECT_EQ(0, PresentScreen(0));
  EXPECT_GE(GetTickCount() - before, 1000u);  // two half-second sleeps
  EXPECT_FALSE(SurfaceIsLost(BackBuffer));
  EXPECT_EQ(0, PresentScreen(0));
  EXPECT_EQ(0, EngineQuitRequested);
}

TEST_F(StartedEngine, EscapeEndsTheExclusiveModeWait) {
  SetExclusiveModeLost(true);
  HostInputFocus(EngineTestWindow());
  HostInputKey(VK_ESCAPE, 0x01, true);
  EXPECT_EQ(DDERR_NOEXCLUSIVEMODE, PresentScreen(0));
  EXPECT_EQ(1, EngineQuitRequested);
  HostInputKey(VK_ESCAPE, 0x01, false);
  SetExclusiveModeLost(false);
  EngineQuitRequested = 0;
}

TEST_F(StartedEngine, ModeChangeRestartsAndOldObjectsStayHarmless) {
  // A material and a light the caller holds across the restart.
  Material* old_material = nullptr;
  ASSERT_EQ(0, CreateMaterial(&old_material));
  SetObjectName(AsObject(old_material), "Held");
  Light* old_light = nullptr;
  ASSERT_EQ(0, CreateLight(&old_light, nullptr));
  const int32_t old_index = old_material->header.registry_index;

  LoseAllSurfaces({DDERR_WRONGMODE});
  EXPECT_EQ(0, PresentScreen(0));
  ASSERT_EQ(1, EngineStarted);
  // New materials fill the new registry up to the old material's index.
  std::vector<Material*> fresh;
  for (int i = 0; i < 16; ++i) {
    Material* m = nullptr;
    ASSERT_EQ(0, CreateMaterial(&m));
    char name[16];
    std::snprintf(name, sizeof name, "New%d", i);
    SetObjectName(AsObject(m), name);
    fresh.push_back(m);
    if (m->header.registry_index >= old_index) break;
  }
  ASSERT_EQ(old_index, fresh.back()->header.registry_index);
  Light* fresh_light = nullptr;
  ASSERT_EQ(0, CreateLight(&fresh_light, nullptr));
  ASSERT_EQ(old_light->slot, fresh_light->slot);

  ReleaseObject(old_material);
  ReleaseObject(old_light);
  // Nothing of the new engine was touched.
  EXPECT_EQ(fresh_light, LightsBySlot[fresh_light->slot]);
  EXPECT_EQ(1, LightSlots[fresh_light->slot]);
  BOOL enabled = FALSE;
  D3dDevice->GetLightEnable(fresh_light->slot, &enabled);
  EXPECT_TRUE(enabled);
  EngineObject* found = FindObjectByName(fresh.back()->header.name, kTypeMaterial);
  EXPECT_EQ(AsObject(fresh.back()), found);
  if (found) ReleaseObject(found);
  ReleaseObject(fresh_light);
  for (Material* m : fresh) ReleaseObject(m);
}
