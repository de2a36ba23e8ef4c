/*
 * A software IDirect3DDevice7. It keeps render states, texture stage states, transforms, the
 * viewport, the material, lights and bound textures in plain arrays and a map, and checks every
 * set against the rule tables below. A draw reads the vertex buffer and turns the primitive into
 * triangle vertex numbers. Pre-transformed vertices are decoded straight into raster vertices; all
 * others pass through ProcessVertices and ClipTriangles. The result goes to Rasterise with a
 * RasterState built from the device state. Clears and triangles either wait in the device's
 * RasterQueue until the scene ends, a surface is accessed (the hook set in CreateSoftwareDevice)
 * or the device is destroyed, or, with one raster thread, are drawn at once.
 */
#include "d3d/device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/settings.h"
#include "d3d/offer.h"
#include "d3d/pipeline.h"
#include "d3d/trace.h"
#include "d3d/vertex_buffer.h"
#include "ddraw/surface_access.h"
#include "raster/raster.h"
#include "raster/raster_queue.h"

namespace {

constexpr int kStages = kRasterStages;
constexpr int kRenderStates = 160;  // one past the highest state
// Slots per stage, indexed by the stage state number; only numbers 1 to 24 are accepted by the set
// and get methods, so slot 0 is never used.
constexpr int kStageStates = 25;
// transforms_ is indexed directly by the transform state number, so this must exceed the highest
// number TransformKnown accepts.
constexpr int kTransforms = 24;

// Float-valued states (fog start, end and density, bump matrix entries, LOD bias) are stored as
// their raw DWORD bits; memcpy reads them back as a float without breaking aliasing rules.
inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// ---- Render states: which exist, their documented defaults, which values they take ----------

enum class Kind { kAny, kRange, kFloat };
// A state is settable and readable only if it has an entry here; the constructor loads each
// entry's initial value into rs_.
struct StateRule {
  D3DRENDERSTATETYPE state;
  uint32_t initial;
  Kind kind;
  uint32_t lo, hi;  // kRange: accepted values
};

// ZENABLE's default depends on whether a depth buffer is attached (set at creation).
const StateRule kRenderRules[] = {
    {D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_NONE, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ZENABLE, D3DZB_FALSE, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID, Kind::kRange, 1, 3},
    {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD, Kind::kRange, 1, 3},
    {D3DRENDERSTATE_LINEPATTERN, 0, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ZWRITEENABLE, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ALPHATESTENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_LASTPIXEL, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE, Kind::kRange, 1, 13},
    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO, Kind::kRange, 1, 13},
    {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW, Kind::kRange, 1, 3},
    {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_ALPHAREF, 0, Kind::kRange, 0, 255},
    {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_DITHERENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ALPHABLENDENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_FOGENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_SPECULARENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ZVISIBLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_STIPPLEDALPHA, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_FOGCOLOR, 0, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE, Kind::kRange, 0, 3},
    {D3DRENDERSTATE_FOGSTART, 0x00000000u, Kind::kFloat, 0, 0},  // 0.0
    {D3DRENDERSTATE_FOGEND, 0x3F800000u, Kind::kFloat, 0, 0},    // 1.0
    {D3DRENDERSTATE_FOGDENSITY, 0x3F800000u, Kind::kFloat, 0, 0},
    {D3DRENDERSTATE_EDGEANTIALIAS, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_COLORKEYENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_ZBIAS, 0, Kind::kRange, 0, 16},
    {D3DRENDERSTATE_RANGEFOGENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_STENCILENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_STENCILFAIL, D3DSTENCILOP_KEEP, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_STENCILZFAIL, D3DSTENCILOP_KEEP, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_STENCILPASS, D3DSTENCILOP_KEEP, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_STENCILFUNC, D3DCMP_ALWAYS, Kind::kRange, 1, 8},
    {D3DRENDERSTATE_STENCILREF, 0, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_STENCILMASK, 0xFFFFFFFFu, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_STENCILWRITEMASK, 0xFFFFFFFFu, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFFu, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_WRAP0, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP1, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP2, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP3, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP4, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP5, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP6, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_WRAP7, 0, Kind::kRange, 0, 15},
    {D3DRENDERSTATE_CLIPPING, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_LIGHTING, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_EXTENTS, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_AMBIENT, 0, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_NONE, Kind::kRange, 0, 3},
    {D3DRENDERSTATE_COLORVERTEX, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_LOCALVIEWER, TRUE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_NORMALIZENORMALS, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_COLORKEYBLENDENABLE, FALSE, Kind::kAny, 0, 0},
    {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, Kind::kRange, 0, 2},
    {D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE, Kind::kRange, 0, 3},
    {D3DRENDERSTATE_CLIPPLANEENABLE, 0, Kind::kRange, 0, 0},  // no user clip planes
};

