// The game flow and the story's chapters. Picture names are given as the script's story uses
// them; the picture pack stores them in lower case and its reader lower-cases every request.
#include "game/flow.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/platform/surface_text.h"
#include "engine/render/device.h"
#include "game/app_state.h"
#include "game/bindings.h"
#include "game/picture_draw.h"
#include "game/setup.h"
#include "game/timing.h"

uint8_t GameState = GameLogo;
int32_t TitleCallVoice = 0;
ScriptPlayer GameScript;
SoundClip MusicClip;
SoundClip EffectClip;
PictureLayer BlackBackLayer, BlackFadeLayer, LogoLayer, TitleBackLayer, TitleLogoLayer,
    StartLabelLayer, OverlayLayer, StoryLayer;

namespace {

// The design positions are for 640 x 480; sizes of the tall picture are for 1024 wide.
void LoadInto(PictureLayer* layer, const char* name, uint8_t in, uint8_t out, uint8_t motion) {
  // Releasing first lets any layer be reloaded: the old picture goes before the new one loads, and
  // alpha 0 keeps the new picture invisible until a show or swap request.
  ReleasePicture(layer);
  LoadPicture(layer, name, 0, 0, 0, 0, in, out, motion);
  SetLayerAlpha(layer, 0);
}

void LoadTall(uint8_t motion) {
  ReleasePicture(&StoryLayer);
  // The tall story picture is always CG0000.bmp, sized 1024 x 1650 design units times ScaleWide;
  // only its motion varies (8 in chapter 2, 0 in chapter 4).
  LoadPicture(&StoryLayer, "CG0000.bmp", 0, 0, 1024 * ScaleWide, 1650 * ScaleWide, 1, 1, motion);
  SetLayerAlpha(&StoryLayer, 0);
}

void PlayMusic(const char* name) {
  // The old track stops before the new one loads, so only one looping track plays; the pack path
  // is rebuilt from ParentFolder on each call.
  StopSoundClip(&MusicClip);
  char pack[260];
  BuildPath(pack, ParentFolder, "wav\\n_2.pp");
  LoadSoundClip(&MusicClip, pack, name, 1, 1, 1, 0, DSBPLAY_LOOPING);
}

// Show, Hide and Swap differ only in the request code passed to RequestPicture: 1, 0 and 2.
void Show(PictureLayer* l) {
  RequestPicture(l, 1);
}
void Hide(PictureLayer* l) {
  RequestPicture(l, 0);
}
void Swap(PictureLayer* l) {
  RequestPicture(l, 2);
}

// Each chapter handler calls StartChapter with its chapter's base number, then acts on the message
// numbers it lists in p->next; any other number does nothing beyond StartChapter.
void Chapter0(ScriptPlayer* p) {
  StartChapter(p, 1000);
  SetAdvanceMode(&p->message, 0, 1000);
  if (p->next == 1004) {
    // Message 1004 plays the effect clip loaded in InitGame, with its threshold set to zero first.
    SetClipThreshold(&EffectClip, 0.0f);
    TriggerSoundClip(&EffectClip, 1.0f);
  }
}

void Chapter1(ScriptPlayer* p) {
  StartChapter(p, 2000);
  if (p->next == 2000) {
    Show(&StoryLayer);
    PlayMusic("BGM01.wav");
  }
}

void Chapter2(ScriptPlayer* p) {
  StartChapter(p, 3000);
  // Set on every message of this chapter, not only on its first one.
  SetTextColour(&p->message, 0xFFFFFF);
  if (p->next == 3000) Hide(&StoryLayer);
  if (p->next == 3003) LoadTall(8);
}

void Chapter3(ScriptPlayer* p) {
  StartChapter(p, 4000);
  if (p->next == 4000) Show(&StoryLayer);
  if (p->next == 4005) LoadInto(&OverlayLayer, "CG0003.bmp", 1, 1, 0);
}

void Chapter4(ScriptPlayer* p) {
  StartChapter(p, 5000);
  if (p->next == 5000) Hide(&StoryLayer);
  if (p->next == 5005) LoadTall(0);
}

void Chapter5(ScriptPlayer* p) {
  StartChapter(p, 6000);
  if (p->next == 6000) Show(&StoryLayer);
  if (p->next == 6011) LoadInto(&OverlayLayer, "blackferd.tga", 1, 1, 0);
}

void Chapter6(ScriptPlayer* p) {
  StartChapter(p, 7000);
  switch (p->next) {
    case 7000:
      Swap(&StoryLayer);
      PlayMusic("BGM12.wav");
      break;
    case 7001:
      // An overlay load is always paired with hiding the story layer, and a story-layer load with
      // showing it. SwapPictureForMessage also handles 7001 and loads m10.bmp into the layer
      // passed to it.
      LoadInto(&OverlayLayer, "m09.bmp", 1, 1, 0), Hide(&StoryLayer);
      break;
    case 7003:
      LoadInto(&OverlayLayer, "m12.bmp", 1, 1, 0), Hide(&StoryLayer);
      break;
    case 7005:
      LoadInto(&OverlayLayer, "m07.bmp", 1, 1, 0), Hide(&StoryLayer);
      break;
    case 7002:
      LoadInto(&StoryLayer, "m01.bmp", 1, 1, 0), Show(&StoryLayer);
      break;
    case 7004:
      LoadInto(&StoryLayer, "m13.bmp", 1, 1, 0), Show(&StoryLayer);
      break;
    case 7006:
      LoadInto(&StoryLayer, "CG0002.bmp", 1, 1, 0), Show(&StoryLayer);
      break;
    case 7014:
      LoadInto(&OverlayLayer, "blackferd.tga", 1, 1, 0), Hide(&StoryLayer);
      break;
  }
}

void Chapter7(ScriptPlayer* p) {
  StartChapter(p, 8000);
  switch (p->next) {
    case 8000:
      LoadInto(&StoryLayer, "HCG8000.bmp", 1, 1, 0), Show(&StoryLayer);
      break;
    case 8003:
      LoadInto(&OverlayLayer, "HCG8001.bmp", 1, 1, 0), Hide(&StoryLayer);
      break;
    case 8006:
      LoadInto(&StoryLayer, "HCG8002.bmp", 1, 3, 0), Show(&StoryLayer);
      break;
    case 8007:
      LoadInto(&OverlayLayer, "blackferd.tga", 2, 2, 0);
      // At 8007 the story layer keeps its picture but gets motion 2 and speed 0.4, the same values
      // SwapTo gives HCG8003 at 8100.
      SetLayerMotion(&StoryLayer, 2);
      SetLayerSpeed(&StoryLayer, 0.4f);
      break;
    case 8008:
      // next is rewritten before Swap, so SwapPictureForMessage, which reads GameScript.next, sees
      // 8100 and loads HCG8003. The same holds at 8100, where it sees 8101 and loads HCG8004.
      p->next = 8100, Swap(&StoryLayer);
      break;
    case 8100:
      p->next = 8101, Swap(&StoryLayer);
      break;
    case 8101:
      // The steps run 8008, 8100, 8101, 8102, 8103, and 8103 sets next back to 8008. Along the way
      // the advance mode is 1 with 2000 from 8101 and returns to 0 with 1000 at 8103.
      p->next = 8102;
      Hide(&StoryLayer);
      SetAdvanceMode(&p->message, 1, 2000);
      break;
    case 8102:
      p->next = 8103;
      break;
    case 8103:
      SetAdvanceMode(&p->message, 0, 1000);
      Hide(&StoryLayer);
      p->next = 8008;
      SetDisplayMode(&p->message, 1);
      break;
    case 8009:
      LoadInto(&StoryLayer, "CG0004.bmp", 1, 1, 0), Show(&StoryLayer);
      break;
    case 8013:
      LoadInto(&OverlayLayer, "blackferd.tga", 1, 1, 0);
      break;
  }
}

void Chapter8(ScriptPlayer* p) {
  // This chapter has no StartChapter. It starts from -1, the value SwapPictureForMessage leaves at
  // 8501. The -1 step swaps in tai_02.tga through the hook at 8500, and the 8500 step swaps in
  // m01.bmp through the hook at 8501.
  if (p->next == -1) {
    p->next = 8500;
    SetDisplayMode(&p->message, 99);
    Swap(&StoryLayer);
    PlayMusic("BGM02.wav");
  } else if (p->next == 8500) {
    p->next = 8501;
    SetDisplayMode(&p->message, 1);
    LoadInto(&OverlayLayer, "blackferd.tga", 1, 1, 0);
    Swap(&StoryLayer);
    SetAdvanceMode(&p->message, 1, 1000);
  }
}

void Chapter9(ScriptPlayer* p) {
  StartChapter(p, 9000);
  if (p->next == 9000) SetAdvanceMode(&p->message, 0, 1000);
  if (p->next == 9008) {
    Hide(&StoryLayer);
    // The text origin is given in design coordinates. At 9008 the music stops, and no other
    // handler here starts it again.
    SetTextOrigin(p, 184, 240);
    SetAdvanceMode(&p->message, 2, 1000);
    StopSoundClip(&MusicClip);
  }
}

void RunHandler(ScriptPlayer* p) {
  // The bounds 0..10 match the 11-entry table, and any other index does nothing. Index 10 is
  // EndStory, reached once StepStory has advanced past chapter 9.
  if (p->chapter_index >= 0 && p->chapter_index <= 10) ChapterHandlers[p->chapter_index](p);
}

void SwapTo(PictureLayer* layer, const char* name, uint8_t in, uint8_t out, uint8_t motion,
            float speed) {
  LoadInto(layer, name, in, out, motion);
  // A speed of 1.0 is skipped, so the layer keeps the speed that its load gave it.
  if (speed != 1.0f) SetLayerSpeed(layer, speed);
}

void PlaySpecial(ScriptPlayer* p, const char* archive, const char* voice, bool looping) {
  MessageState* m = &p->message;
  // The reset comes before the archive and voice are set, which also stops a voice still playing;
  // message 8102 relies on this.
  ResetMessage(m);
  SetVoiceArchive(m, archive);
  LoadVoice(m, voice);
  PlayVoice(m, looping ? DSBPLAY_LOOPING : 0);
}

// The logo and the title are shown once: no state goes back to them, and the fade layer is
// only their partner. Their pictures are let go when their part ends, so that the story's own
// loads reuse that memory instead of faulting in fresh pages mid-story (a fresh 2 MB page costs
// milliseconds on a machine whose memory the host reclaims); ShutdownGame releases them again,
// which does nothing to a layer already empty.
void ReleasePictures(std::initializer_list<PictureLayer*> layers) {
  for (PictureLayer* l : layers) ReleasePicture(l);
}

void StepLayers(PictureLayer* a, PictureLayer* b, PictureLayer* c, PictureLayer* partner) {
  // All three layers update against one shared partner; the title passes BlackFadeLayer.
  UpdatePicture(a, partner);
  UpdatePicture(b, partner);
  UpdatePicture(c, partner);
}

}  // namespace

