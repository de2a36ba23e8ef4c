// The picture layers' state machine. dt is FrameDelta; positions and sizes are in pixels.
#include "game/picture.h"

#include <host/win32.h>

#include <cmath>
#include <cstring>

// Stays null until set; when null, a swap request still moves the hidden layer to its in-effect
// and only skips loading the next picture.
void (*PictureSwapHook)(PictureLayer* layer) = nullptr;

namespace {

// Truncates toward zero: 50.5 gives 50 and -2.9 gives -2.
int32_t Trunc(float v) {
  return static_cast<int32_t>(v);
}

// Half the picture's own size. The zoom start poses set their scale first: a centre scaled by
// it would put the zoom point of a five-times zoom far off the screen, and of a zero-size one on
// the top-left corner.
void HalfSizeCentre(PictureLayer* l) {
  l->cx = Trunc(l->w / 2);
  l->cy = Trunc(l->h / 2);
}

// The point a zoom runs about, by motion: for a picture larger than the screen the middle of
// its visible part.
void ZoomPoint(PictureLayer* l) {
  // For motions 7 and 8 the zoom point sits at the screen's middle row. pivot_y is the fraction of
  // the picture's height shown there: with H 600 and h 1200, motion 7 gives 600 / 2400 = 0.25 and
  // motion 8 gives (1200 - 300) / 1200 = 0.75. Motions 9 and 10 do the same across the width.
  const float W = l->screen_w, H = l->screen_h;
  switch (l->motion) {
    case 7:
      l->x = static_cast<float>(l->cx), l->y = H / 2, l->pivot_x = 0.5f,
      l->pivot_y = H / (2 * l->h);
      break;
    case 8:
      l->x = static_cast<float>(l->cx), l->y = H / 2, l->pivot_x = 0.5f;
      l->pivot_y = (l->h - H / 2) / l->h;
      break;
    case 9:
      l->x = W / 2, l->y = static_cast<float>(l->cy), l->pivot_x = W / (2 * l->w),
      l->pivot_y = 0.5f;
      break;
    case 10:
      l->x = W / 2, l->y = static_cast<float>(l->cy);
      l->pivot_x = (l->w - W / 2) / l->w, l->pivot_y = 0.5f;
      break;
    default:
      l->x = static_cast<float>(l->cx), l->y = static_cast<float>(l->cy);
      l->pivot_x = 0.5f, l->pivot_y = 0.5f;
      break;
  }
}

// The stored position of a picture: where it was loaded (kept in the centre of the reset).
void StartPose(PictureLayer* l, PictureLayer* p, float stored_x, float stored_y) {
  const float W = l->screen_w, H = l->screen_h;
  // Effects above 6 leave every value as it was. While hidden, StepPicture calls this on each
  // frame, so the pose is written again every frame.
  if (l->in_effect > 6) return;
  p->alpha = 1;
  // Fades start transparent. Effect 4 has no fade, so it starts opaque.
  l->alpha = l->in_effect == 4 ? 1.0f : 0.0f;
  switch (l->in_effect) {
    case 0:
    case 1:
      l->scale_x = l->scale_y = 1;
      HalfSizeCentre(l);
      l->pivot_x = l->pivot_y = 0;
      // Cut and fade start a scroll at its first edge. Motion 8 with H 600 and h 1200 puts y at
      // -600, so the bottom edge meets the screen bottom; Idle then moves y up to 0.
      switch (l->motion) {
        case 7:
          l->x = 0, l->y = 0;
          break;
        case 8:
          l->x = 0, l->y = H - l->h;
          break;
        case 9:
          l->x = 0, l->y = 0;
          break;
        case 10:
          l->x = W - l->w, l->y = 0;
          break;
        default:
          l->x = stored_x, l->y = stored_y;
          break;
      }
      break;
    case 2:
    case 3:
      // Effect 2 grows from 0 and effect 3 shrinks from 5. AnimateIn brings both to 1.
      l->scale_x = l->scale_y = l->in_effect == 2 ? 0.0f : 5.0f;
      HalfSizeCentre(l);
      ZoomPoint(l);
      break;
    case 4:
      // Width 0, height 0.8: AnimateIn adds dt to the width and 0.2 * dt to the height, so both
      // reach 1 after a summed dt of 1.
      l->scale_x = 0, l->scale_y = 0.8f;
      HalfSizeCentre(l);
      ZoomPoint(l);
      break;
    case 5:
      // No HalfSizeCentre here, so cx and cy keep any point set by SetLayerCentre and the zoom
      // runs about it.
      l->scale_x = l->scale_y = 0;
      ZoomPoint(l);
      break;
    case 6:
      l->scale_x = l->scale_y = 5;
      if (l->motion >= 7 && l->motion <= 10) {
        ZoomPoint(l);
      } else {
        l->x = stored_x, l->y = stored_y;
        l->pivot_x = l->pivot_y = 0.5f;
      }
      break;
  }
}

// The partner's side of a fade: alpha down by dt; at 0 the partner counts as settled.
void PartnerFadeOut(PictureLayer* p, float dt) {
  // Alpha falls by 1 per unit of summed dt.
  p->alpha -= dt;
  if (p->alpha <= 0) {
    p->alpha = 0;
    p->state = PictureSettle;
  }
}

// The idle work values are cleared on each in-frame, so the idle motions start from zero until
// Settle sets them.
void AnimateIn(PictureLayer* l, PictureLayer* p, float dt) {
  l->work[0] = l->work[1] = 0;
  bool done = false;
  switch (l->in_effect) {
    case 0:
      l->alpha = 1;
      p->alpha = 0;
      done = true;
      break;
    case 1:
      l->alpha += dt;
      done = l->alpha >= 1;
      PartnerFadeOut(p, dt);
      break;
    case 2:
    case 5:
      // Alpha and scale both start at 0 and rise by dt, so they reach 1 on the same frame.
      l->alpha += dt, l->scale_x += dt, l->scale_y += dt;
      done = l->alpha >= 1 || l->scale_x >= 1;
      PartnerFadeOut(p, dt);
      break;
    case 3:
    case 6:
      l->alpha += dt;
      // The scale starts at 5 and falls by 4 * dt, so it reaches 1 when alpha reaches 1, after a
      // summed dt of 1.
      l->scale_x -= 4 * dt, l->scale_y -= 4 * dt;
      done = l->alpha >= 1 || l->scale_x <= 1;
      // Here the partner is only clamped at 0; it is not moved to PictureSettle.
      p->alpha -= dt;
      if (p->alpha < 0) p->alpha = 0;
      break;
    case 4:
      l->scale_x += dt, l->scale_y += 0.2f * dt;
      done = l->scale_x >= 1 && l->scale_y >= 1;
      p->alpha = 0;
      break;
    default:
      return;  // an unknown in-effect stays here
  }
  if (done) {
    // Effect 4 keeps the alpha set by its start pose.
    if (l->in_effect != 4) l->alpha = 1;
    l->scale_x = l->scale_y = 1;
    l->state = PictureSettle;
  }
}

void Settle(PictureLayer* l, uint8_t in_effect) {
  // Motions above 11 get no settle pose: the layer goes idle with the values the in-effect left.
  if (l->motion > 11) {
    l->state = PictureIdle;
    return;
  }
  l->alpha = 1;
  l->scale_x = l->scale_y = 1;
  HalfSizeCentre(l);
  l->pivot_x = l->pivot_y = 0;
  switch (l->motion) {
    case 0:
      // After zooms 5 and 6, x and y held the zoom point with pivot 0.5. With pivot now 0, moving
      // back by half the size keeps the picture in place.
      if (in_effect == 5 || in_effect == 6) {
        l->x -= l->w / 2, l->y -= l->h / 2;
      } else if (in_effect != 0 && in_effect != 1) {
        l->x = 0, l->y = 0;
      }
      l->work[0] = l->x + 10 * ScaleX;
      l->work[1] = l->y + 10 * ScaleY;
      break;
    case 1:
    case 2:
      l->x = 0, l->y = 0;
      // Sway targets 10 design pixels from the corner, scaled to the screen.
      l->work[0] = 10 * ScaleX;
      l->work[1] = 10 * ScaleY;
      break;
    case 8:
      l->x = 0, l->y = l->screen_h - l->h;
      break;
    case 10:
      l->x = l->screen_w - l->w, l->y = 0;
      break;
    case 11:
      break;  // the stored position
    default:
      l->x = 0, l->y = 0;
      break;
  }
  l->state = PictureIdle;
}

void Idle(PictureLayer* l, float dt) {
  switch (l->motion) {
    case 0:
      l->alpha = 1;
      break;
    case 1:
    case 2: {
      // Sway toward the target; within a tenth of it the target moves 20 design pixels back.
      bool vertical = l->motion == 1;
      float& pos = vertical ? l->y : l->x;
      float& target = l->work[vertical ? 1 : 0];
      float scale = vertical ? ScaleY : ScaleX;
      // Each frame covers a share of 40 * speed * dt of the gap; with speed 1 and dt 0.01 that is
      // 40%. With ScaleY 1 and a target of 10, pos reaching 9 moves the target to -10. Pos at or
      // below -9 then moves it back to 10.
      pos += 40 * l->speed * dt * (target - pos);
      if (l->motion_flag == 0) {
        if (pos >= 0.9f * target) l->motion_flag = 1, target -= 20 * scale;
      } else if (pos <= 0.9f * target) {
        l->motion_flag = 0, target += 20 * scale;
      }
      break;
    }
    case 3:
      l->x = static_cast<float>(l->cx), l->y = static_cast<float>(l->cy);
      l->pivot_x = l->pivot_y = 0.5f;
      break;
    case 4: {
      float& v = l->work[0];
      // The velocity eases toward +1 while growing and -1 while shrinking; set, not summed,
      // so that the scale turns within a step of the bounds.
      v = l->motion_flag == 0 ? (1 - v) * 2 * dt : (-1 - v) * 2 * dt;
      l->scale_x += v, l->scale_y += v;
      // From scale 1 with dt 0.1, v goes 0.2, then 0.16, then 0.168. The scale passes 1.2 and 1.36
      // to reach 1.528, which turns it back.
      if (l->scale_x >= 1.4f)
        l->motion_flag = 1;
      else if (l->scale_x <= 1.0f)
        l->motion_flag = 0;
      l->x = static_cast<float>(l->cx), l->y = static_cast<float>(l->cy);
      l->pivot_x = l->pivot_y = 0.5f;
      break;
    }
    case 5:
      l->x = static_cast<float>(l->cx), l->y = 0;
      l->pivot_x = 0.5f, l->pivot_y = 0;
      break;
    case 6: {
      // 0.01745 is about pi / 180 and turns degrees into radians.
      float a = static_cast<float>(l->jitter_angle) * 0.01745f;
      float& vx = l->work[0];
      float& vy = l->work[1];
      if (l->motion_flag == 0) {
        vx += (8 * std::sin(a) - vx) / 2;
        vy += (8 * std::cos(a) - vy) / 2;
      } else {
        vx += (-8 * std::sin(a) - l->x) / 2;
        vy += (-8 * std::sin(a) - l->y) / 2;
      }
      l->x += vx, l->y += vy;
      float d = std::sqrt(l->x * l->x + l->y * l->y);
      // At 10 pixels from the origin the jitter turns back. Below 1 it snaps to the origin and
      // picks a new angle from 0..359.
      if (d >= 10) {
        l->motion_flag = 1;
      } else if (d < 1) {
        l->motion_flag = 0;
        vx = vy = 0;
        l->x = l->y = 0;
        l->jitter_angle = rand() % 360;
      }
      break;
    }
    case 7:
      // Scrolls 32 pixels per unit of dt until the picture's bottom edge meets the screen's
      // bottom.
      l->y -= 32 * dt;
      if (l->y < l->screen_h - l->h) l->y = l->screen_h - l->h;
      break;
    case 8:
      l->y += 32 * dt;
      if (l->y > 0) l->y = 0;
      break;
    case 9:
      l->x -= 32 * dt;
      if (l->x < l->screen_w - l->w) l->x = l->screen_w - l->w;
      break;
    case 10:
      l->x += 32 * dt;
      if (l->x > 0) l->x = 0;
      break;
    case 11:
      // Blink: down to 0, then up to 1, and so on (the flag says which way).
      if (l->motion_flag == 0) {
        l->alpha -= dt;
        if (l->alpha <= 0) l->alpha = 0, l->motion_flag = 1;
      } else {
        l->alpha += dt;
        if (l->alpha >= 1) l->alpha = 1, l->motion_flag = 0;
      }
      break;
    default:
      break;
  }
}

void StartOut(PictureLayer* l, PictureLayer* p) {
  // No out pose is set. AnimateOut returns at once for such effects, so the layer stays in
  // PictureAnimateOut.
  if (l->out_effect > 6) {
    l->state = PictureAnimateOut;
    return;
  }
  l->alpha = 1;
  p->alpha = 0;
  l->scale_x = l->scale_y = 1;
  // Effects 5 and 6 keep their stored centre for the zoom point. cx 200 of w 800 gives pivot 0.25.
  if (l->out_effect <= 4) HalfSizeCentre(l);
  switch (l->out_effect) {
    case 0:
      if (!(l->motion >= 7 && l->motion <= 10)) l->pivot_x = l->pivot_y = 0;
      break;
    case 1:
      l->pivot_x = l->pivot_y = 0;
      break;
    case 2:
    case 3:
    case 4:
      l->x = static_cast<float>(l->cx), l->y = static_cast<float>(l->cy);
      l->pivot_x = l->pivot_y = 0.5f;
      break;
    case 5:
      l->pivot_x = l->w != 0 ? l->cx / l->w : 0, l->pivot_y = l->h != 0 ? l->cy / l->h : 0;
      l->x = static_cast<float>(l->cx), l->y = static_cast<float>(l->cy);
      break;
    case 6:
      l->pivot_x = l->w != 0 ? l->cx / l->w : 0, l->pivot_y = l->h != 0 ? l->cy / l->h : 0;
      break;
  }
  l->state = PictureAnimateOut;
}

void PartnerFadeIn(PictureLayer* p, float dt) {
  p->alpha += dt;
  if (p->alpha > 1) p->alpha = 1;
}

void AnimateOut(PictureLayer* l, PictureLayer* p, float dt) {
  // Done moves the layer to PictureHidden, whose next step writes the start pose again.
  l->work[0] = l->work[1] = 0;
  bool done = false;
  switch (l->out_effect) {
    case 0:
      l->alpha = 0;
      p->alpha = 1;
      done = true;
      break;
    case 1:
      l->alpha -= dt;
      done = l->alpha <= 0;
      if (done) l->alpha = 0;
      PartnerFadeIn(p, dt);
      break;
    case 2:
    case 5:
      l->alpha -= dt, l->scale_x -= dt, l->scale_y -= dt;
      // Alpha and scale both fall from 1 by dt, so they reach 0 together.
      done = l->alpha <= 0 || (l->scale_x <= 0 && l->scale_y <= 0);
      if (done) l->alpha = 0, l->scale_x = 0, l->scale_y = 0;
      PartnerFadeIn(p, dt);
      break;
    case 3:
    case 6:
      l->alpha -= dt;
      l->scale_x += 4 * dt, l->scale_y += 4 * dt;
      // The scale rises from 1 by 4 * dt and reaches 5 when alpha reaches 0.
      done = l->alpha <= 0 || (l->scale_x >= 5 && l->scale_y >= 5);
      if (done) l->alpha = 0, l->scale_x = 0, l->scale_y = 0;
      PartnerFadeIn(p, dt);
      break;
    case 4:
      // The partner's alpha is left at the 0 that StartOut gave it.
      l->scale_x -= dt, l->scale_y -= 0.2f * dt;
      done = l->scale_x <= 0;
      if (done) l->scale_x = 0, l->scale_y = 0;
      break;
    default:
      return;  // an unknown out-effect stays here
  }
  if (done) l->state = PictureHidden;
}

}  // namespace

