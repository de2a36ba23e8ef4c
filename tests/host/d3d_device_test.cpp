// The Direct3D 7 device through D3DX: states and their refusals, vertex buffers, sprites drawn
// into the back buffer, the trace, enumeration and the narrowing hook.
#include <host/d3dx.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/faults.h"
#include "d3d/offer.h"
#include "d3d/trace.h"
#include "ddraw/surface_access.h"
#include "raster/raster.h"

namespace {

// A handle built from a fixed value, with no window created behind it; the tests pass it as both
// the device window and the focus window.
HWND FakeWindow() { return HandleFromValue<HWND>(0x4242); }

// Render states keep float values as their raw bit pattern in a DWORD, so expected float states
// are compared through this, e.g. FOGEND's default 1.0f.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A pre-transformed vertex as the sprites use it: screen position with rhw, two colours, one
// texture pair. Buffer copies these raw into buffers of the 32-byte format, so the layout must
// stay exactly as declared.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
// Buffer's memcpy and the 6 × 32 lock size checked below both rely on this size.
static_assert(sizeof(ScreenVertex) == 32);

// Each test gets a fresh D3DX context with a 64 × 48 back buffer and the device, Direct3D object
// and back buffer taken from it; tests draw and then read pixels straight from that back buffer.
class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offer and injected faults are process-wide, so an earlier test's narrowing or pending
    // failure would otherwise reach this context.
    ResetD3dOffer();
    HostClearFaults();
    ASSERT_EQ(D3DXInitialize(), S_OK);
    // Device 0, windowed, default colour and alpha bits, a 32-bit depth buffer, no stencil, one
    // back buffer, 64 × 48; the depth buffer is why ZENABLE starts on.
    ASSERT_EQ(D3DXCreateContextEx(0, 0, FakeWindow(), FakeWindow(), D3DX_DEFAULT, D3DX_DEFAULT, 32,
                                  0, 1, 64, 48, D3DX_DEFAULT, &ctx),
              S_OK);
    dev = ctx->GetD3DDevice();
    d3d = ctx->GetD3D();
    back = ctx->GetBackBuffer(0);
    ASSERT_TRUE(dev && d3d && back);
  }
  void TearDown() override {
    // A test that started tracing and failed before taking the trace leaves no trace running for
    // the next one.
    StopD3dTrace();
    // The four interfaces taken in SetUp are each released here before D3DX is shut down.
    back->Release();
    d3d->Release();
    dev->Release();
    ctx->Release();
    D3DXUninitialize();
    ResetD3dOffer();
  }

  // A system-memory buffer of the 32-byte ScreenVertex format holding verts; the caller owns and
  // releases it. EXPECT rather than ASSERT is used because a fatal check cannot return from a
  // function that yields a value.
  IDirect3DVertexBuffer7* Buffer(const std::vector<ScreenVertex>& verts) {
    D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_SYSTEMMEMORY, 0x1C4,
                             static_cast<DWORD>(verts.size())};
    IDirect3DVertexBuffer7* vb = nullptr;
    EXPECT_EQ(d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
    void* mem = nullptr;
    EXPECT_EQ(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &mem, nullptr), D3D_OK);
    std::memcpy(mem, verts.data(), verts.size() * sizeof(ScreenVertex));
    vb->Unlock();
    return vb;
  }

  // The back buffer's pixel at (x, y) as RGB with alpha masked off, so expectations compare colour
  // only, e.g. 0x0000FF after a blue clear whatever the buffer's alpha.
  uint32_t Pixel(int x, int y) {
    PixelBuffer* p = SurfacePixels(back);
    return PixelToArgb(p->format, p->Row(y) + x * BytesPerPixel(p->format)) & 0xFFFFFF;
  }

  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* back = nullptr;
};

// Depth 0.5 lies between the cleared depth and the near plane so the default LESSEQUAL test
// passes; rhw 1 and specular 0.
ScreenVertex SV(float x, float y, uint32_t c, float u = 0, float v = 0) {
  return {x, y, 0.5f, 1, c, 0, u, v};
}

