// ID3DXMatrixStack: a stack of matrices over the D3DX math routines.
#include <host/d3dx.h>

#include <atomic>
#include <vector>

namespace {

// Starts holding one identity matrix with one reference. Pop never removes the last matrix, so
// GetTop always has a top.
class MatrixStack final : public ID3DXMatrixStack {
 public:
  MatrixStack() {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    stack_.push_back(identity);
  }

  // Answers no interface at all, not even IUnknown.
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Push() override {
    // Copied first because push_back may reallocate stack_.
    D3DXMATRIX top = stack_.back();
    stack_.push_back(top);
    return S_OK;
  }
  HRESULT Pop() override {
    if (stack_.size() > 1) stack_.pop_back();
    return S_OK;
  }
  HRESULT LoadMatrix(const D3DXMATRIX* m) override {
    if (!m) return E_INVALIDARG;
    stack_.back() = *m;
    return S_OK;
  }
  HRESULT MultMatrixLocal(const D3DXMATRIX* m) override {
    if (!m) return E_INVALIDARG;
    // The top becomes m times the old top, and the copy keeps the input apart from the output.
    D3DXMATRIX top = stack_.back();
    D3DXMatrixMultiply(&stack_.back(), m, &top);
    return S_OK;
  }
  // The pointer stays valid only until the next Push or Pop.
  D3DXMATRIX* GetTop() override { return &stack_.back(); }

 private:
  // Private, so the object is deleted only through Release.
  ~MatrixStack() = default;

  std::atomic<ULONG> refs_{1};
  std::vector<D3DXMATRIX> stack_;
};

}  // namespace

// The flags are ignored. The caller owns the single reference.
HRESULT WINAPI D3DXCreateMatrixStack(DWORD, LPD3DXMATRIXSTACK* out) {
  if (!out) return E_INVALIDARG;
  *out = new MatrixStack();
  return S_OK;
}
