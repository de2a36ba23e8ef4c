// The fixed-function pipeline of the device: transforms, lighting, fog, vertex blending,
// clipping and z bias, read back from the back buffer.
#include <gtest/gtest.h>

#include <cmath>

#include "lit_scene.h"

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 255); }

D3DLIGHT7 MakeLight(D3DLIGHTTYPE type, float diffuse, D3DVECTOR position, D3DVECTOR direction,
                    float range = 1000, float linear = 0, float theta = 0, float phi = 0) {
  D3DLIGHT7 l{};
  l.dltType = type;
  l.dcvDiffuse = {diffuse, diffuse, diffuse, 1};
  l.dvPosition = position;
  l.dvDirection = direction;
  l.dvRange = range;
  l.dvFalloff = 1;
  l.dvAttenuation0 = 1;
  l.dvAttenuation1 = linear;
  l.dvTheta = theta;
  l.dvPhi = phi;
  return l;
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lc.Open(64, 64));
    dev = lc.dev;
    D3DMATRIX proj = PerspectiveMatrix(1.5707963f, 1.0f, 1.0f, 1000.0f);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL7 m{};
    m.diffuse = {1, 0.5f, 0.25f, 1};
    dev->SetMaterial(&m);
    lc.ctx->SetClearColor(0);
    lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    dev->BeginScene();
  }
  void TearDown() override { dev->EndScene(); }

  void Draw(const std::vector<LitVertex>& v) {
    IDirect3DVertexBuffer7* vb =
        lc.Buffer(0x112, v.data(), v.size() * sizeof(LitVertex), static_cast<DWORD>(v.size()));
    ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, static_cast<DWORD>(v.size()), 0),
              D3D_OK);
    vb->Release();
  }

  LitContext lc;
  IDirect3DDevice7* dev = nullptr;
};

// A 90-degree field of view: a quad of half size 5 at z = 10 covers the middle half.
TEST_F(Pipeline, TransformsMapToTheViewport) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  Draw(FacingQuad(0, 0, 10, 5));
  EXPECT_EQ(lc.Pixel(32, 32), 0xFFFFFFu);  // no diffuse in the vertex: white
  EXPECT_EQ(lc.Pixel(16, 16), 0xFFFFFFu);
  EXPECT_EQ(lc.Pixel(15, 32), 0u);
  EXPECT_EQ(lc.Pixel(48, 32), 0u);
  // The world matrix moves it right by a quarter of the view.
  D3DMATRIX world = TranslationMatrix(5, 0, 0);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  Draw(FacingQuad(0, 0, 10, 5));
  EXPECT_EQ(lc.Pixel(20, 32), 0u);
  EXPECT_EQ(lc.Pixel(40, 32), 0xFFFFFFu);
}

TEST_F(Pipeline, LightTypesAttenuationAndAmbient) {
  struct Case {
    const char* name;
    D3DLIGHT7 light;
    uint32_t ambient;
    int want_r;  // material diffuse red is 1, so red is the light's whole effect
  } cases[] = {
      {"directional head-on", MakeLight(D3DLIGHT_DIRECTIONAL, 1, {0, 0, 0}, {0, 0, 1}), 0, 255},
      {"directional at 60 degrees",
       MakeLight(D3DLIGHT_DIRECTIONAL, 1, {0, 0, 0}, {0, -0.8660254f, 0.5f}), 0, 128},
      {"point, linear attenuation 1 / (1 + 0.1 d) at d = 10",
       MakeLight(D3DLIGHT_POINT, 1, {0, 0, 0}, {0, 0, 0}, 1000, 0.1f), 0, 128},
      {"point out of range", MakeLight(D3DLIGHT_POINT, 1, {0, 0, 0}, {0, 0, 0}, 5), 0, 0},
      {"spot inside theta", MakeLight(D3DLIGHT_SPOT, 1, {0, 0, 0}, {0, 0, 1}, 1000, 0, 0.5f, 1.0f),
       0, 255},
      {"spot beyond phi", MakeLight(D3DLIGHT_SPOT, 1, {0, 0, 0}, {0, 1, 0}, 1000, 0, 0.5f, 1.0f), 0,
       0},
      {"ambient only", MakeLight(D3DLIGHT_DIRECTIONAL, 0, {0, 0, 0}, {0, 0, 1}), 0xFF404040u, 0},
  };
  D3DMATERIAL7 m{};
  m.diffuse = {1, 0.5f, 0.25f, 1};
  m.ambient = {0, 1, 0, 1};
  dev->SetMaterial(&m);
  for (const Case& c : cases) {
    lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    D3DLIGHT7 l = c.light;
    ASSERT_EQ(dev->SetLight(0, &l), D3D_OK) << c.name;
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_AMBIENT, c.ambient);
    // Small, so that every vertex is at distance 10 and head-on within a rounding.
    Draw(FacingQuad(0, 0, 10, 0.25f));
    uint32_t px = lc.Pixel(32, 32);
    EXPECT_NEAR(Channel(px, 16), c.want_r, 1) << c.name;
    EXPECT_NEAR(Channel(px, 0), c.want_r / 4, 1) << c.name;
    // Material ambient (green) times the global ambient.
    EXPECT_NEAR(Channel(px, 8), c.want_r / 2 + (c.ambient ? 0x40 : 0), 1) << c.name;
  }
}