void ResetPictureLayer(PictureLayer* layer, float x, float y, float w, float h, uint8_t in,
                       uint8_t out, uint8_t motion) {
  // Name, sprite, surface, screen size and jitter_angle are left as they are. The centre is reset
  // from the new size.
  layer->x = x, layer->y = y, layer->w = w, layer->h = h;
  layer->pivot_x = layer->pivot_y = 0;
  layer->scale_x = layer->scale_y = 1;
  layer->alpha = 1;
  layer->state = PictureHidden;
  // Clears the whole timer, its duration included, so SetLayerShowTime must follow a reset.
  std::memset(&layer->show_timer, 0, sizeof layer->show_timer);
  layer->in_effect = in, layer->out_effect = out, layer->motion = motion;
  layer->speed = 1.0f;
  layer->work[0] = layer->work[1] = 0;
  HalfSizeCentre(layer);
  layer->motion_flag = layer->swap_flag = layer->done_flag = 0;
}

void RequestPicture(PictureLayer* layer, uint8_t request) {
  // A swap is accepted only while idle. It hides the layer, and the hidden step then loads the
  // next picture through the hook and shows it.
  if (request == 2) {
    if (layer->state == PictureIdle) layer->state = PictureStartOut, layer->swap_flag = 1;
    return;
  }
  if (request != 0 && request != 1) return;
  // A show or hide request drops any pending swap, even when it does not change the state.
  layer->swap_flag = 0;
  if (request == 1 && layer->state == PictureHidden) layer->state = PictureAnimateIn;
  if (request == 0 && layer->state == PictureIdle) layer->state = PictureStartOut;
}