// Entry i is Chapter i for i from 0 to 9, and entry 10 is EndStory. The size must stay equal to
// RunHandler's upper bound plus one.
void (*const ChapterHandlers[11])(ScriptPlayer* player) = {
    Chapter0, Chapter1, Chapter2, Chapter3, Chapter4, Chapter5,
    Chapter6, Chapter7, Chapter8, Chapter9, EndStory,
};

void EndStory(ScriptPlayer*) {
  GameState = GameQuit;
}

void SwapPictureForMessage(PictureLayer* layer) {
  // The picture is chosen by the script's current message number, not by the layer, and it goes
  // into whichever layer the hook receives.
  switch (GameScript.next) {
    case 7001:
      SwapTo(layer, "m10.bmp", 1, 1, 0, 1.0f);
      break;
    case 8100:
      SwapTo(layer, "HCG8003.bmp", 2, 3, 2, 0.4f);
      break;
    case 8101:
      SwapTo(layer, "HCG8004.bmp", 2, 1, 1, 0.4f);
      break;
    case 8500:
      SwapTo(layer, "tai_02.tga", 1, 1, 0, 1.0f);
      break;
    case 8501:
      SwapTo(layer, "m01.bmp", 1, 1, 0, 1.0f);
      GameScript.next = -1;  // so that the next chapter can start
      break;
    default:
      break;  // the layer keeps its picture
  }
}

