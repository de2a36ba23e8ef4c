// A lit mesh drawn by the device and compared with a reference picture made once and kept in
// tests/data/engine/lit_mesh.png: a sphere built through the mesh operations, a directional and
// a point light over the engine's ambient light, and a material with diffuse, ambient and
// specular colour. A failing comparison leaves the drawn picture as lit_mesh-actual.png under
// the test's folder (a new reference is made by copying that file over the old one).
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw/frame_capture.h"
#include "ddraw/surface_access.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine_fixture.h"
#include "support/test_support.h"

namespace {

constexpr int kSize = 64;              // the picture is kSize x kSize pixels
constexpr int kChannelTolerance = 4;   // levels per channel
constexpr int kOffPixelAllowance = 8;  // pixels past the tolerance (ties on triangle edges)

struct SmallVertex {
  float x, y, z, nx, ny, nz, u, v;
};

// A unit sphere of stacks x slices quads in the small vertex format, indexed as a triangle list.
// The seam column is duplicated (its u differs), so welding must keep it.
void Sphere(int stacks, int slices, std::vector<SmallVertex>* v, std::vector<uint16_t>* idx) {
  const float pi = 3.14159265f;
  for (int i = 0; i <= stacks; i++) {
    const float theta = pi * i / stacks;
    for (int j = 0; j <= slices; j++) {
      const float phi = 2 * pi * j / slices;
      const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta),
                  z = std::sin(theta) * std::sin(phi);
      v->push_back(
          {x, y, z, x, y, z, static_cast<float>(j) / slices, static_cast<float>(i) / stacks});
    }
  }
  const int row = slices + 1;
  for (int i = 0; i < stacks; i++) {
    for (int j = 0; j < slices; j++) {
      const uint16_t a = static_cast<uint16_t>(i * row + j), b = static_cast<uint16_t>(a + row);
      for (uint16_t k : {a, static_cast<uint16_t>(a + 1), b, static_cast<uint16_t>(a + 1),
                         static_cast<uint16_t>(b + 1), b})
        idx->push_back(k);
    }
  }
}

// An 8-bit RGB(A) PNG file as 0xRRGGBB words; false when it cannot be read.
bool ReadRgb(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  rgb->resize(static_cast<size_t>(*width) * *height);
  for (size_t i = 0; i < rgb->size(); i++)
    (*rgb)[i] = bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  return true;
}

class LitMeshTest : public StartedEngine {};