// The sprite layout: triangles (0, 1, 2) and (3, 4, 5), clockwise on screen.
std::vector<ScreenVertex> Sprite(float x0, float y0, float x1, float y1, uint32_t c) {
  // Both triangles share the diagonal from (x0, y0) to (x1, y1); winding clockwise keeps them from
  // being culled under the default CCW cull mode.
  return {SV(x0, y0, c, 0, 0), SV(x1, y0, c, 1, 0), SV(x1, y1, c, 1, 1),
          SV(x0, y0, c, 0, 0), SV(x1, y1, c, 1, 1), SV(x0, y1, c, 0, 1)};
}

TEST_F(Device, StatesStartAtTheirDefaults) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD want;
  } cases[] = {
      {D3DRENDERSTATE_ZENABLE, D3DZB_TRUE},  // a depth buffer is attached
      {D3DRENDERSTATE_ZWRITEENABLE, TRUE},   {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}, {D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
      {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_FOGEND, Bits(1.0f)},
      {D3DRENDERSTATE_FOGDENSITY, Bits(1.0f)}, {D3DRENDERSTATE_FOGSTART, 0},
      {D3DRENDERSTATE_LIGHTING, TRUE},       {D3DRENDERSTATE_CLIPPING, TRUE},
      {D3DRENDERSTATE_COLORVERTEX, TRUE},    {D3DRENDERSTATE_SPECULARENABLE, FALSE},
      {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE}, {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFFu},
      {D3DRENDERSTATE_STENCILMASK, 0xFFFFFFFFu},
  };
  // Each read starts from 0xDEADBEEF, so a getter that reports success without writing its output
  // fails the comparison.
  for (const Case& c : cases) {
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.want) << "state " << c.state;
  }
  struct StageCase {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD want;
  } stages[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {2, D3DTSS_TEXCOORDINDEX, 2},           {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
      {0, D3DTSS_MAGFILTER, D3DTFG_POINT},    {0, D3DTSS_MINFILTER, D3DTFN_POINT},
      {0, D3DTSS_MIPFILTER, D3DTFP_NONE},
  };
  for (const StageCase& c : stages) {
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetTextureStageState(c.stage, c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.want) << "stage " << c.stage << " state " << c.state;
  }
  D3DMATRIX m;
  // Each matrix is spot-checked for identity on its diagonal and two off-diagonal entries.
  for (auto t : {D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_VIEW, D3DTRANSFORMSTATE_PROJECTION,
                 D3DTRANSFORMSTATE_WORLD1}) {
    ASSERT_EQ(dev->GetTransform(t, &m), D3D_OK);
    EXPECT_TRUE(m._11 == 1 && m._22 == 1 && m._33 == 1 && m._44 == 1 && m._12 == 0 && m._41 == 0);
  }
  D3DVIEWPORT7 vp;
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.dwX, 0u);
  // The viewport takes the context's 64 × 48 size.
  EXPECT_EQ(vp.dwWidth, 64u);
  EXPECT_EQ(vp.dwHeight, 48u);
  EXPECT_EQ(vp.dvMaxZ, 1.0f);
}