bool PlaySpecialVoice(ScriptPlayer* p) {
  char koe[260], own[260];
  BuildPath(koe, ParentFolder, "H_P\\koe.pp");
  BuildPath(own, DataFolder, "n.pp");
  // It returns true for 8100 to 8103 and for 8500, including 8102 and 8500, which play nothing. It
  // returns false for 8501, which does play a voice, and for all other numbers.
  switch (p->next) {
    case 8100:
      PlaySpecial(p, koe, "P46088.wav", true);
      return true;
    case 8101:
      PlaySpecial(p, koe, "P46090.wav", false);
      return true;
    case 8102:
      return true;  // the voice of 8101 was stopped by the load's reset
    case 8103:
      PlaySpecial(p, own, "P56005.wav", false);
      return true;
    case 8500:
      return true;
    case 8501: {
      char voice[16];
      // The double modulo keeps the letter in A..E even for a negative value. For example, -1
      // gives (-1 % 5 + 5) % 5 = 4, which is 'E'. "P57000A.wav" is 11 characters, so 16 bytes
      // leave room for the terminator.
      std::snprintf(voice, sizeof voice, "P57000%c.wav", 'A' + (TitleCallVoice % 5 + 5) % 5);
      PlaySpecial(p, own, voice, false);
      return false;
    }
    default:
      return false;
  }
}