// Linear search over the table; nullptr means an unknown state, which SetRenderState and
// GetRenderState both answer with DDERR_INVALIDPARAMS.
const StateRule* FindRenderRule(uint32_t state) {
  for (const StateRule& r : kRenderRules)
    if (r.state == state) return &r;
  return nullptr;
}

// kRange is inclusive, so ALPHAREF takes 0..255 and refuses 256, and CLIPPLANEENABLE takes only 0.
// kFloat refuses NaN and infinite bit patterns and accepts every finite one; kAny accepts
// everything.
bool ValueAccepted(const StateRule& r, uint32_t value) {
  switch (r.kind) {
    case Kind::kRange: return value >= r.lo && value <= r.hi;
    case Kind::kFloat: return std::isfinite(BitsFloat(value));
    default: return true;
  }
}

// ---- Texture stage states -----------------------------------------------------------------------

bool ArgAccepted(uint32_t v) { return (v & ~0x3Fu) == 0 && (v & D3DTA_SELECTMASK) <= 4; }

// Stage states not listed here (MAXANISOTROPY among them) accept any value; the caller has already
// limited the state number to 1..24.
bool StageValueAccepted(uint32_t state, uint32_t v) {
  switch (state) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return v >= 1 && v <= 24;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2: return ArgAccepted(v);
    // The low 16 bits must name a coordinate set below 8, and the high 16 bits must be at most 3.
    case D3DTSS_TEXCOORDINDEX: return (v & 0xFFFF) < 8 && (v >> 16) <= 3;
    case D3DTSS_ADDRESS:
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV: return v >= 1 && v <= 4;
    case D3DTSS_MAGFILTER: return v >= 1 && v <= 5;
    case D3DTSS_MINFILTER: return v >= 1 && v <= 3;
    case D3DTSS_MIPFILTER: return v >= 1 && v <= 3;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_MIPMAPLODBIAS:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET: return std::isfinite(BitsFloat(v));
    case D3DTSS_TEXTURETRANSFORMFLAGS: return v <= 4 || v == 0x100 || (v > 0x100 && v <= 0x104);
    default: return true;
  }
}

// Stage 0 modulates its texture with the current colour and takes alpha from the texture. Every
// other stage starts disabled, which ends the active chain counted by ActiveStages. Each stage
// reads the coordinate set with its own number.
void DefaultStage(int stage, uint32_t* s) {
  std::fill_n(s, kStageStates, 0u);
  s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
  s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
  s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  s[D3DTSS_TEXCOORDINDEX] = static_cast<uint32_t>(stage);
  // ADDRESS is mirrored into U and V, as SetTextureStageState does when ADDRESS is set.
  s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
  s[D3DTSS_MAGFILTER] = D3DTFG_POINT;
  s[D3DTSS_MINFILTER] = D3DTFN_POINT;
  s[D3DTSS_MIPFILTER] = D3DTFP_NONE;
  s[D3DTSS_MAXANISOTROPY] = 1;
  s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
}

// Loaded into every transform slot at creation, so an unset transform leaves vertices unchanged.
const D3DMATRIX kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool TransformKnown(uint32_t t) {
  return (t >= D3DTRANSFORMSTATE_WORLD && t <= D3DTRANSFORMSTATE_WORLD3) ||
         (t >= D3DTRANSFORMSTATE_TEXTURE0 && t <= D3DTRANSFORMSTATE_TEXTURE7);
}

// A light exists in lights_ only after SetLight or LightEnable has named its index; enabled starts
// false.
struct LightSlot {
  D3DLIGHT7 light{};
  bool enabled = false;
};

// Unpacks an ARGB colour into r, g, b, a floats on a 0..255 scale, not normalised: 0x80FF0000
// gives {255, 0, 0, 128}.
void ColorToFloats(uint32_t c, float out[4]) {
  out[0] = static_cast<float>((c >> 16) & 255);
  out[1] = static_cast<float>((c >> 8) & 255);
  out[2] = static_cast<float>(c & 255);
  out[3] = static_cast<float>(c >> 24);
}