TEST_F(LitMeshTest, SphereMatchesItsReferencePicture) {
  std::vector<SmallVertex> v;
  std::vector<uint16_t> idx;
  Sphere(16, 24, &v, &idx);
  Mesh* mesh = nullptr;
  ASSERT_EQ(0, CreateMesh(&mesh, kSmallVertexFormat, static_cast<uint32_t>(v.size())));
  ASSERT_EQ(0, SetMeshVertices(mesh, v.data(), static_cast<uint32_t>(v.size()), idx.data(),
                               static_cast<uint32_t>(idx.size())));

  Material* material = nullptr;
  ASSERT_EQ(0, CreateMaterial(&material));
  D3DMATERIAL7 data = {};
  data.diffuse = {0.8f, 0.5f, 0.3f, 1};
  data.ambient = {0.2f, 0.3f, 0.6f, 1};
  data.specular = {1, 1, 1, 1};
  data.power = 16;
  SetMaterialData(material, &data);
  SetMeshMaterial(mesh, material);

  D3DLIGHT7 sun = {};
  sun.dltType = D3DLIGHT_DIRECTIONAL;
  sun.dcvDiffuse = {0.9f, 0.9f, 0.8f, 1};
  sun.dcvSpecular = {1, 1, 1, 1};
  sun.dvDirection = {0.5f, -0.6f, 0.6f};
  D3DLIGHT7 lamp = {};
  lamp.dltType = D3DLIGHT_POINT;
  lamp.dcvDiffuse = {0.2f, 0.6f, 1.0f, 1};
  lamp.dcvSpecular = {0.5f, 0.5f, 1, 1};
  lamp.dvPosition = {-2.0f, -1.0f, 1.0f};
  lamp.dvRange = 10;
  lamp.dvAttenuation0 = 0.5f;
  lamp.dvAttenuation1 = 0.2f;
  Light* lights[2] = {};
  ASSERT_EQ(0, CreateLight(&lights[0], &sun));
  ASSERT_EQ(0, CreateLight(&lights[1], &lamp));

  D3DXMATRIX world, view, projection;
  D3DXMatrixTranslation(&world, 0, 0, 3);
  D3DXMatrixIdentity(&view);
  D3DXMatrixPerspectiveFov(&projection, 0.8f, 1.0f, 0.5f, 10.0f);
  D3dDevice->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  D3dDevice->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  D3dDevice->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3DVIEWPORT7 viewport = {0, 0, kSize, kSize, 0, 1};
  ASSERT_EQ(DD_OK, D3dDevice->SetViewport(&viewport));

  D3dxContext->SetClearColor(0x102030);
  ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
  ASSERT_EQ(0, BeginScene());
  DrawMesh(mesh);
  EndScene();

  // The drawn corner of the back buffer.
  PixelBuffer* back = SurfacePixels(BackBuffer);
  PixelBuffer drawn;
  AllocatePixels(&drawn, back->format, kSize, kSize);
  const int row_bytes = kSize * BytesPerPixel(back->format);
  for (int y = 0; y < kSize; y++) std::memcpy(drawn.Row(y), back->Row(y), row_bytes);
  std::vector<uint32_t> actual(kSize * kSize);
  for (int y = 0; y < kSize; y++)
    ConvertRowToArgb(drawn.format, drawn.Row(y), actual.data() + y * kSize, kSize);

  int width = 0, height = 0;
  std::vector<uint32_t> expected;
  const char* data_folder = std::getenv("KOVA_TEST_DATA");
  ASSERT_NE(nullptr, data_folder);
  const std::string reference = std::string(data_folder) + "/engine/lit_mesh.png";
  const bool read = ReadRgb(reference, &width, &height, &expected);
  EXPECT_TRUE(read) << reference;
  int off = 0, worst = 0;
  if (read && width == kSize && height == kSize) {
    for (size_t i = 0; i < actual.size(); i++) {
      int pixel_worst = 0;
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(static_cast<int>((actual[i] >> shift) & 0xFF) -
                               static_cast<int>((expected[i] >> shift) & 0xFF));
        if (d > pixel_worst) pixel_worst = d;
      }
      if (pixel_worst > kChannelTolerance) off++;
      if (pixel_worst > worst) worst = pixel_worst;
    }
  } else {
    off = kSize * kSize;
  }
  EXPECT_LE(off, kOffPixelAllowance) << "worst channel difference " << worst;
  if (off > kOffPixelAllowance) {
    const std::string path = TestPath("lit_mesh-actual.png");
    EXPECT_TRUE(WritePng(path, drawn));
    ADD_FAILURE() << "drawn picture left in " << path;
  }

  // Whatever the reference, the picture shows the lights where they are: the sun (from the
  // upper left, towards the viewer) makes the upper left brighter than the lower right, and the
  // blue point light below on the left makes the lower left bluer than red. The corner keeps the
  // clear colour.
  auto at = [&](int x, int y) { return actual[y * kSize + x]; };
  auto sum = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
  EXPECT_GT(sum(at(20, 20)), sum(at(44, 44)) + 60);
  EXPECT_GT(at(18, 44) & 0xFF, (at(18, 44) >> 16 & 0xFF) + 20);
  EXPECT_EQ(0x102030u, at(0, 0) & 0xFFFFFF);

  for (Light* l : lights) ReleaseObject(l);
  ReleaseObject(material);
  ReleaseObject(mesh);
}

}  // namespace
