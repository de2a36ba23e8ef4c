// Picture layers: one screen picture of the game with its show/hide state machine (an
// in-effect when shown, an idle motion while shown, an out-effect when hidden, an optional swap
// of its picture between the two), updated together with a partner layer whose opacity moves
// the other way so that a picture and the one behind it cross-fade.
//
// This module holds the layer records and their state machine; the layer's sprite (owned by the
// layer, drawn by the picture drawing module) is given the layer's values when it is drawn.
#pragma once

#include <cstdint>

#include "game/timing.h"

struct Sprite;
struct IDirectDrawSurface7;

enum PictureState : uint8_t {
  PictureHidden = 0,
  PictureAnimateIn = 1,
  PictureSettle = 2,
  PictureIdle = 3,
  PictureStartOut = 4,
  PictureAnimateOut = 5,
};

struct PictureLayer {
  char name[256];            // picture name
  Sprite* sprite;            // the picture, owned; null when it could not be loaded
  IDirectDrawSurface7* surface;  // a surface layer's picture, owned (none in the game)
  float screen_w, screen_h;      // the display size; 0 for a surface layer
  float w, h;                // the picture's size on screen
  float x, y;                // where the pivot lies on screen, pixels
  float pivot_x, pivot_y;    // fractions of w and h
  float scale_x, scale_y;
  float alpha;    // 0 transparent .. 1 opaque
  uint8_t state;  // PictureState
  DelayTimer show_timer;
  uint8_t in_effect, out_effect;  // 0..6
  uint8_t motion;                 // idle motion 0..11
  float speed;                    // factor of the sway motions
  float work[2];                  // sway targets or velocities of the idle motions
  int32_t cx, cy;                 // centre point, pixels
  uint8_t motion_flag;            // direction of the idle motions
  uint8_t swap_flag;              // set by a swap request, consumed when hidden
  uint8_t done_flag;              // used by the logo and title steps
  int32_t jitter_angle;           // degrees 0..359
};

// Called by the hidden step when a swap was requested: loads the layer's next picture. The game
// flow sets it (the swap depends on the script's next message).
extern void (*PictureSwapHook)(PictureLayer* layer);

// Resets a layer's record for a newly loaded picture of the given size and effects, as every
// picture load does: position, size, pivot 0, scale 1, alpha 1, hidden, speed 1, centre at half
// size, flags 0.
void ResetPictureLayer(PictureLayer* layer, float x, float y, float w, float h, uint8_t in,
                       uint8_t out, uint8_t motion);

// 1 show, 0 hide, 2 swap (a shown layer only).
void RequestPicture(PictureLayer* layer, uint8_t request);

// One frame of the state machine of layer and partner (no drawing).
void StepPicture(PictureLayer* layer, PictureLayer* partner);

// Setters: store the values (the sprite takes them when it is next drawn). SetLayerAlpha, which
// also draws a surface layer, is with the drawing (picture_draw.h).
void SetLayerPosition(PictureLayer* layer, float x, float y);
void SetLayerScale(PictureLayer* layer, float x, float y);
void SetLayerPivot(PictureLayer* layer, float x, float y);
void SetLayerCentre(PictureLayer* layer, float a, float b);
void SetLayerFades(PictureLayer* layer, uint8_t in, uint8_t out);
void SetLayerMotion(PictureLayer* layer, uint8_t motion);
void SetLayerShowTime(PictureLayer* layer, int32_t ms);
void SetLayerSpeed(PictureLayer* layer, float speed);