TEST_F(Device, SettersStoreAndRefuseOutOfRangeValues) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
    bool accepted;
  } cases[] = {
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA, true},
      {D3DRENDERSTATE_DESTBLEND, D3DBLEND_BOTHINVSRCALPHA, true},
      {D3DRENDERSTATE_SRCBLEND, 14, false},
      {D3DRENDERSTATE_DESTBLEND, 0, false},
      {D3DRENDERSTATE_CULLMODE, 4, false},
      {D3DRENDERSTATE_ZFUNC, 9, false},
      {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP2, true},
      {D3DRENDERSTATE_FOGVERTEXMODE, 4, false},
      {D3DRENDERSTATE_FOGSTART, Bits(100.0f), true},
      {D3DRENDERSTATE_AMBIENT, 0xFF808080u, true},
      {D3DRENDERSTATE_ZBIAS, 16, true},
      {D3DRENDERSTATE_ZBIAS, 17, false},
      {static_cast<D3DRENDERSTATETYPE>(3), 1, false},    // not a state of this device
      {static_cast<D3DRENDERSTATETYPE>(999), 1, false},
  };
  // A state the getter refuses, such as 3 or 999, is checked only for the setter's refusal; for a
  // known one, a refused value must leave the stored value unchanged.
  for (const Case& c : cases) {
    DWORD before = 0;
    bool known = dev->GetRenderState(c.state, &before) == D3D_OK;
    HRESULT hr = dev->SetRenderState(c.state, c.value);
    EXPECT_EQ(hr, c.accepted ? D3D_OK : DDERR_INVALIDPARAMS) << c.state << " " << c.value;
    if (!known) continue;
    DWORD after = 0;
    dev->GetRenderState(c.state, &after);
    EXPECT_EQ(after, c.accepted ? c.value : before) << c.state;
  }
  struct StageCase {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD value;
    bool accepted;
  } stages[] = {
      {1, D3DTSS_COLOROP, D3DTOP_ADD, true},
      {0, D3DTSS_COLOROP, 25, false},
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, true},
      {0, D3DTSS_COLORARG1, 5, false},
      {0, D3DTSS_TEXCOORDINDEX, 1 | D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, true},
      {0, D3DTSS_TEXCOORDINDEX, 0x40000, false},
      {8, D3DTSS_COLOROP, D3DTOP_ADD, false},
      {0, D3DTSS_MAGFILTER, D3DTFG_LINEAR, true},
      {0, D3DTSS_MINFILTER, 4, false},
      {0, static_cast<D3DTEXTURESTAGESTATETYPE>(40), 0, false},
  };
  for (const StageCase& c : stages) {
    DWORD before = 0;
    dev->GetTextureStageState(c.stage, c.state, &before);
    // Stage 8 and state 40 are refused as well, so the readback below is skipped when the getter
    // refuses too.
    EXPECT_EQ(dev->SetTextureStageState(c.stage, c.state, c.value),
              c.accepted ? D3D_OK : DDERR_INVALIDPARAMS)
        << c.stage << " " << c.state;
    DWORD after = 0;
    if (dev->GetTextureStageState(c.stage, c.state, &after) == D3D_OK) {
      EXPECT_EQ(after, c.accepted ? c.value : before);
    }
  }
  D3DMATRIX m{};
  // A non-identity matrix with a translation in _41, so the round trip proves every entry is
  // stored and returned.
  m._11 = 2, m._22 = 3, m._33 = 4, m._44 = 1, m._41 = 5;
  EXPECT_EQ(dev->SetTransform(D3DTRANSFORMSTATE_WORLD1, &m), D3D_OK);
  D3DMATRIX got;
  dev->GetTransform(D3DTRANSFORMSTATE_WORLD1, &got);
  EXPECT_EQ(std::memcmp(&got, &m, sizeof(m)), 0);
  // Type 7 is not a transform this device takes.
  EXPECT_EQ(dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(7), &m), DDERR_INVALIDPARAMS);

  D3DMATERIAL7 mat{};
  mat.diffuse = {0.5f, 0.25f, 1, 0.75f};
  mat.power = 20;
  EXPECT_EQ(dev->SetMaterial(&mat), D3D_OK);
  D3DMATERIAL7 mat2{};
  dev->GetMaterial(&mat2);
  EXPECT_EQ(std::memcmp(&mat, &mat2, sizeof(mat)), 0);
}