TEST_F(Pipeline, VertexFogModes) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x000000FFu);
  struct Case {
    DWORD mode;
    float start, end, density;
    float want_f;  // the part of the white quad left at eye depth 10
  } cases[] = {
      {D3DFOG_LINEAR, 0, 20, 1, 0.5f},
      {D3DFOG_LINEAR, 0, 10, 1, 0.0f},
      {D3DFOG_EXP, 0, 1, 0.0693147f, 0.5f},
      {D3DFOG_EXP2, 0, 1, 0.0832555f, 0.5f},
  };
  for (const Case& c : cases) {
    lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    dev->SetRenderState(D3DRENDERSTATE_FOGVERTEXMODE, c.mode);
    dev->SetRenderState(D3DRENDERSTATE_FOGSTART, Bits(c.start));
    dev->SetRenderState(D3DRENDERSTATE_FOGEND, Bits(c.end));
    dev->SetRenderState(D3DRENDERSTATE_FOGDENSITY, Bits(c.density));
    Draw(FacingQuad(0, 0, 10, 2));
    uint32_t px = lc.Pixel(32, 32);
    EXPECT_NEAR(Channel(px, 16), 255 * c.want_f, 2) << c.mode;
    EXPECT_EQ(Channel(px, 0), 255) << c.mode;  // white and blue fog: blue stays full
  }
}

// Table fog on a perspective projection uses the eye distance, not device z.
TEST_F(Pipeline, TableFogUsesEyeDistance) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0);
  dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRENDERSTATE_FOGSTART, Bits(5.0f));
  dev->SetRenderState(D3DRENDERSTATE_FOGEND, Bits(15.0f));
  Draw(FacingQuad(0, 0, 10, 2));
  EXPECT_NEAR(Channel(lc.Pixel(32, 32), 8), 128, 2);
  D3DDEVICEDESC7 caps;
  dev->GetCaps(&caps);
  EXPECT_TRUE(caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_FOGTABLE);
  EXPECT_TRUE(caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WFOG);
}

// p = w (p x WORLD) + (1 - w)(p x WORLD1): a weight of 0.25 lands three quarters of the way
// toward WORLD1's placement.
TEST_F(Pipeline, OneWeightVertexBlending) {
  struct BlendVertex {
    float x, y, z, w;
    float nx, ny, nz;
    float tex[4][2];
  };
  static_assert(sizeof(BlendVertex) == 60);
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_1WEIGHT);
  D3DMATRIX w0 = TranslationMatrix(4, 0, 0), w1 = TranslationMatrix(-4, 0, 0);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &w0);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD1, &w1);
  std::vector<LitVertex> quad = FacingQuad(0, 0, 10, 1);
  std::vector<BlendVertex> verts;
  for (const LitVertex& v : quad) verts.push_back({v.x, v.y, v.z, 0.25f, 0, 0, -1, {}});
  IDirect3DVertexBuffer7* vb =
      lc.Buffer(0x416, verts.data(), verts.size() * sizeof(BlendVertex), 6);
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0), D3D_OK);
  vb->Release();
  // x = 0.25 * 4 + 0.75 * -4 = -2: centred 2 units left of the middle at depth 10 (3.2 pixels
  // a unit), so pixel 25 is lit and the mirror image (x = +2, the reversed weights) is not.
  EXPECT_EQ(lc.Pixel(25, 32), 0xFFFFFFu);
  EXPECT_EQ(lc.Pixel(38, 32), 0u);
}

