/*
 * Implements vertex buffers as reference-counted byte arrays in system memory, sized from the
 * layout of their FVF code. CreateVertexBufferObject checks the description and decodes the code
 * before it allocates. Lock and Unlock toggle a flag that View passes to the device with the
 * memory and layout. Once Optimize has run, Lock always fails.
 */
#include "d3d/vertex_buffer.h"

#include <atomic>
#include <vector>

#include "core/faults.h"

namespace {

// The largest vertex count of one buffer, as the platform documents it.
constexpr uint32_t kMaxVertices = 0xFFFF;

class VertexBuffer final : public IDirect3DVertexBuffer7 {
 public:
  // The array holds layout.size bytes for each of dwNumVertices vertices, and the vector fills it
  // with zeros.
  VertexBuffer(const D3DVERTEXBUFFERDESC& desc, const FvfLayout& layout)
      : desc_(desc), layout_(layout), data_(static_cast<size_t>(layout.size) * desc.dwNumVertices) {}

  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count starts at 1 for the creator's reference, and the object deletes itself when the last
  // reference goes.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Lock(DWORD, LPVOID* data, LPDWORD size) override {
    if (!data) return DDERR_INVALIDPARAMS;
    *data = nullptr;
    // The optimized state is checked before the lock state, so an optimized buffer reports
    // D3DERR_VERTEXBUFFEROPTIMIZED even while it is locked.
    if (optimized_) return D3DERR_VERTEXBUFFEROPTIMIZED;
    if (locked_) return D3DERR_VERTEXBUFFERLOCKED;
    locked_ = true;
    *data = data_.data();
    if (size) *size = static_cast<DWORD>(data_.size());
    return D3D_OK;
  }
  HRESULT Unlock() override {
    if (!locked_) return D3DERR_VERTEXBUFFERUNLOCKFAILED;
    locked_ = false;
    return D3D_OK;
  }
  HRESULT Optimize(LPDIRECT3DDEVICE7 device, DWORD) override {
    if (!device) return DDERR_INVALIDPARAMS;
    if (locked_) return D3DERR_VERTEXBUFFERLOCKED;
    optimized_ = true;
    desc_.dwCaps |= D3DVBCAPS_OPTIMIZED;
    return D3D_OK;
  }

  VertexBufferView View() const {
    // The layout pointer points into this object, so it is valid only while the buffer lives.
    return {data_.data(), desc_.dwNumVertices, &layout_, locked_};
  }

 private:
  ~VertexBuffer() = default;

  std::atomic<ULONG> refs_{1};
  D3DVERTEXBUFFERDESC desc_;
  FvfLayout layout_;
  std::vector<uint8_t> data_;
  bool locked_ = false;
  bool optimized_ = false;
};

}  // namespace

bool DecodeFvf(uint32_t fvf, FvfLayout* layout) {
  FvfLayout l;
  l.fvf = fvf;
  if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2)) return false;
  uint32_t pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == 0) return false;
  int offset = 0;
  l.position = 0;
  if (pos == D3DFVF_XYZ) {
    offset = 12;
  } else if (pos == D3DFVF_XYZRHW) {
    offset = 16;
  } else {
    // The XYZBn codes step by 2 from D3DFVF_XYZB1, so XYZB3 gives (0xA - 0x6) / 2 + 1 = 3 weights,
    // and the position block is 12 + 12 = 24 bytes.
    int weights = static_cast<int>((pos - D3DFVF_XYZB1) / 2 + 1);
    l.weights = weights;
    offset = 12 + 4 * weights;
  }
  if (fvf & D3DFVF_NORMAL) {
    if (pos == D3DFVF_XYZRHW) return false;  // a transformed vertex has nothing to light
    l.normal = offset;
    offset += 12;
  }
  // A reserved 4-byte slot before the colours takes space without getting an offset.
  if (fvf & D3DFVF_RESERVED1) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = offset, offset += 4;
  if (fvf & D3DFVF_SPECULAR) l.specular = offset, offset += 4;
  int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (sets > 8) return false;
  l.tex_count = sets;
  for (int i = 0; i < sets; ++i) {
    static constexpr int kDims[4] = {2, 3, 4, 1};
    // Each set's 2-bit size field maps 0, 1, 2 and 3 to 2, 3, 4 and 1 floats. For
    // XYZ|NORMAL|DIFFUSE with one 2D set, the diffuse colour sits at 24, the set at 28, and the
    // size is 36.
    l.tex_dims[i] = kDims[(fvf >> (16 + 2 * i)) & 3];
    l.tex[i] = offset;
    offset += 4 * l.tex_dims[i];
  }
  l.size = offset;
  *layout = l;
  return true;
}

bool GetVertexBufferView(IDirect3DVertexBuffer7* buffer, VertexBufferView* view) {
  if (!buffer) return false;
  // Every vertex buffer of the process is made here.
  *view = static_cast<VertexBuffer*>(buffer)->View();
  return true;
}

HRESULT CreateVertexBufferObject(const D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // dwSize must match the structure exactly.
  if (!desc || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC)) return DDERR_INVALIDPARAMS;
  if (desc->dwNumVertices == 0 || desc->dwNumVertices > kMaxVertices) return DDERR_INVALIDPARAMS;
  FvfLayout layout;
  if (!DecodeFvf(desc->dwFVF, &layout)) return D3DERR_INVALIDVERTEXFORMAT;
  int64_t result;
  // A failure injected under this name is returned as it is, and no buffer is made.
  if (HostShouldFail("CreateVertexBuffer", &result)) return static_cast<HRESULT>(result);
  D3DVERTEXBUFFERDESC copy = *desc;
  // A new buffer is never optimized, whatever caps the caller passed.
  copy.dwCaps &= ~D3DVBCAPS_OPTIMIZED;
  *out = new VertexBuffer(copy, layout);
  return D3D_OK;
}