TEST_F(Device, LightsAreStoredRefusedAndDefaulted) {
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_POINT;
  light.dcvDiffuse = {1, 0.5f, 0.25f, 1};
  light.dvPosition = {1, 2, 3};
  light.dvRange = 1000;
  ASSERT_EQ(dev->SetLight(4, &light), D3D_OK);
  D3DLIGHT7 got{};
  ASSERT_EQ(dev->GetLight(4, &got), D3D_OK);
  EXPECT_EQ(std::memcmp(&got, &light, sizeof(light)), 0);
  // Types 0, 4 and -1 are refused, and the stored light stays the point light set above.
  for (int type : {0, 4, -1}) {
    D3DLIGHT7 bad = light;
    bad.dltType = static_cast<D3DLIGHTTYPE>(type);
    EXPECT_EQ(dev->SetLight(4, &bad), DDERR_INVALIDPARAMS) << type;
  }
  dev->GetLight(4, &got);
  EXPECT_EQ(got.dltType, D3DLIGHT_POINT);
  EXPECT_EQ(dev->GetLight(9, &got), DDERR_INVALIDPARAMS);  // never set
  BOOL on = TRUE;
  // Setting a light does not enable it.
  EXPECT_EQ(dev->GetLightEnable(4, &on), D3D_OK);
  EXPECT_FALSE(on);
  // Enabling a slot never set makes the default light: white, directional along +z.
  ASSERT_EQ(dev->LightEnable(9, TRUE), D3D_OK);
  ASSERT_EQ(dev->GetLight(9, &got), D3D_OK);
  EXPECT_EQ(got.dltType, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(got.dcvDiffuse.r, 1.0f);
  EXPECT_EQ(got.dcvDiffuse.b, 1.0f);
  EXPECT_EQ(got.dvDirection.z, 1.0f);
  EXPECT_EQ(dev->GetLightEnable(9, &on), D3D_OK);
  EXPECT_TRUE(on);
}

TEST_F(Device, VertexBuffersLockUntilOptimised) {
  IDirect3DVertexBuffer7* vb = Buffer(Sprite(0, 0, 8, 8, 0xFFFFFFFFu));
  void* mem = nullptr;
  DWORD size = 0;
  ASSERT_EQ(vb->Lock(DDLOCK_WAIT, &mem, &size), D3D_OK);
  // Six 32-byte vertices: 192 bytes.
  EXPECT_EQ(size, 6u * 32);
  // A second lock while the first is held is refused until Unlock.
  EXPECT_EQ(vb->Lock(DDLOCK_WAIT, &mem, nullptr), D3DERR_VERTEXBUFFERLOCKED);
  vb->Unlock();
  ASSERT_EQ(vb->Optimize(dev, 0), D3D_OK);
  // Once optimised a buffer can no longer be locked.
  EXPECT_EQ(vb->Lock(DDLOCK_WAIT, &mem, nullptr), D3DERR_VERTEXBUFFEROPTIMIZED);
  // An optimised buffer still draws.
  dev->BeginScene();
  EXPECT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0), D3D_OK);
  dev->EndScene();
  vb->Release();

  struct Case {
    DWORD fvf, count;
    HRESULT want;
  } cases[] = {
      {0x1C4, 0, DDERR_INVALIDPARAMS},
      {0x1C4, 70000, DDERR_INVALIDPARAMS},
      {0x100, 4, D3DERR_INVALIDVERTEXFORMAT},  // no position
      {0x1C4 | 0x1000, 4, D3DERR_INVALIDVERTEXFORMAT},
      {0x416, 4, D3D_OK},
      {0x112, 4, D3D_OK},
      {0x1E2, 4, D3D_OK},
  };
  for (const Case& c : cases) {
    D3DVERTEXBUFFERDESC desc{sizeof(desc), 0, c.fvf, c.count};
    IDirect3DVertexBuffer7* b = nullptr;
    EXPECT_EQ(d3d->CreateVertexBuffer(&desc, &b, 0), c.want) << std::hex << c.fvf;
    if (b) {
      void* m = nullptr;
      DWORD sz = 0;
      // Lock reports the byte size, which is vertex count times the format's stride.
      b->Lock(0, &m, &sz);
      // 0x416: position, weight, normal, diffuse, four pairs: 60 bytes; the others 32.
      EXPECT_EQ(sz, c.count * (c.fvf == 0x416 ? 60u : 32u)) << std::hex << c.fvf;
      b->Unlock();
      b->Release();
    }
  }
  // One injected failure: the next CreateVertexBuffer returns E_OUTOFMEMORY.
  HostFailNextCalls("CreateVertexBuffer", 1, E_OUTOFMEMORY);
  D3DVERTEXBUFFERDESC desc{sizeof(desc), 0, 0x1C4, 6};
  // Starting from a non-null value shows that the failing call writes null to its output.
  IDirect3DVertexBuffer7* b = reinterpret_cast<IDirect3DVertexBuffer7*>(1);
  EXPECT_EQ(d3d->CreateVertexBuffer(&desc, &b, 0), E_OUTOFMEMORY);
  EXPECT_EQ(b, nullptr);
}