// Holds one reference on the DirectDraw object, the target, the optional depth surface and each
// bound texture, and gives them all back in the destructor once the queue has been drawn.
class SoftwareDevice final : public IDirect3DDevice7 {
 public:
  SoftwareDevice(IDirectDraw7* dd, IDirectDrawSurface7* target, IDirectDrawSurface7* depth)
      : dd_(dd), target_(target), depth_(depth) {
    dd_->AddRef();
    target_->AddRef();
    if (depth_) depth_->AddRef();
    // Slots of states absent from kRenderRules stay 0 and can never be read or set.
    for (const StateRule& r : kRenderRules) rs_[r.state] = r.initial;
    // With a depth surface attached, depth testing is on from the start.
    rs_[D3DRENDERSTATE_ZENABLE] = depth_ ? D3DZB_TRUE : D3DZB_FALSE;
    for (int s = 0; s < kStages; ++s) DefaultStage(s, tss_[s]);
    for (D3DMATRIX& m : transforms_) m = kIdentity;
    // The initial viewport covers the whole target with z from 0 to 1; a target without pixels
    // gives an empty one.
    PixelBuffer* px = SurfacePixelsForQueue(target_);
    viewport_ = {0, 0, static_cast<DWORD>(px ? px->width : 0),
                 static_cast<DWORD>(px ? px->height : 0), 0.0f, 1.0f};
    std::memset(&material_, 0, sizeof(material_));
  }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID, void** out) override {
    // No interface is offered, not even IUnknown; callers hold the pointer returned by
    // CreateSoftwareDevice.
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The destructor is private, so deletion happens only here, when the count reaches zero.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- Caps and formats ----
  HRESULT GetCaps(LPD3DDEVICEDESC7 desc) override {
    D3dTrace("GetCaps");
    if (!desc) return DDERR_INVALIDPARAMS;
    FillDeviceCaps(desc);
    return D3D_OK;
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, LPVOID context) override {
    D3dTrace("EnumTextureFormats");
    if (!callback) return DDERR_INVALIDPARAMS;
    // A cancel from the callback stops the listing early, and the call still succeeds.
    for (PixelFormat f : OfferedTextureFormats()) {
      DDPIXELFORMAT desc;
      DescFromPixelFormat(f, &desc);
      if (callback(&desc, context) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
  }

  // ---- Scene ----
  HRESULT BeginScene() override {
    D3dTrace("BeginScene");
    if (in_scene_) return D3DERR_SCENE_IN_SCENE;
    in_scene_ = true;
    return D3D_OK;
  }
  HRESULT EndScene() override {
    D3dTrace("EndScene");
    if (!in_scene_) return D3DERR_SCENE_NOT_IN_SCENE;
    in_scene_ = false;
    // Every clear and triangle queued during the scene is drawn here.
    queue_.Draw();
    return D3D_OK;
  }

  // ---- Transforms and viewport ----
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix) override {
    D3dTrace("SetTransform %u", static_cast<unsigned>(state));
    // Only WORLD through WORLD3 (with VIEW and PROJECTION between them) and TEXTURE0..7 are
    // stored; every other number is refused.
    if (!matrix || !TransformKnown(state)) return DDERR_INVALIDPARAMS;
    transforms_[state] = *matrix;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix) override {
    D3dTrace("GetTransform %u", static_cast<unsigned>(state));
    if (!matrix || !TransformKnown(state)) return DDERR_INVALIDPARAMS;
    *matrix = transforms_[state];
    return D3D_OK;
  }
  HRESULT SetViewport(LPD3DVIEWPORT7 vp) override {
    D3dTrace("SetViewport");
    if (!vp) return DDERR_INVALIDPARAMS;
    PixelBuffer* px = SurfacePixelsForQueue(target_);
    int64_t w = px ? px->width : 0, h = px ? px->height : 0;
    // The viewport must be non-empty and lie inside the target. The sums are taken in 64 bits so a
    // huge dwX cannot wrap: on a 640 x 480 target, dwX 600 with width 100 reaches 700 and is
    // refused.
    if (vp->dwWidth == 0 || vp->dwHeight == 0 || int64_t{vp->dwX} + vp->dwWidth > w ||
        int64_t{vp->dwY} + vp->dwHeight > h)
      return DDERR_INVALIDPARAMS;
    // Written as a negated conjunction, so a NaN in either z bound fails too.
    if (!(vp->dvMinZ >= 0 && vp->dvMaxZ <= 1 && vp->dvMinZ <= vp->dvMaxZ))
      return DDERR_INVALIDPARAMS;
    viewport_ = *vp;
    return D3D_OK;
  }
  HRESULT GetViewport(LPD3DVIEWPORT7 vp) override {
    D3dTrace("GetViewport");
    if (!vp) return DDERR_INVALIDPARAMS;
    *vp = viewport_;
    return D3D_OK;
  }

  // ---- Material and lights ----
  HRESULT SetMaterial(LPD3DMATERIAL7 m) override {
    D3dTrace("SetMaterial");
    if (!m) return DDERR_INVALIDPARAMS;
    material_ = *m;
    return D3D_OK;
  }
  HRESULT GetMaterial(LPD3DMATERIAL7 m) override {
    D3dTrace("GetMaterial");
    if (!m) return DDERR_INVALIDPARAMS;
    *m = material_;
    return D3D_OK;
  }
  HRESULT SetLight(DWORD index, LPD3DLIGHT7 light) override {
    D3dTrace("SetLight %u %d", index, light ? static_cast<int>(light->dltType) : 0);
    // Only point, spot and directional types are accepted; any index is allowed.
    if (!light || light->dltType < D3DLIGHT_POINT || light->dltType > D3DLIGHT_DIRECTIONAL)
      return DDERR_INVALIDPARAMS;
    // operator[] creates the slot if needed. Only the light is replaced, so an existing slot keeps
    // its enabled flag and a new one starts disabled.
    lights_[index].light = *light;
    return D3D_OK;
  }
  HRESULT GetLight(DWORD index, LPD3DLIGHT7 light) override {
    D3dTrace("GetLight %u", index);
    // A slot never named by SetLight or LightEnable cannot be read.
    auto it = lights_.find(index);
    if (!light || it == lights_.end()) return DDERR_INVALIDPARAMS;
    *light = it->second.light;
    return D3D_OK;
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    D3dTrace("LightEnable %u %d", index, enable ? 1 : 0);
    auto it = lights_.find(index);
    if (it == lights_.end()) {
      // A slot never set gets the default light: white, directional along +z.
      LightSlot slot;
      slot.light.dltType = D3DLIGHT_DIRECTIONAL;
      slot.light.dcvDiffuse = {1, 1, 1, 0};
      slot.light.dvDirection = {0, 0, 1};
      it = lights_.emplace(index, slot).first;
    }
    // Any nonzero BOOL counts as enabled.
    it->second.enabled = enable != FALSE;
    return D3D_OK;
  }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
    D3dTrace("GetLightEnable %u", index);
    auto it = lights_.find(index);
    if (!enable || it == lights_.end()) return DDERR_INVALIDPARAMS;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
  }

  // ---- States ----
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    D3dTrace("SetRenderState %u %u", static_cast<unsigned>(state), value);
    const StateRule* rule = FindRenderRule(state);
    // Unknown states and values outside their rule are refused, and the stored value is left
    // unchanged.
    if (!rule || !ValueAccepted(*rule, value)) return DDERR_INVALIDPARAMS;
    rs_[state] = value;
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) override {
    D3dTrace("GetRenderState %u", static_cast<unsigned>(state));
    if (!value || !FindRenderRule(state)) return DDERR_INVALIDPARAMS;
    *value = rs_[state];
    return D3D_OK;
  }
  HRESULT SetTexture(DWORD stage, LPDIRECTDRAWSURFACE7 texture) override {
    D3dTrace("SetTexture %u %d", stage, texture ? 1 : 0);
    if (stage >= kStages) return DDERR_INVALIDPARAMS;
    // A null texture unbinds the stage. A surface without pixels, or one in a depth format, is
    // refused before any reference changes.
    if (texture) {
      PixelBuffer* px = SurfacePixelsForQueue(texture);
      if (!px || IsDepthFormat(px->format)) return DDERR_INVALIDPARAMS;
      // The new surface gains its reference before the old one is released, so binding the surface
      // already bound cannot drop its count to zero.
      texture->AddRef();
    }
    if (textures_[stage]) textures_[stage]->Release();
    textures_[stage] = texture;
    return D3D_OK;
  }
  HRESULT GetTexture(DWORD stage, LPDIRECTDRAWSURFACE7* texture) override {
    D3dTrace("GetTexture %u", stage);
    if (!texture || stage >= kStages) return DDERR_INVALIDPARAMS;
    *texture = textures_[stage];
    // The caller receives an added reference and must release it.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
    D3dTrace("SetTextureStageState %u %u %u", stage, static_cast<unsigned>(state), value);
    if (stage >= kStages || state < 1 || state >= kStageStates ||
        !StageValueAccepted(state, value))
      return DDERR_INVALIDPARAMS;
    tss_[stage][state] = value;
    // Setting ADDRESS sets U and V as well; setting U or V alone leaves ADDRESS as it was.
    if (state == D3DTSS_ADDRESS) tss_[stage][D3DTSS_ADDRESSU] = tss_[stage][D3DTSS_ADDRESSV] = value;
    return D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, LPDWORD value) override {
    D3dTrace("GetTextureStageState %u %u", stage, static_cast<unsigned>(state));
    if (!value || stage >= kStages || state < 1 || state >= kStageStates) return DDERR_INVALIDPARAMS;
    *value = tss_[stage][state];
    return D3D_OK;
  }

  // ---- Drawing ----
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 buffer, DWORD start,
                          DWORD count, DWORD flags) override {
    D3dTrace("DrawPrimitiveVB %u %u %u", static_cast<unsigned>(type), start, count);
    (void)flags;
    // A non-indexed draw takes vertices start .. start+count-1 in order.
    return Draw(type, buffer, start, count, nullptr, 0);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 buffer,
                                 DWORD start, DWORD count, LPWORD indices, DWORD index_count,
                                 DWORD flags) override {
    D3dTrace("DrawIndexedPrimitiveVB %u %u %u %u", static_cast<unsigned>(type), start, count,
             index_count);
    (void)flags;
    // An indexed draw needs its index array; the indices refer to vertices relative to start.
    if (!indices) return DDERR_INVALIDPARAMS;
    return Draw(type, buffer, start, count, indices, index_count);
  }

  // A clear waits in the queue with one thread too (where the queue then holds clears alone):
  // the first draw after it may write over every pixel it fills (RasterQueue::
  // DropClearsDrawnOver), and anything else draws it first.
  HRESULT Clear(DWORD flags, D3DCOLOR color, float z) {
    // Both clears cover only the viewport rectangle. If both flags are given without a depth
    // surface, the target clear is already queued when the z error returns.
    RECT r = ViewportRect();
    if (flags & D3DCLEAR_TARGET) {
      PixelBuffer* px = SurfacePixelsForQueue(target_);
      if (!px) return DDERR_INVALIDPARAMS;
      if (SurfaceIsLost(target_)) return DDERR_SURFACELOST;
      queue_.AddClearPixels(px, color, r.left, r.top, r.right, r.bottom);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
      if (!depth_) return D3DERR_ZBUFFER_NOTPRESENT;
      PixelBuffer* px = SurfacePixelsForQueue(depth_);
      queue_.AddClearDepth(px, z, r.left, r.top, r.right, r.bottom);
    }
    return D3D_OK;
  }

 // Returned without adding a reference.
 IDirectDraw7* DirectDraw() const { return dd_; }

 private:
  ~SoftwareDevice() {
    // Pending work may read textures or write the target and depth, so it is drawn before any of
    // them is released.
    queue_.Draw();  // while the surfaces it draws into and from are still held
    for (IDirectDrawSurface7*& t : textures_)
      if (t) t->Release();
    if (depth_) depth_->Release();
    target_->Release();
    dd_->Release();
  }

  // Whether clears and triangles go to the queue, drawn by every thread at the points where
  // their pixels must be there (the end of the scene, an access to the surfaces, the device's
  // end); with one thread they are drawn at once, after anything still queued.
  bool Queueing() {
    // With one thread this drains the queue first, so clears queued earlier land before the
    // immediate draw that follows.
    if (RasterThreads() > 1) return true;
    queue_.Draw();
    return false;
  }

  void Rasterise(const RasterState& rs, const RasterVertex* vertices, const uint32_t* indices,
                 size_t count) {
    // Runs whether the triangles are then queued or drawn at once, so a clear these triangles
    // fully cover need not be drawn.
    queue_.DropClearsDrawnOver(rs, vertices, indices, count);
    if (Queueing()) {
      queue_.AddTriangles(rs, vertices, indices, count);
      return;
    }
    // Drawn at once: what another device still queues for the same pixels goes first.
    RasterDrawQueuesUsing(rs.target);
    // The depth buffer and each bound texture get the same treatment as the target, since their
    // pixels are read or written here.
    if (rs.depth) RasterDrawQueuesUsing(rs.depth);
    for (const RasterStage& st : rs.stages)
      if (st.texture) RasterDrawQueuesUsing(st.texture);
    RasterTriangles(rs, vertices, indices, count);
  }

  // Right and bottom are exclusive: a viewport at x 10 with width 100 gives left 10, right 110.
  RECT ViewportRect() const {
    return {static_cast<LONG>(viewport_.dwX), static_cast<LONG>(viewport_.dwY),
            static_cast<LONG>(viewport_.dwX + viewport_.dwWidth),
            static_cast<LONG>(viewport_.dwY + viewport_.dwHeight)};
  }

  // Stages are counted up to the first disabled colour op: MODULATE, DISABLE, MODULATE counts 1,
  // and stages after the gap are ignored.
  int ActiveStages() const {
    int n = 0;
    while (n < kStages && tss_[n][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++n;
    return n;
  }

  // The rasteriser's view of the device state.
  bool BuildRasterState(RasterState* s) {
    s->target = SurfacePixelsForQueue(target_);
    if (!s->target) return false;
    s->depth = depth_ ? SurfacePixelsForQueue(depth_) : nullptr;
    // A depth buffer smaller than the target is left out, so those draws have no depth testing or
    // writing.
    if (s->depth && (s->depth->width < s->target->width || s->depth->height < s->target->height))
      s->depth = nullptr;
    RECT r = ViewportRect();
    // The viewport is clamped to the target, keeping the rasteriser within the pixel buffer.
    s->clip_x0 = std::max<LONG>(r.left, 0);
    s->clip_y0 = std::max<LONG>(r.top, 0);
    s->clip_x1 = std::min<LONG>(r.right, s->target->width);
    s->clip_y1 = std::min<LONG>(r.bottom, s->target->height);
    s->z_enable = rs_[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE;
    s->z_write = rs_[D3DRENDERSTATE_ZWRITEENABLE] != 0;
    s->z_func = rs_[D3DRENDERSTATE_ZFUNC];
    // Each step of z bias moves a pixel one 16-bit depth unit nearer.
    s->z_bias = -static_cast<float>(std::min<uint32_t>(rs_[D3DRENDERSTATE_ZBIAS], 16)) / 65535.0f;
    s->alpha_test = rs_[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
    s->alpha_func = rs_[D3DRENDERSTATE_ALPHAFUNC];
    s->alpha_ref = rs_[D3DRENDERSTATE_ALPHAREF];
    s->blend = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    s->src_blend = rs_[D3DRENDERSTATE_SRCBLEND];
    s->dest_blend = rs_[D3DRENDERSTATE_DESTBLEND];
    s->cull = rs_[D3DRENDERSTATE_CULLMODE];
    s->gouraud = rs_[D3DRENDERSTATE_SHADEMODE] != D3DSHADE_FLAT;
    s->specular = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
    s->texture_factor = rs_[D3DRENDERSTATE_TEXTUREFACTOR];
    s->fog = rs_[D3DRENDERSTATE_FOGENABLE] != 0;
    s->fog_color = rs_[D3DRENDERSTATE_FOGCOLOR];
    s->fog_table_mode = rs_[D3DRENDERSTATE_FOGTABLEMODE];
    // Table fog on a perspective projection uses the eye distance: device z would crowd the
    // whole fog range into the last few units near the far plane.
    const D3DMATRIX& proj = transforms_[D3DTRANSFORMSTATE_PROJECTION];
    s->fog_table_w = !(proj._14 == 0 && proj._24 == 0 && proj._34 == 0 && proj._44 == 1);
    s->fog_start = BitsFloat(rs_[D3DRENDERSTATE_FOGSTART]);
    s->fog_end = BitsFloat(rs_[D3DRENDERSTATE_FOGEND]);
    s->fog_density = BitsFloat(rs_[D3DRENDERSTATE_FOGDENSITY]);
    // Fog enabled with both table and vertex modes NONE draws no fog at all.
    if (s->fog && s->fog_table_mode == D3DFOG_NONE && rs_[D3DRENDERSTATE_FOGVERTEXMODE] == D3DFOG_NONE)
      s->fog = false;
    for (int k = 0; k < kStages; ++k) {
      const uint32_t* t = tss_[k];
      RasterStage& st = s->stages[k];
      st.color_op = t[D3DTSS_COLOROP];
      st.color_arg1 = t[D3DTSS_COLORARG1];
      st.color_arg2 = t[D3DTSS_COLORARG2];
      st.alpha_op = t[D3DTSS_ALPHAOP];
      st.alpha_arg1 = t[D3DTSS_ALPHAARG1];
      st.alpha_arg2 = t[D3DTSS_ALPHAARG2];
      st.tex_set = k;  // the device resolves each stage's coordinates into slot k
      st.address_u = t[D3DTSS_ADDRESSU];
      st.address_v = t[D3DTSS_ADDRESSV];
      st.mag_linear = t[D3DTSS_MAGFILTER] != D3DTFG_POINT;
      st.min_linear = t[D3DTSS_MINFILTER] != D3DTFN_POINT;
      // An unbound stage gets a null texture.
      st.texture = textures_[k] ? SurfacePixelsForQueue(textures_[k]) : nullptr;
    }
    return true;
  }

  // Only enabled lights are passed, in ascending index order because lights_ is a std::map. At
  // least one stage is reported, even when stage 0 is disabled.
  void BuildPipelineState(PipelineState* p) {
    p->world = transforms_[D3DTRANSFORMSTATE_WORLD];
    p->world1 = transforms_[D3DTRANSFORMSTATE_WORLD1];
    p->view = transforms_[D3DTRANSFORMSTATE_VIEW];
    p->projection = transforms_[D3DTRANSFORMSTATE_PROJECTION];
    p->viewport = viewport_;
    p->material = material_;
    p->lights.clear();
    for (const auto& [index, slot] : lights_)
      if (slot.enabled) p->lights.push_back(slot.light);
    p->lighting = rs_[D3DRENDERSTATE_LIGHTING] != 0;
    p->ambient = rs_[D3DRENDERSTATE_AMBIENT];
    p->specular = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
    p->normalize = rs_[D3DRENDERSTATE_NORMALIZENORMALS] != 0;
    p->local_viewer = rs_[D3DRENDERSTATE_LOCALVIEWER] != 0;
    p->color_vertex = rs_[D3DRENDERSTATE_COLORVERTEX] != 0;
    p->diffuse_source = rs_[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE];
    p->specular_source = rs_[D3DRENDERSTATE_SPECULARMATERIALSOURCE];
    p->ambient_source = rs_[D3DRENDERSTATE_AMBIENTMATERIALSOURCE];
    p->emissive_source = rs_[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE];
    p->vertex_blend = rs_[D3DRENDERSTATE_VERTEXBLEND];
    p->fog = rs_[D3DRENDERSTATE_FOGENABLE] != 0;
    p->fog_vertex_mode = rs_[D3DRENDERSTATE_FOGVERTEXMODE];
    p->fog_table_mode = rs_[D3DRENDERSTATE_FOGTABLEMODE];
    p->range_fog = rs_[D3DRENDERSTATE_RANGEFOGENABLE] != 0;
    p->fog_start = BitsFloat(rs_[D3DRENDERSTATE_FOGSTART]);
    p->fog_end = BitsFloat(rs_[D3DRENDERSTATE_FOGEND]);
    p->fog_density = BitsFloat(rs_[D3DRENDERSTATE_FOGDENSITY]);
    p->stage_count = std::max(ActiveStages(), 1);
    for (int k = 0; k < kStages; ++k) p->texcoord_index[k] = tss_[k][D3DTSS_TEXCOORDINDEX];
  }

  // Vertex numbers (relative to start) of each triangle of a primitive.
  static bool Triangles(D3DPRIMITIVETYPE type, uint32_t n, std::vector<uint32_t>* tri) {
    uint32_t count = 0;  // triangles
    switch (type) {
      case D3DPT_TRIANGLELIST: count = n / 3; break;
      case D3DPT_TRIANGLESTRIP:
      case D3DPT_TRIANGLEFAN: count = n >= 3 ? n - 2 : 0; break;
      case D3DPT_POINTLIST:
      case D3DPT_LINELIST:
      case D3DPT_LINESTRIP: count = 0; break;  // the engine draws none; nothing to rasterise
      default: return false;
    }
    tri->resize(size_t{3} * count);
    uint32_t* t = tri->data();
    for (uint32_t i = 0; i < count; ++i, t += 3) {
      switch (type) {
        case D3DPT_TRIANGLELIST: t[0] = 3 * i, t[1] = 3 * i + 1, t[2] = 3 * i + 2; break;
        case D3DPT_TRIANGLESTRIP:
          // Every other triangle swaps two vertices so all keep the first one's winding.
          t[0] = i, t[1] = i + 1 + (i & 1), t[2] = i + 2 - (i & 1);
          break;
        // i = 0 gives 0, 1, 2 and i = 1 gives 0, 2, 3: every triangle shares vertex 0.
        default: t[0] = 0, t[1] = i + 1, t[2] = i + 2; break;  // a fan
      }
    }
    return true;
  }

  HRESULT Draw(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD start, DWORD count,
               const WORD* indices, DWORD index_count) {
    // The checks run in order: a valid buffer, not locked, inside a scene, range within the
    // buffer, known primitive type, indices in range.
    VertexBufferView view;
    if (!GetVertexBufferView(buffer, &view)) return DDERR_INVALIDPARAMS;
    if (view.locked) return D3DERR_VERTEXBUFFERLOCKED;
    if (!in_scene_) return D3DERR_SCENE_NOT_IN_SCENE;
    // Summed in 64 bits so start + count cannot wrap past the buffer's vertex count.
    if (uint64_t{start} + count > view.count) return DDERR_INVALIDPARAMS;
    // When indexed, the primitive is built over the index list, not over the vertex range.
    uint32_t n = indices ? index_count : count;
    if (!Triangles(type, n, &order_)) return D3DERR_INVALIDPRIMITIVETYPE;
    if (indices) {
      // Each index must name a vertex inside the drawn range, which is count vertices long from
      // start.
      for (uint32_t i = 0; i < index_count; ++i)
        if (indices[i] >= count) return DDERR_INVALIDPARAMS;
      // A list's triangle numbers are 0, 1, 2, ..., so the first order_.size() indices are copied
      // as they are; strips and fans map each number through the index array.
      if (type == D3DPT_TRIANGLELIST)  // a list's own numbers are 0, 1, 2, ...
        std::copy_n(indices, order_.size(), order_.begin());
      else
        for (uint32_t& v : order_) v = indices[v];
    }
    // Too few vertices, or a point or line primitive, succeed here without touching the target.
    if (order_.empty()) return D3D_OK;
    if (SurfaceIsLost(target_)) return DDERR_SURFACELOST;
    RasterState rs;
    if (!BuildRasterState(&rs)) return DDERR_INVALIDPARAMS;
    const FvfLayout& layout = *view.layout;
    // Vertex numbers from here on count from the start vertex.
    const uint8_t* base = view.data + static_cast<size_t>(start) * layout.size;

    // Vertices that already carry screen x, y, z and rhw skip transform, lighting and clipping.
    if ((layout.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
      DecodeTransformed(base, layout, count);
      Rasterise(rs, screen_.data(), order_.data(), order_.size() / 3);
      return D3D_OK;
    }
    PipelineState ps;
    BuildPipelineState(&ps);
    // The whole range is processed, including vertices that no triangle uses.
    ProcessVertices(ps, base, layout, 0, count, &batch_);
    // Clipping can add vertices, so batch_ holds its own triangle list, and that list is what gets
    // rasterised.
    ClipTriangles(ps, order_.data(), order_.size() / 3, &batch_);
    Rasterise(rs, batch_.vertices.data(), batch_.triangles.data(), batch_.triangles.size() / 3);
    return D3D_OK;
  }

  // Copies four position floats (x, y, z, rhw) onto v.x and the fields after it. Missing colours,
  // whose offsets are negative in the layout, default to opaque white diffuse and zero specular.
  // Texture coordinates follow each stage's coordinate index.
  void DecodeTransformed(const uint8_t* base, const FvfLayout& l, uint32_t count) {
    screen_.resize(count);
    int stages = std::max(ActiveStages(), 1);
    uint32_t tci[kStages];
    for (int k = 0; k < kStages; ++k) tci[k] = tss_[k][D3DTSS_TEXCOORDINDEX];
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = base + static_cast<size_t>(i) * l.size;
      RasterVertex& v = screen_[i];
      std::memcpy(&v.x, p + l.position, 16);
      uint32_t diffuse = 0xFFFFFFFFu, specular = 0;
      if (l.diffuse >= 0) std::memcpy(&diffuse, p + l.diffuse, 4);
      if (l.specular >= 0) std::memcpy(&specular, p + l.specular, 4);
      ColorToFloats(diffuse, v.diffuse);
      ColorToFloats(specular, v.specular);
      SelectTexCoords(tci, stages, p, l, v.tex);
    }
  }

  // Starts at 1 for the reference handed out by CreateSoftwareDevice.
  std::atomic<ULONG> refs_{1};
  IDirectDraw7* dd_;
  IDirectDrawSurface7* target_;
  IDirectDrawSurface7* depth_;
  // Indexed by render state number; only states with a rule are ever touched after construction.
  uint32_t rs_[kRenderStates] = {};
  uint32_t tss_[kStages][kStageStates] = {};
  D3DMATRIX transforms_[kTransforms];
  D3DVIEWPORT7 viewport_;
  D3DMATERIAL7 material_;
  std::map<DWORD, LightSlot> lights_;
  IDirectDrawSurface7* textures_[kStages] = {};
  bool in_scene_ = false;
  RasterQueue queue_;  // clears and triangles not yet drawn (several threads only)
  // Scratch reused from draw to draw.
  std::vector<uint32_t> order_;
  std::vector<RasterVertex> screen_;
  VertexBatch batch_;
};

}  // namespace

// The target must have pixels in a non-depth format, and a depth surface, when given, must be in a
// depth format. *out stays null on every failure. Each creation applies the configured raster
// thread count and installs the hook that draws pending queues before a surface's pixels are
// accessed.
HRESULT CreateSoftwareDevice(IDirectDraw7* dd, IDirectDrawSurface7* target,
                             IDirectDrawSurface7* depth, IDirect3DDevice7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  PixelBuffer* px = SurfacePixels(target);
  if (!px || IsDepthFormat(px->format)) return DDERR_INVALIDPARAMS;
  if (depth) {
    PixelBuffer* z = SurfacePixels(depth);
    if (!z || !IsDepthFormat(z->format)) return DDERR_INVALIDPARAMS;
  }
  if (!dd) return DDERR_INVALIDPARAMS;
  RasterSetThreads(GetHostSettings().raster_threads);
  SetSurfacePixelsHook(RasterDrawQueuesUsing);
  *out = new SoftwareDevice(dd, target, depth);
  return D3D_OK;
}

// Clear is not part of the interface's vtable here, so it is reached through this function; the
// device must be one made by CreateSoftwareDevice, since it is cast without a check.
HRESULT ClearSoftwareDevice(IDirect3DDevice7* device, DWORD flags, D3DCOLOR color, float z) {
  if (!device) return DDERR_INVALIDPARAMS;
  D3dTrace("Clear %u %08x", flags, color);
  return static_cast<SoftwareDevice*>(device)->Clear(flags, color, z);
}

// Null for a null device; no reference is added.
IDirectDraw7* SoftwareDeviceDirectDraw(IDirect3DDevice7* device) {
  return device ? static_cast<SoftwareDevice*>(device)->DirectDraw() : nullptr;
}