// A quad crossing the near plane and the left edge, drawn additively: each pixel once.
TEST_F(Pipeline, ClippingLosesAndDoublesNothing) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  // A floor from z = -5 (behind the eye) to z = 40, far wider than the view.
  LitVertex a{-200, -2, -5, 0, 1, 0, 0, 0}, b{200, -2, -5, 0, 1, 0, 0, 0};
  LitVertex c{200, -2, 40, 0, 1, 0, 0, 0}, d{-200, -2, 40, 0, 1, 0, 0, 0};
  struct Colored {
    float x, y, z;
    uint32_t diffuse;
  };
  std::vector<Colored> v;
  for (const LitVertex& p : {a, c, b, a, d, c}) v.push_back({p.x, p.y, p.z, 0xFF404040u});
  IDirect3DVertexBuffer7* vb = lc.Buffer(0x042, v.data(), v.size() * sizeof(Colored), 6);
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0), D3D_OK);
  vb->Release();
  int lit = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t px = lc.Pixel(x, y);
      ASSERT_TRUE(px == 0 || px == 0x404040u) << x << "," << y << " " << std::hex << px;
      lit += px != 0;
    }
  // Everything below the horizon to the bottom: the floor at y = -2 seen from the origin.
  EXPECT_GT(lit, 64 * 20);
  EXPECT_EQ(lc.Pixel(32, 60), 0x404040u);
  EXPECT_EQ(lc.Pixel(32, 20), 0u);
}

// Two coplanar quads with a LESS test: the second shows only with a z bias.
TEST_F(Pipeline, ZBiasPullsCoplanarGeometryForward) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
  struct Colored {
    float x, y, z;
    uint32_t diffuse;
  };
  auto draw = [&](uint32_t color) {
    std::vector<Colored> v;
    for (const LitVertex& p : FacingQuad(0, 0, 10, 2)) v.push_back({p.x, p.y, p.z, color});
    IDirect3DVertexBuffer7* vb = lc.Buffer(0x042, v.data(), v.size() * sizeof(Colored), 6);
    dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0);
    vb->Release();
  };
  draw(0xFFFF0000u);
  draw(0xFF00FF00u);
  EXPECT_EQ(lc.Pixel(32, 32), 0xFF0000u);
  dev->SetRenderState(D3DRENDERSTATE_ZBIAS, 2);
  draw(0xFF00FF00u);
  EXPECT_EQ(lc.Pixel(32, 32), 0x00FF00u);
  dev->SetRenderState(D3DRENDERSTATE_ZBIAS, 0);
}

// Camera-space reflection vectors as texture coordinates: facing the eye, R points back along
// -z, turned slightly toward +x and +y for a point up and to the right of the middle, so that
// point filtering reads texel (0, 0); the vertex's own coordinates would read texel (1, 0).
TEST_F(Pipeline, ReflectionVectorCoordinates) {
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  DWORD w = 2, h = 2;
  D3DX_SURFACEFORMAT f = D3DX_SF_X8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  uint32_t texels[4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
  D3DXLoadTextureFromMemory(dev, tex, 0, texels, nullptr, D3DX_SF_A8R8G8B8, D3DX_DEFAULT, nullptr,
                            D3DX_FT_DEFAULT);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Draw(FacingQuad(0, 0, 10, 2));
  EXPECT_EQ(lc.Pixel(35, 29), 0x112233u);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

}  // namespace