// A sprite as the engine draws it, plain and indexed, as a strip and as a fan: the same pixels.
TEST_F(Device, SpritesDrawIntoTheBackBuffer) {
  // Blue clear, so any pixel still 0x0000FF after a draw was left untouched.
  ASSERT_EQ(ctx->SetClearColor(0x000000FFu), S_OK);
  ASSERT_EQ(ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), D3D_OK);
  EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
  // No texture: stage 0 modulates white by the diffuse colour.
  IDirect3DVertexBuffer7* vb = Buffer(Sprite(4, 4, 12, 10, 0xFF20C040u));
  // Drawing is refused outside BeginScene/EndScene, and a nested BeginScene is refused too.
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0), D3D_OK);
  // The rectangle 4..12 × 4..10 covers pixels x 4 to 11 and y 4 to 9: the right column 12 and the
  // column left of 4 keep the clear colour.
  EXPECT_EQ(Pixel(4, 4), 0x20C040u);
  EXPECT_EQ(Pixel(11, 9), 0x20C040u);
  EXPECT_EQ(Pixel(12, 9), 0x0000FFu);
  EXPECT_EQ(Pixel(3, 4), 0x0000FFu);

  struct Case {
    D3DPRIMITIVETYPE type;
    std::vector<WORD> indices;  // empty: not indexed
    std::vector<int> corners;   // 0 top left, 1 top right, 2 bottom right, 3 bottom left
  } cases[] = {
      {D3DPT_TRIANGLELIST, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 3}},
      {D3DPT_TRIANGLESTRIP, {}, {0, 1, 3, 2}},
      {D3DPT_TRIANGLEFAN, {}, {0, 1, 2, 3}},
  };
  // Each primitive type draws the quad 20..30 × 20..28 in white on a cleared buffer; 10 × 8 = 80
  // white pixels means the same coverage as the triangle list.
  for (const Case& c : cases) {
    ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    const float xs[4] = {20, 30, 30, 20}, ys[4] = {20, 20, 28, 28};
    std::vector<ScreenVertex> verts;
    // The strip takes corners 0, 1, 3, 2 so that its two triangles zigzag across the quad; the fan
    // and the indexed list take them in order around it.
    for (int k : c.corners) verts.push_back(SV(xs[k], ys[k], 0xFFFFFFFFu));
    IDirect3DVertexBuffer7* b = Buffer(verts);
    HRESULT hr = c.indices.empty()
                     ? dev->DrawPrimitiveVB(c.type, b, 0, 4, 0)
                     : dev->DrawIndexedPrimitiveVB(c.type, b, 0, 4,
                                                   const_cast<WORD*>(c.indices.data()), 6, 0);
    EXPECT_EQ(hr, D3D_OK);
    int drawn = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) drawn += Pixel(x, y) == 0xFFFFFF;
    EXPECT_EQ(drawn, 10 * 8) << c.type;
    b->Release();
  }
  // Index 4 with a vertex count of 4 reaches past the last vertex.
  WORD bad[3] = {0, 1, 4};  // index past the vertex count
  EXPECT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 4, bad, 3, 0),
            DDERR_INVALIDPARAMS);
  // Start 2 plus 6 vertices runs past the buffer's 6.
  EXPECT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 2, 6, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  vb->Release();
}

