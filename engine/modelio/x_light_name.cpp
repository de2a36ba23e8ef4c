#include "engine/modelio/x_light_name.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/io/substring.h"
#include "engine/render/light.h"

namespace {

// How the reader turns a field's digits back into a value.
float ReadColour(int32_t v) {
  return static_cast<float>(v) / 100.0f;
}
float ReadRange(int32_t v) {
  return static_cast<float>(v);
}
float ReadAttenuation(int32_t v) {
  return static_cast<float>(v) / 10000.0f;
}
float ReadAngle(int32_t v) {
  return static_cast<float>(v) * 0.017453292f;
}

// The digits of value x: trunc(x x scale), raised by one when the reader's value of the next
// digits still does not pass x. Float products fall just short of whole numbers (45 degrees read
// as 0.78539814 rad and turned back give 44.999998), and the name must read back to what it was
// written from. Clamped to 0..max.
int32_t FieldDigits(float x, float scale, float (*read)(int32_t), int32_t max) {
  const double scaled = static_cast<double>(x) * scale;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= max) return max;
  int32_t v = static_cast<int32_t>(scaled);
  if (v < max && read(v + 1) <= x) ++v;
  return v;
}

// Appends v in width digits, most significant first.
char* PutDigits(char* at, int32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return at + width;
}

char* PutColour(char* at, const D3DCOLORVALUE& c) {
  at = PutDigits(at, FieldDigits(c.r, 100.0f, ReadColour, 999), 3);
  at = PutDigits(at, FieldDigits(c.g, 100.0f, ReadColour, 999), 3);
  return PutDigits(at, FieldDigits(c.b, 100.0f, ReadColour, 999), 3);
}

char* PutField(char* at, int32_t v, int width) {
  *at++ = '_';
  return PutDigits(at, v, width);
}

}  // namespace

void MakeLightFrameName(const char* frame_name, const D3DLIGHT7* light, char out[kObjectNameSize]) {
  // The code, at most "LightS" + 9 + 6 + 6 + 4 + 4 = 35 bytes.
  char code[48];
  char* at = code;
  const D3DLIGHTTYPE type = light->dltType;
  const char kind = type == kLightAmbient    ? 'A'
                    : type == D3DLIGHT_POINT ? 'P'
                    : type == D3DLIGHT_SPOT  ? 'S'
                                             : 'D';
  std::memcpy(at, "Light", 5);
  at += 5;
  *at++ = kind;
  at = PutColour(at, light->dcvDiffuse);
  if (kind == 'P' || kind == 'S') {
    at = PutField(at, FieldDigits(light->dvRange, 1.0f, ReadRange, 99999), 5);
    // The reader takes 99999 for "no attenuation": the largest attenuation written is 99998.
    at = PutField(at, FieldDigits(light->dvAttenuation1, 10000.0f, ReadAttenuation, 99998), 5);
  }
  if (kind == 'S') {
    at = PutField(at, FieldDigits(light->dvTheta, RadToDeg(1.0f), ReadAngle, 999), 3);
    at = PutField(at, FieldDigits(light->dvPhi, RadToDeg(1.0f), ReadAngle, 999), 3);
  }
  *at = '\0';
  const int32_t code_length = static_cast<int32_t>(at - code);

  const int32_t name_length = static_cast<int32_t>(strnlen(frame_name, kObjectNameSize - 1));
  int32_t base = FindSubstring(frame_name, name_length, "Light");
  if (base < 0) base = name_length;
  if (base > kObjectNameSize - 1 - code_length) base = kObjectNameSize - 1 - code_length;
  std::memcpy(out, frame_name, static_cast<size_t>(base));
  std::memcpy(out + base, code, static_cast<size_t>(code_length) + 1);
}
