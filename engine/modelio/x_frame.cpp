// Frame objects of a model text: the frame, its matrix, the light its name encodes, and its
// children.
#include <host/d3d.h>

#include <cstring>

#include "engine/io/substring.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/light.h"

namespace {

// Fixed-width decimal digits (each byte minus '0', as the names are written).
int32_t Digits(const char* text, int count) {
  int32_t value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

uint32_t AmbientChannel(int32_t percent) {
  int32_t value = static_cast<int32_t>(percent / 100.0f * 255.0f);
  return static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A frame named ...Light<kind><RRR><GGG><BBB>[_<range>[_<attenuation>[_<theta>[_<phi>]]]] gets
// that light: "LampLightP100100100_00500_05000" is a white point light of range 500 and
// attenuation1 0.5. An ambient light sets the device's ambient colour at once.
void AttachNamedLight(Frame* frame, const char* name) {
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  const int32_t at = FindSubstring(name, length, "Light");
  if (at < 0 || length - at < 15) return;
  const char* l = name + at;
  const int32_t available = length - at;
  const float red = Digits(l + 6, 3) / 100.0f;
  const float green = Digits(l + 9, 3) / 100.0f;
  const float blue = Digits(l + 12, 3) / 100.0f;
  // A field is read only when the name holds all its digits: a field cut short would read the
  // name's end and what lies behind it.
  const int32_t range = available >= 21 ? Digits(l + 16, 5) : 99999;
  const int32_t attenuation = available >= 27 ? Digits(l + 22, 5) : 10000;
  const int32_t theta = available >= 31 ? Digits(l + 28, 3) : 90;
  const int32_t phi = available >= 35 ? Digits(l + 32, 3) : 120;

  D3DLIGHT7 data = {};
  data.dcvDiffuse = {red, green, blue, 0.0f};
  switch (l[5]) {
    case 'A':
    case 'a':
      data.dltType = kLightAmbient;
      SetRenderStateValue(D3DRENDERSTATE_AMBIENT,
                          0xFF000000u | AmbientChannel(Digits(l + 6, 3)) << 16 |
                              AmbientChannel(Digits(l + 9, 3)) << 8 |
                              AmbientChannel(Digits(l + 12, 3)));
      break;
    case 'P':
    case 'p':
    case 'S':
    case 's':
      data.dltType = (l[5] == 'P' || l[5] == 'p') ? D3DLIGHT_POINT : D3DLIGHT_SPOT;
      data.dcvSpecular = {1.0f, 1.0f, 1.0f, 0.0f};
      data.dvRange = range < 99999 ? static_cast<float>(range) : 99999.0f;
      data.dvFalloff = 1.0f;
      data.dvAttenuation1 = attenuation < 99999 ? attenuation / 10000.0f : 0.0f;
      if (data.dltType == D3DLIGHT_SPOT) {
        data.dvTheta = theta * 0.017453292f;
        data.dvPhi = phi * 0.017453292f;
      }
      break;
    default:
      data.dltType = D3DLIGHT_DIRECTIONAL;
      data.dcvSpecular = {1.0f, 1.0f, 1.0f, 0.0f};
      data.dvRange = 99999.0f;
      data.dvFalloff = 1.0f;
      break;
  }
  Light* light = nullptr;
  if (CreateLight(&light, &data) != 0) return;  // every device light index in use
  SetFrameLight(frame, light);
  ReleaseObject(light);
}

}  // namespace

const char* ReadFrame(const char* p, Frame* parent) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  if (lexer->failed) return p;
  Frame* frame = nullptr;
  if (CreateFrame(parent, &frame) != 0) {
    RefuseXText();
    return p;
  }
  // The frame's creation reference is shared with the parent's child list: the top frame's
  // release takes it with the rest of the model.
  if (name[0]) SetPrefixedName(AsObject(frame), name);

  p = SkipSeparators(lexer, p);
  if (MatchesXKeyword(lexer, p, "FrameTransformMatrix")) {
    p = SkipToOpenBrace(lexer, p);
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) p = ReadFloat(lexer, p, &m(i / 4, i % 4));
    p = SkipToCloseBrace(lexer, p);
    if (lexer->failed) return p;
    SetFrameLocalMatrix(frame, &m);
    ++p;
  }
  if (name[0]) AttachNamedLight(frame, name);

  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    if (*p == '}') return p + 1;
    if (MatchesXKeyword(lexer, p, "Frame ")) {
      p = ReadFrame(p, frame);
    } else if (MatchesXKeyword(lexer, p, "Mesh ")) {
      EngineObject* visual = nullptr;
      p = ReadMesh(p, &visual, frame);
      if (visual) {
        SetFrameVisual(frame, visual);
        ReleaseObject(visual);
      }
    } else {
      p = SkipUnknownXItem(lexer, p);
    }
  }
}