TEST_F(Device, TexturedSpriteAndTrace) {
  DWORD w = 2, h = 2;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* tex = nullptr;
  // A 2 × 2 ARGB texture, filled row by row: red, green on top; blue, half-transparent white
  // below.
  ASSERT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev, tex, 0, texels, nullptr, D3DX_SF_A8R8G8B8,
                                      D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT),
            S_OK);
  // Only calls made from here on are traced; the texture's creation and loading above are not.
  StartD3dTrace();
  dev->SetTexture(0, tex);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  ctx->SetClearColor(0);
  ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  // A 4 × 4 sprite over the 2 × 2 texture, so each texel covers a 2 × 2 block of pixels.
  IDirect3DVertexBuffer7* vb = Buffer(Sprite(0, 0, 4, 4, 0xFFFFFFFFu));
  dev->BeginScene();
  dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 6, 0);
  dev->EndScene();
  std::vector<std::string> trace = TakeD3dTrace();
  // One line per traced call in call order, enum values as decimal numbers; CreateVertexBuffer
  // comes from Buffer (452 is 0x1C4 with 6 vertices), and SetClearColor adds no line.
  std::vector<std::string> want = {
      "SetTexture 0 1",
      "SetRenderState 27 1",
      "SetRenderState 19 5",
      "SetRenderState 20 6",
      "SetTextureStageState 0 4 4",
      "SetTextureStageState 0 6 0",
      "Clear 3 00000000",
      "CreateVertexBuffer 452 6",
      "BeginScene",
      "DrawPrimitiveVB 4 0 6",
      "EndScene",
  };
  EXPECT_EQ(trace, want);
  // Point filtering at texel centres: each 2 x 2 block shows one texel; the half-transparent
  // white texel blends half over black.
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(3, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(0, 3), 0x0000FFu);
  // Texel alpha 0x80 modulated by the diffuse alpha 0xFF stays 0x80; white blended over black at
  // that alpha gives 0x808080.
  EXPECT_EQ(Pixel(3, 3), 0x808080u);
  IDirectDrawSurface7* got = nullptr;
  // GetTexture returns the texture set on stage 0, which is released here as well as by its owner.
  EXPECT_EQ(dev->GetTexture(0, &got), D3D_OK);
  EXPECT_EQ(got, tex);
  got->Release();
  dev->SetTexture(0, nullptr);
  vb->Release();
  tex->Release();
}