// The stored position of a layer is the one it was loaded with; the hidden step puts the picture
// back there for cut and fade effects. It is kept in the record's x, y while hidden, so the start
// pose reads it before writing.
void StepPicture(PictureLayer* layer, PictureLayer* partner) {
  const float dt = FrameDelta;
  switch (layer->state) {
    case PictureHidden:
      // The state becomes PictureAnimateIn, yet StartPose below still runs this frame, so the
      // in-effect starts from its pose.
      if (layer->swap_flag) {
        if (PictureSwapHook != nullptr) PictureSwapHook(layer);
        layer->state = PictureAnimateIn;
        layer->swap_flag = 0;
      }
      StartPose(layer, partner, layer->x, layer->y);
      break;
    case PictureAnimateIn:
      AnimateIn(layer, partner, dt);
      break;
    case PictureSettle:
      // Settle always leaves the layer idle, and the first idle frame runs at once.
      Settle(layer, layer->in_effect);
      Idle(layer, dt);
      break;
    case PictureIdle:
      Idle(layer, dt);
      break;
    case PictureStartOut:
      // StartOut always moves to PictureAnimateOut, and the first out frame runs in the same step.
      StartOut(layer, partner);
      AnimateOut(layer, partner, dt);
      break;
    case PictureAnimateOut:
      AnimateOut(layer, partner, dt);
      break;
  }
}