void InitGame() {
  GameState = GameLogo;
  srand(static_cast<unsigned>(time(nullptr)));
  // A title_call of 0 picks at random; otherwise the setting is 1-based, so 3 gives 2.
  TitleCallVoice = Display.title_call == 0 ? rand() % 5 : Display.title_call - 1;
  SetScreenScale(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
  AddBinding(&GameBindings, 1, 0);
  for (int32_t code : {VK_SPACE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT})
    AddBinding(&GameBindings, 0, code);
  // The three hooks are set before the script is opened and its first chapter started.
  PictureSwapHook = SwapPictureForMessage;
  ScriptChapterHook = RunHandler;
  ScriptSpecialVoiceHook = PlaySpecialVoice;
  char pack[260], voices[260];
  BuildPath(pack, DataFolder, "o.pp");
  BuildPath(voices, DataFolder, "n.pp");
  OpenScript(&GameScript, pack, "KOVA_mini.txt", "NULL", 1, 0, voices);
  StartChapter(&GameScript, 1000);
  // The advance mode starts at 1 here; Chapter0 sets it to 0 with 1000 on each of its messages.
  SetAdvanceMode(&GameScript.message, 1, 1000);
  char effects[260];
  BuildPath(effects, ParentFolder, "wav\\n_1.pp");
  LoadSoundClip(&EffectClip, effects, "g_00.wav", 0, 0, 0, 0, 0);

  // Positions and sizes below are 640 x 480 design values multiplied by ScaleX and ScaleY, which
  // are read after SetScreenScale.
  const float sx = ScaleX, sy = ScaleY;
  LoadPicture(&BlackBackLayer, "blackback.bmp", 0, 0, 0, 0, 0, 0, 0);
  // BlackBackLayer starts at alpha 1 and is drawn every frame as the background. OverlayLayer also
  // starts opaque, while every other layer starts at 0.
  SetLayerAlpha(&BlackBackLayer, 1);
  LoadPicture(&BlackFadeLayer, "blackferd.tga", 0, 0, 0, 0, 0, 0, 0);
  SetLayerAlpha(&BlackFadeLayer, 0);
  char logo_pack[260];
  BuildPath(logo_pack, ParentFolder, "top_cg\\a.pp");
  LoadPictureFrom(&LogoLayer, logo_pack, "logologo.tga", 0, 0, 0, 0, 3, 2, 0);
  SetLayerAlpha(&LogoLayer, 0);
  // RunLogo starts the logo's fade-out when this 2000 timer has elapsed.
  SetLayerShowTime(&LogoLayer, 2000);
  LoadPicture(&TitleBackLayer, "m01.bmp", 0, 0, 0, 0, 4, 1, 0);
  SetLayerAlpha(&TitleBackLayer, 0);
  LoadPicture(&TitleLogoLayer, "taitoru.tga", 536 * sx, 408 * sy, 208 * sx, 144 * sy, 6, 1, 0);
  SetLayerAlpha(&TitleLogoLayer, 0);
  LoadPicture(&StartLabelLayer, "beginning.tga", 16 * sx, 416 * sy, 177 * sx, 44 * sy, 1, 1, 11);
  SetLayerAlpha(&StartLabelLayer, 0);
  LoadPicture(&OverlayLayer, "blackferd.tga", 0, 0, 0, 0, 1, 1, 0);
  SetLayerAlpha(&OverlayLayer, 1.0f);
  LoadPicture(&StoryLayer, "CG0001.bmp", 0, 0, 0, 0, 1, 1, 0);
  SetLayerAlpha(&StoryLayer, 0);
}

void ShutdownGame() {
  // All eight layers are released, including those already let go after the logo and the title.
  StopSoundClip(&MusicClip);
  for (PictureLayer* l : {&StoryLayer, &OverlayLayer, &StartLabelLayer, &TitleLogoLayer,
                          &TitleBackLayer, &LogoLayer, &BlackFadeLayer, &BlackBackLayer})
    ReleasePicture(l);
  StopSoundClip(&EffectClip);
  CloseScript(&GameScript);
  FreeBindings(&GameBindings);
}

bool RunLogo() {
  UpdatePicture(&LogoLayer, &BlackFadeLayer);
  // done_flag tells the two hidden states apart. Before the logo is shown, hidden starts the
  // animation in. After the fade-out, hidden ends the logo.
  if (LogoLayer.state == PictureHidden) {
    if (LogoLayer.done_flag) return true;
    LogoLayer.state = PictureAnimateIn;
  } else if (LogoLayer.state == PictureIdle && TimerElapsed(&LogoLayer.show_timer)) {
    LogoLayer.state = PictureStartOut;
    LogoLayer.done_flag = 1;
  }
  return false;
}

bool RunTitle() {
  StepLayers(&TitleBackLayer, &TitleLogoLayer, &StartLabelLayer, &BlackFadeLayer);
  PictureLayer* layers[] = {&TitleBackLayer, &TitleLogoLayer, &StartLabelLayer};
  // The same pattern as RunLogo, driven by TitleBackLayer: all three title layers change state
  // together, and the title music loads as they start to appear.
  if (TitleBackLayer.state == PictureHidden) {
    if (TitleBackLayer.done_flag) return true;
    for (PictureLayer* l : layers) l->state = PictureAnimateIn;
    char pack[260];
    BuildPath(pack, DataFolder, "n.pp");
    LoadSoundClip(&MusicClip, pack, "GGM0X.wav", 1, 1, 1, 0, DSBPLAY_LOOPING);
  } else if (TitleBackLayer.state == PictureIdle &&
             (IsBindingState(&GameBindings, VK_SPACE, BindingPressed, 0) ||
              IsBindingState(&GameBindings, 0, BindingPressed, 0))) {
    for (PictureLayer* l : layers) l->state = PictureStartOut;
    TitleBackLayer.done_flag = 1;
    StopSoundClip(&MusicClip);
  }
  return false;
}

void UpdateGame() {
  // The bindings update first, so RunTitle sees this frame's presses. The black background is
  // drawn before any state, and GameQuit matches no case.
  UpdateBindings(&GameBindings);
  DrawPictureLayer(&BlackBackLayer);
  switch (GameState) {
    case GameLogo:
      if (RunLogo()) {
        GameState = GameTitle;
        ReleasePicture(&LogoLayer);
      }
      break;
    case GameTitle:
      if (RunTitle()) {
        GameState = GameStory;
        ReleasePictures({&TitleBackLayer, &TitleLogoLayer, &StartLabelLayer, &BlackFadeLayer});
      }
      break;
    case GameStory:
      UpdatePicture(&StoryLayer, &OverlayLayer);
      break;
  }
}

void StepStory() {
  if (GameState != GameStory) return;
  // The script does not advance while the story layer is animating; it steps only when that layer
  // is hidden or idle.
  if (StoryLayer.state != PictureHidden && StoryLayer.state != PictureIdle) return;
  ScriptTarget = BackBuffer;
  // When StepScript returns true, the next call of the chapter hook runs the next handler in
  // ChapterHandlers.
  if (StepScript(&GameScript)) ++GameScript.chapter_index;
}

void DrawFps() {
  static DWORD window_start = 0;
  static int32_t frames = 0, shown = 0;
  DWORD now = GetTickCount();
  ++frames;
  // The counter is shown once per window of at least 1000 ms; for example, 60 frames in a window
  // show 60. The unsigned subtraction keeps working when the tick count wraps.
  if (now - window_start >= 1000) shown = frames, frames = 0, window_start = now;
  char text[64];
  std::snprintf(text, sizeof text, "fps[%3d] tim[%.4f]", shown, static_cast<double>(FrameDelta));
  if (BackBuffer != nullptr) DrawSurfaceText(BackBuffer, 0, 0, 2, text, 0xFFC0C0);
}

void BeginAlphaOverlay() {
  if (D3dDevice == nullptr) return;
  // Depth testing and depth writes are turned off, and the standard source-alpha over
  // inverse-source-alpha blend is enabled.
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  D3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void EndAlphaOverlay() {
  if (D3dDevice == nullptr) return;
  // Depth testing is turned back on; depth writes stay off and blending stays enabled.
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
}