TEST(D3dx, EnumerationListsOneDeviceItsModesAndFormats) {
  ResetD3dOffer();
  EXPECT_EQ(D3DXInitialize(), S_OK);
  EXPECT_EQ(D3DXInitialize(), S_OK);  // twice is harmless
  ASSERT_EQ(D3DXGetDeviceCount(), 1u);
  D3DX_DEVICEDESC desc;
  ASSERT_EQ(D3DXGetDeviceDescription(0, &desc), S_OK);
  // The description is driver name, backslash, space, device name, as in the second device's
  // string below.
  const char* slash = std::strchr(desc.driverDesc, '\\');
  ASSERT_NE(slash, nullptr);
  EXPECT_EQ(slash[1], ' ');
  EXPECT_GT(std::strlen(slash + 2), 0u);
  DWORD n = D3DXGetMaxNumVideoModes(0, 0);
  ASSERT_GE(n, 10u);
  std::vector<D3DX_VIDMODEDESC> modes(n);
  for (DWORD i = 0; i < n; ++i) ASSERT_EQ(D3DXGetVideoMode(0, 0, i, &modes[i]), S_OK);
  // Ordered by width, then height, then 16 before 32 bits.
  for (DWORD i = 1; i < n; ++i) {
    const D3DX_VIDMODEDESC &a = modes[i - 1], &b = modes[i];
    // Strictly increasing, so no mode is listed twice.
    EXPECT_TRUE(a.width < b.width || (a.width == b.width && a.height < b.height) ||
                (a.width == b.width && a.height == b.height && a.bpp < b.bpp))
        << i;
  }
  EXPECT_EQ(modes[0].width, 640u);
  EXPECT_EQ(modes[0].bpp, 16u);
  EXPECT_EQ(modes[1].width, 640u);  // the dialog's default row: 640 x 480 x 32
  EXPECT_EQ(modes[1].height, 480u);
  EXPECT_EQ(modes[1].bpp, 32u);
  EXPECT_EQ(modes[n - 1].width, 1600u);
  EXPECT_EQ(modes[n - 1].height, 1200u);
  EXPECT_EQ(modes[n - 1].bpp, 32u);
  D3DX_VIDMODEDESC m;
  // Index n is one past the last mode.
  EXPECT_EQ(D3DXGetVideoMode(0, 0, n, &m), DDERR_INVALIDPARAMS);

  std::vector<D3DX_SURFACEFORMAT> want = {D3DX_SF_A8R8G8B8, D3DX_SF_X8R8G8B8, D3DX_SF_R5G6B5,
                                          D3DX_SF_R5G5B5,   D3DX_SF_A1R5G5B5, D3DX_SF_A4R4G4B4,
                                          D3DX_SF_R8G8B8};
  ASSERT_EQ(D3DXGetMaxSurfaceFormats(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    D3DX_SURFACEFORMAT f;
    ASSERT_EQ(D3DXGetSurfaceFormat(D3DX_DEFAULT, nullptr, D3DX_SC_COLORTEXTURE,
                                   static_cast<DWORD>(i), &f),
              S_OK);
    EXPECT_EQ(f, want[i]);
  }
  D3DDEVICEDESC7 caps;
  DDCAPS hal{}, hel{};
  hal.dwSize = hel.dwSize = sizeof(DDCAPS);
  // Caps are asked for the 640 × 480 × 32 mode at index 1.
  ASSERT_EQ(D3DXGetDeviceCaps(0, &modes[1], &caps, &hal, &hel), S_OK);
  EXPECT_EQ(caps.dwMaxTextureWidth, 2048u);
  EXPECT_TRUE(caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_FALSE(caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_CUBEMAP);
  EXPECT_FALSE(caps.dwTextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE));
  EXPECT_EQ(caps.deviceGUID, IID_IDirect3DRGBDevice);
  D3DXUninitialize();
}

TEST(D3dx, TheOfferCanBeNarrowed) {
  ResetD3dOffer();
  D3DXInitialize();
  D3dOffer offer;
  offer.refuse_depth32 = true;
  offer.refuse_depth24 = true;
  offer.refuse_fullscreen = true;
  offer.refused_formats = {PixelFormat::kA8R8G8B8, PixelFormat::kR8G8B8};
  // Adds a device at index 1 with this description; the cases below create contexts on it.
  offer.second_device = "Second driver\\ Second device";
  SetD3dOffer(offer);
  EXPECT_EQ(D3DXGetDeviceCount(), 2u);
  D3DX_DEVICEDESC desc;
  ASSERT_EQ(D3DXGetDeviceDescription(1, &desc), S_OK);
  EXPECT_STREQ(desc.driverDesc, "Second driver\\ Second device");
  // Two of the seven formats refused leave five.
  EXPECT_EQ(D3DXGetMaxSurfaceFormats(0, nullptr, D3DX_SC_COLORTEXTURE), 5u);
  struct Case {
    DWORD flags, depth;
    bool ok;
  } cases[] = {
      {0, 32, false}, {0, 24, false}, {0, 16, true}, {0, D3DX_DEFAULT, true},
      {D3DX_CONTEXT_FULLSCREEN, 16, false},
  };
  for (const Case& c : cases) {
    ID3DXContext* ctx = nullptr;
    HRESULT hr = D3DXCreateContextEx(1, c.flags, FakeWindow(), FakeWindow(), 32, D3DX_DEFAULT,
                                     c.depth, 0, 1, 640, 480, D3DX_DEFAULT, &ctx);
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.flags << " " << c.depth;
    if (ctx) {
      // A8R8G8B8 is refused: the nearest offered alpha format of the same depth is made.
      IDirect3DDevice7* dev = ctx->GetD3DDevice();
      DWORD w = 8, h = 8;
      D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
      IDirectDrawSurface7* tex = nullptr;
      EXPECT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
      EXPECT_EQ(f, D3DX_SF_A1R5G5B5);
      if (tex) tex->Release();
      dev->Release();
      ctx->Release();
    }
  }
  // After the reset, the fullscreen context with a 32-bit depth buffer on device 0 succeeds again.
  ResetD3dOffer();
  ID3DXContext* ctx = nullptr;
  ASSERT_EQ(D3DXCreateContextEx(0, D3DX_CONTEXT_FULLSCREEN, FakeWindow(), FakeWindow(), 16,
                                D3DX_DEFAULT, 32, 0, 1, 800, 600, D3DX_DEFAULT, &ctx),
            S_OK);
  ctx->Release();
  D3DXUninitialize();
}

}  // namespace