void SetLayerPosition(PictureLayer* layer, float x, float y) {
  layer->x = x, layer->y = y;
}
void SetLayerScale(PictureLayer* layer, float x, float y) {
  layer->scale_x = x, layer->scale_y = y;
}
void SetLayerPivot(PictureLayer* layer, float x, float y) {
  layer->pivot_x = x, layer->pivot_y = y;
}

void SetLayerCentre(PictureLayer* layer, float a, float b) {
  // (0, 0) puts the centre back at half size. Any other point also sets the pivot: a 100 on a w of
  // 400 gives 0.25.
  if (a != 0 || b != 0) {
    layer->cx = Trunc(a), layer->cy = Trunc(b);
    // A zero size gives pivot 0 instead of a division by zero.
    layer->pivot_x = layer->w != 0 ? a / layer->w : 0;
    layer->pivot_y = layer->h != 0 ? b / layer->h : 0;
  } else {
    layer->cx = Trunc(layer->w / 2), layer->cy = Trunc(layer->h / 2);
  }
}

void SetLayerFades(PictureLayer* layer, uint8_t in, uint8_t out) {
  layer->in_effect = in, layer->out_effect = out;
}
void SetLayerMotion(PictureLayer* layer, uint8_t motion) {
  layer->motion = motion;
}
void SetLayerShowTime(PictureLayer* layer, int32_t ms) {
  // Only the duration changes; the timer's other fields are kept.
  layer->show_timer.duration = ms;
}
void SetLayerSpeed(PictureLayer* layer, float speed) {
  layer->speed = speed;
}
