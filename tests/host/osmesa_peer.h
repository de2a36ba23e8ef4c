// The rasteriser's peer: Mesa's llvmpipe through OSMesa, loaded at run time so that the build
// needs no GL library, with one thread (or, for the all-cores figures, with several). Header-only, shared by the peer tests and the
// benchmarks. OpenGL's pixel centres are at half pixels: callers shift their geometry by half a
// pixel so both rasterisers sample the same points.
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct OsmesaPeer {
  void* lib = nullptr;
  OSMesaContext ctx = nullptr;
  int width = 0, height = 0;
  bool rgb565 = false;
  std::vector<uint8_t> buffer;

#define KOVA_GL_FUNCTIONS(X)                                                               \
  X(glViewport) X(glMatrixMode) X(glLoadIdentity) X(glOrtho) X(glLoadMatrixf) X(glEnable)   \
  X(glDisable) X(glBlendFunc) X(glDepthFunc) X(glDepthMask) X(glClearColor) X(glClearDepth) \
  X(glClear) X(glBegin) X(glEnd) X(glVertex4f) X(glVertex3f) X(glColor4ub) X(glTexCoord2f)  \
  X(glMultiTexCoord2f) X(glGenTextures) X(glBindTexture) X(glTexImage2D) X(glTexParameteri) \
  X(glTexEnvi) X(glTexEnvfv) X(glFinish) X(glPixelStorei) X(glDeleteTextures) X(glShadeModel) \
  X(glLightfv) X(glLightf) X(glLightModelfv) X(glLightModeli) X(glMaterialfv) X(glMaterialf)  \
  X(glNormal3f) X(glFogi) X(glFogf) X(glFogfv) X(glHint) X(glCullFace) X(glFrontFace)         \
  X(glActiveTexture) X(glPolygonOffset) X(glColorMaterial) X(glTexGeni)                      \
  X(glEnableClientState) X(glClientActiveTexture) X(glVertexPointer) X(glNormalPointer)      \
  X(glTexCoordPointer) X(glDrawElements) X(glDrawArrays)
#define KOVA_GL_MEMBER(name) decltype(&::name) name = nullptr;
  KOVA_GL_FUNCTIONS(KOVA_GL_MEMBER)
#undef KOVA_GL_MEMBER

  // False when the library or a function is missing (the peer is then skipped). llvmpipe reads
  // its thread count once, when the library makes its first context: a peer of more than one
  // thread loads a copy of the library of its own (a new link-map namespace), read afresh.
  bool Open(int w, int h, bool use_rgb565 = false, int threads = 1) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so"}) {
      if (!lib) lib = threads == 1 ? dlopen(name, RTLD_NOW | RTLD_LOCAL)
                                   : dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
    }
    if (!lib) return false;
    auto create = reinterpret_cast<decltype(&OSMesaCreateContextExt)>(
        dlsym(lib, "OSMesaCreateContextExt"));
    auto make_current =
        reinterpret_cast<decltype(&OSMesaMakeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
    auto pixel_store =
        reinterpret_cast<decltype(&OSMesaPixelStore)>(dlsym(lib, "OSMesaPixelStore"));
    if (!create || !make_current || !pixel_store) return false;
#define KOVA_GL_LOAD(name)                                            \
  name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));      \
  if (!name) return false;
    KOVA_GL_FUNCTIONS(KOVA_GL_LOAD)
#undef KOVA_GL_LOAD
    width = w, height = h, rgb565 = use_rgb565;
    ctx = create(rgb565 ? OSMESA_RGB_565 : OSMESA_BGRA, 32, 0, 0, nullptr);
    if (!ctx) ctx = create(rgb565 ? OSMESA_RGB_565 : OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx) return false;
    buffer.assign(static_cast<size_t>(w) * h * (rgb565 ? 2 : 4), 0);
    if (!make_current(ctx, buffer.data(), rgb565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, w, h))
      return false;
    pixel_store(OSMESA_Y_UP, 0);  // row 0 of the buffer is the top of the picture
    glViewport(0, 0, w, h);
    glDisable(GL_DITHER);
    return true;
  }

  ~OsmesaPeer() {
    if (ctx && lib) {
      auto destroy =
          reinterpret_cast<decltype(&OSMesaDestroyContext)>(dlsym(lib, "OSMesaDestroyContext"));
      if (destroy) destroy(ctx);
    }
    // The library stays loaded: llvmpipe keeps threads and caches that an unload would cut.
  }

  // Pixel (x, y) as A8R8G8B8 (alpha forced to 255).
  uint32_t At(int x, int y) const {
    if (rgb565) {
      uint16_t v = static_cast<uint16_t>(buffer[(static_cast<size_t>(y) * width + x) * 2] |
                                         (buffer[(static_cast<size_t>(y) * width + x) * 2 + 1] << 8));
      uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
             ((b << 3) | (b >> 2));
    }
    const uint8_t* p = &buffer[(static_cast<size_t>(y) * width + x) * 4];
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }

  // Screen pixels with y down, as the device's pre-transformed vertices.
  void ScreenProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  // A texture from A8R8G8B8 texels; has_alpha false forces alpha to 255.
  GLuint Texture(const uint32_t* texels, int w, int h, bool has_alpha, bool linear) {
    std::vector<uint32_t> copy(texels, texels + static_cast<size_t>(w) * h);
    if (!has_alpha)
      for (uint32_t& t : copy) t |= 0xFF000000u;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 copy.data());
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return id;
  }
};
