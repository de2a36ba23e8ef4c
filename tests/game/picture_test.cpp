// The picture layers' state machine over frames of 1/60 s: show and hide with their partner,
// the zooms, the idle motions, swap requests.
#include "game/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/timing.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Layers {
  PictureLayer layer, partner;
};

Layers MakeLayers(float w, float h, uint8_t in, uint8_t out, uint8_t motion, float screen_w = 640,
                  float screen_h = 480) {
  Layers l;
  std::memset(&l, 0, sizeof l);
  SetScreenScale(screen_w, screen_h);
  for (PictureLayer* p : {&l.layer, &l.partner}) {
    p->screen_w = screen_w, p->screen_h = screen_h;
    ResetPictureLayer(p, 0, 0, w, h, in, out, motion);
  }
  l.partner.alpha = 1;
  return l;
}

// Steps until the layer reaches the state, at most `limit` frames; gives the frames taken or -1.
int StepUntil(Layers* l, uint8_t state, int limit = 1000) {
  FrameDelta = kFrame;
  for (int i = 1; i <= limit; ++i) {
    StepPicture(&l->layer, &l->partner);
    if (l->layer.state == state) return i;
  }
  return -1;
}

TEST(PictureLayer, FadeShowAndHideTakeASecondEachWithThePartnerOpposite) {
  Layers l = MakeLayers(640, 480, 1, 1, 0);
  StepUntil(&l, PictureHidden, 1);
  EXPECT_EQ(l.layer.alpha, 0.0f);
  EXPECT_EQ(l.partner.alpha, 1.0f);
  RequestPicture(&l.layer, 1);
  int frames = StepUntil(&l, PictureIdle);
  EXPECT_NEAR(frames, 60, 2);
  EXPECT_EQ(l.layer.alpha, 1.0f);
  EXPECT_EQ(l.partner.alpha, 0.0f);
  RequestPicture(&l.layer, 1);  // a show request on a shown layer does nothing
  EXPECT_EQ(l.layer.state, PictureIdle);
  RequestPicture(&l.layer, 0);
  frames = StepUntil(&l, PictureHidden);
  EXPECT_NEAR(frames, 60, 2);
  EXPECT_EQ(l.layer.alpha, 0.0f);
  EXPECT_NEAR(l.partner.alpha, 1.0f, 1e-5);
  RequestPicture(&l.layer, 0);  // a hide request on a hidden layer does nothing
  EXPECT_EQ(l.layer.state, PictureHidden);
}

TEST(PictureLayer, SwapOnlyOnAShownLayerAndTheHookLoadsTheNextPicture) {
  static int swaps;
  swaps = 0;
  PictureSwapHook = [](PictureLayer*) { ++swaps; };
  Layers l = MakeLayers(640, 480, 1, 1, 0);
  RequestPicture(&l.layer, 2);
  EXPECT_EQ(l.layer.state, PictureHidden) << "a swap request on a hidden layer is dropped";
  RequestPicture(&l.layer, 1);
  StepUntil(&l, PictureAnimateIn, 1);
  RequestPicture(&l.layer, 2);
  EXPECT_EQ(l.layer.swap_flag, 0) << "dropped while animating in";
  StepUntil(&l, PictureIdle);
  RequestPicture(&l.layer, 2);
  EXPECT_EQ(l.layer.state, PictureStartOut);
  RequestPicture(&l.layer, 3);
  EXPECT_EQ(l.layer.swap_flag, 1) << "a request other than 0, 1 and 2 changes nothing";
  StepUntil(&l, PictureHidden);
  StepUntil(&l, PictureAnimateIn, 1);  // the hidden step swaps and shows again at once
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(l.layer.swap_flag, 0);
  PictureSwapHook = nullptr;
}

TEST(PictureLayer, ZoomDownStartsAtFiveTimesAndEndsFullSizeInASecond) {
  Layers l = MakeLayers(640, 480, 3, 1, 0);
  StepUntil(&l, PictureHidden, 1);
  EXPECT_EQ(l.layer.scale_x, 5.0f);
  EXPECT_EQ(l.layer.pivot_x, 0.5f);
  RequestPicture(&l.layer, 1);
  int frames = StepUntil(&l, PictureSettle);
  EXPECT_NEAR(frames, 60, 2);
  EXPECT_EQ(l.layer.scale_x, 1.0f);
  EXPECT_EQ(l.layer.alpha, 1.0f);
}

TEST(PictureLayer, ZoomsRunAboutThePicturesMiddleWhateverTheirStartScale) {
  // A full-screen picture zooms about the screen's centre: position (w / 2, h / 2) with pivot
  // (0.5, 0.5), from the first frame of its start pose on.
  for (uint8_t in : {2, 3, 4}) {
    Layers l = MakeLayers(640, 480, in, 1, 0);
    StepUntil(&l, PictureHidden, 1);
    EXPECT_EQ(l.layer.x, 320.0f) << int{in};
    EXPECT_EQ(l.layer.y, 240.0f) << int{in};
    EXPECT_EQ(l.layer.pivot_y, 0.5f) << int{in};
    RequestPicture(&l.layer, 1);
    StepUntil(&l, PictureAnimateIn, 1);
    EXPECT_EQ(l.layer.x, 320.0f) << int{in};
  }
}

TEST(PictureLayer, StretchIsOpaqueButZeroWideWhileHidden) {
  Layers l = MakeLayers(640, 480, 4, 4, 0);
  StepUntil(&l, PictureHidden, 1);
  EXPECT_EQ(l.layer.alpha, 1.0f);
  EXPECT_EQ(l.layer.scale_x, 0.0f);
  EXPECT_FLOAT_EQ(l.layer.scale_y, 0.8f);
}

TEST(PictureLayer, TallPictureScrollsDownFromTheBottomUntilItsTopReachesTheScreenTop) {
  // 1024 x 1650 at 640 x 480: 640 x 1031.25.
  Layers l = MakeLayers(640, 1650 * 0.625f, 1, 1, 8);
  StepUntil(&l, PictureHidden, 1);
  EXPECT_FLOAT_EQ(l.layer.y, 480 - 1031.25f);
  RequestPicture(&l.layer, 1);
  StepUntil(&l, PictureIdle);
  float y0 = l.layer.y;
  for (int i = 0; i < 60; ++i) StepPicture(&l.layer, &l.partner);
  EXPECT_NEAR(l.layer.y - y0, 32.0f, 0.5f) << "32 pixels a second";
  for (int i = 0; i < 60 * 20; ++i) StepPicture(&l.layer, &l.partner);
  EXPECT_EQ(l.layer.y, 0.0f) << "stops with its top at the top of the screen";
}

TEST(PictureLayer, IdleMotionsOverAFewFrames) {
  struct Case {
    uint8_t motion;
    float speed;
    // checks after 240 frames of idling
    float min_x, max_x, min_y, max_y, min_alpha, max_alpha;
    int turns;  // changes of direction in those frames (the speed sets a sway's pace)
  };
  const Case cases[] = {
      {0, 1.0f, 0, 0, 0, 0, 1, 1, 0},          // still
      {2, 0.4f, -12, 12, 0, 0, 1, 1, 24},      // horizontal sway about 10 pixels either side
      {1, 1.0f, 0, 0, -12, 12, 1, 1, 80},      // vertical sway
      {11, 1.0f, 0, 0, 0, 0, 0, 1, 4},         // blink: a second down, a second up
      {3, 1.0f, 320, 320, 240, 240, 1, 1, 0},  // centred
      {5, 1.0f, 320, 320, 0, 0, 1, 1, 0},      // top-centred
      {12, 1.0f, 0, 0, 0, 0, 1, 1, 0},         // above 11: no motion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.motion));
    Layers l = MakeLayers(640, 480, 0, 0, c.motion);
    SetLayerSpeed(&l.layer, c.speed);
    RequestPicture(&l.layer, 1);
    StepUntil(&l, PictureIdle);
    float lo_x = 1e9f, hi_x = -1e9f, lo_a = 2, hi_a = -1;
    int turns = 0;
    for (int i = 0; i < 240; ++i) {
      const uint8_t flag = l.layer.motion_flag;
      StepPicture(&l.layer, &l.partner);
      turns += l.layer.motion_flag != flag ? 1 : 0;
      EXPECT_GE(l.layer.x, c.min_x - 1e-3f);
      EXPECT_LE(l.layer.x, c.max_x + 1e-3f);
      EXPECT_GE(l.layer.y, c.min_y - 1e-3f);
      EXPECT_LE(l.layer.y, c.max_y + 1e-3f);
      lo_x = std::fmin(lo_x, l.layer.x), hi_x = std::fmax(hi_x, l.layer.x);
      lo_a = std::fmin(lo_a, l.layer.alpha), hi_a = std::fmax(hi_a, l.layer.alpha);
    }
    EXPECT_GE(lo_a, c.min_alpha);
    EXPECT_LE(hi_a, c.max_alpha);
    EXPECT_NEAR(turns, c.turns, 1);
    if (c.motion == 2) {
      EXPECT_LT(lo_x, -5) << "sways both ways";
      EXPECT_GT(hi_x, 5);
    }
    if (c.motion == 11) {
      EXPECT_LT(lo_a, 0.1f);
      EXPECT_GT(hi_a, 0.9f);
    }
  }
}

// Half a second into an effect (30 frames): the layer's alpha and scales.
void ExpectHalfWay(Layers* l, float alpha, float scale_x, float scale_y) {
  for (int i = 0; i < 30; ++i) StepPicture(&l->layer, &l->partner);
  EXPECT_NEAR(l->layer.alpha, alpha, 0.02f);
  EXPECT_NEAR(l->layer.scale_x, scale_x, 0.05f);
  EXPECT_NEAR(l->layer.scale_y, scale_y, 0.05f);
}

TEST(PictureLayer, EveryInEffectFromItsStartPoseToFullyShown) {
  struct Case {
    uint8_t in;
    float start_alpha, start_scale_x, start_scale_y;
    int frames;                           // to settle; -1: never
    float mid_alpha, mid_scale_x, mid_scale_y;  // after 30 frames of animating in
    float partner_end;
    float settled_x;  // where the picture's corner lies once shown
  };
  // Loaded at (0, 0); the zoom down about the centre takes its position as the picture's centre.
  const Case cases[] = {
      {0, 0, 1, 1, 1, 1, 1, 1, 0, 0},               // cut
      {1, 0, 1, 1, 60, 0.5f, 1, 1, 0, 0},           // fade
      {2, 0, 0, 0, 60, 0.5f, 0.5f, 0.5f, 0, 0},     // zoom up
      {3, 0, 5, 5, 60, 0.5f, 3, 3, 0, 0},           // zoom down
      {4, 1, 0, 0.8f, 60, 1, 0.5f, 0.9f, 0, 0},     // stretch
      {5, 0, 0, 0, 60, 0.5f, 0.5f, 0.5f, 0, 0},     // zoom up about the centre
      {6, 0, 5, 5, 60, 0.5f, 3, 3, 0, -320},        // zoom down about the centre
      {7, 0, 1, 1, -1, 0, 1, 1, 1, 0},              // unknown: stays animating in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    Layers l = MakeLayers(640, 480, c.in, 1, 0);
    l.layer.alpha = 0;
    StepUntil(&l, PictureHidden, 1);
    EXPECT_FLOAT_EQ(l.layer.alpha, c.start_alpha);
    EXPECT_FLOAT_EQ(l.layer.scale_x, c.start_scale_x);
    EXPECT_FLOAT_EQ(l.layer.scale_y, c.start_scale_y);
    EXPECT_EQ(l.partner.alpha, 1.0f);
    RequestPicture(&l.layer, 1);
    if (c.frames > 1) {
      ExpectHalfWay(&l, c.mid_alpha, c.mid_scale_x, c.mid_scale_y);
      EXPECT_LT(l.partner.alpha, 1.0f) << "the partner gives way";
    }
    int frames = StepUntil(&l, PictureSettle, 200);
    if (c.frames < 0) {
      EXPECT_EQ(frames, -1);
      EXPECT_EQ(l.layer.state, PictureAnimateIn);
      continue;
    }
    EXPECT_NEAR(frames + (c.frames > 1 ? 30 : 0), c.frames, 2);
    EXPECT_EQ(l.layer.alpha, 1.0f);
    EXPECT_EQ(l.layer.scale_x, 1.0f);
    EXPECT_EQ(l.layer.scale_y, 1.0f);
    EXPECT_NEAR(l.partner.alpha, c.partner_end, 0.02f);
    StepUntil(&l, PictureIdle, 1);
    EXPECT_EQ(l.layer.x, c.settled_x);
    EXPECT_EQ(l.layer.pivot_x, 0.0f);
  }
}

TEST(PictureLayer, EveryOutEffectFromShownToHidden) {
  struct Case {
    uint8_t out;
    int frames;  // to hidden; -1: never
    float mid_alpha, mid_scale_x, mid_scale_y, mid_pivot, mid_x;  // after 30 frames
    float end_scale, partner_end;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 1, 0, 0, 1, 1},                 // cut
      {1, 60, 0.5f, 1, 1, 0, 0, 1, 1},             // fade
      {2, 60, 0.5f, 0.5f, 0.5f, 0.5f, 320, 0, 1},  // zoom away
      {3, 60, 0.5f, 3, 3, 0.5f, 320, 0, 1},        // zoom toward the viewer
      {4, 60, 1, 0.5f, 0.9f, 0.5f, 320, 0, 0},     // squeeze: the partner is left alone
      {5, 60, 0.5f, 0.5f, 0.5f, 0.5f, 320, 0, 1},  // zoom away about the centre
      {6, 60, 0.5f, 3, 3, 0.5f, 0, 0, 1},          // the same toward the viewer, in place
      {7, -1, 1, 1, 1, 0, 0, 1, 0},                // unknown: stays animating out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.out));
    Layers l = MakeLayers(640, 480, 0, c.out, 0);
    RequestPicture(&l.layer, 1);
    StepUntil(&l, PictureIdle);
    RequestPicture(&l.layer, 0);
    if (c.frames > 1) {
      ExpectHalfWay(&l, c.mid_alpha, c.mid_scale_x, c.mid_scale_y);
      EXPECT_EQ(l.layer.pivot_x, c.mid_pivot);
      EXPECT_EQ(l.layer.x, c.mid_x);
    }
    int frames = StepUntil(&l, PictureHidden, 200);
    if (c.frames < 0) {
      EXPECT_EQ(frames, -1);
      EXPECT_EQ(l.layer.state, PictureAnimateOut);
      continue;
    }
    EXPECT_NEAR(frames + (c.frames > 1 ? 30 : 0), c.frames, 2);
    if (c.out != 4) {
      EXPECT_EQ(l.layer.alpha, 0.0f);
    }
    EXPECT_EQ(l.layer.scale_x, c.end_scale);
    EXPECT_NEAR(l.partner.alpha, c.partner_end, 0.02f);
  }
}

TEST(PictureLayer, PulseStaysBetweenItsBounds) {
  Layers l = MakeLayers(640, 480, 0, 0, 4);
  RequestPicture(&l.layer, 1);
  StepUntil(&l, PictureIdle);
  float lo = 10, hi = -10;
  for (int i = 0; i < 600; ++i) {
    StepPicture(&l.layer, &l.partner);
    lo = std::fmin(lo, l.layer.scale_x), hi = std::fmax(hi, l.layer.scale_x);
    EXPECT_EQ(l.layer.scale_x, l.layer.scale_y);
  }
  EXPECT_GT(lo, 0.95f);
  EXPECT_LT(lo, 1.01f) << "it shrinks back to full size";
  EXPECT_GT(hi, 1.39f) << "it grows to 1.4";
  EXPECT_LT(hi, 1.45f);
  EXPECT_EQ(l.layer.x, 320.0f) << "about the picture's middle";
  EXPECT_EQ(l.layer.pivot_x, 0.5f);
}

TEST(PictureLayer, JitterShakesNearItsPlaceAndPicksNewDirections) {
  Layers l = MakeLayers(640, 480, 0, 0, 6);
  RequestPicture(&l.layer, 1);
  StepUntil(&l, PictureIdle);
  float far = 0;
  int angles = 0, last_angle = l.layer.jitter_angle;
  for (int i = 0; i < 600; ++i) {
    StepPicture(&l.layer, &l.partner);
    far = std::fmax(far, std::hypot(l.layer.x, l.layer.y));
    if (l.layer.jitter_angle != last_angle) ++angles, last_angle = l.layer.jitter_angle;
  }
  // Out along the angle until 10 pixels off, then pulled back about a point opposite; a return
  // to within a pixel of its place picks a new angle.
  EXPECT_GE(far, 10.0f) << "it moves away";
  EXPECT_LT(far, 40.0f) << "and is pulled back";
  EXPECT_GE(angles, 1) << "a return picks a new direction";
}

TEST(PictureLayer, ScrollsStopAtTheScreenEdge) {
  // A picture larger than the screen scrolls 32 pixels a second until its far edge is on screen.
  struct Case {
    uint8_t motion;
    float w, h;
    float start_x, start_y, end_x, end_y;
  };
  const Case cases[] = {
      {7, 640, 560, 0, 0, 0, -80},    // up
      {8, 640, 560, 0, -80, 0, 0},    // down
      {9, 720, 480, 0, 0, -80, 0},    // left
      {10, 720, 480, -80, 0, 0, 0},   // right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.motion));
    Layers l = MakeLayers(c.w, c.h, 1, 1, c.motion);
    RequestPicture(&l.layer, 1);
    StepUntil(&l, PictureIdle);
    EXPECT_NEAR(l.layer.x, c.start_x, 0.6f);
    EXPECT_NEAR(l.layer.y, c.start_y, 0.6f);
    for (int i = 0; i < 60; ++i) StepPicture(&l.layer, &l.partner);
    EXPECT_NEAR(std::fabs(l.layer.x - c.start_x) + std::fabs(l.layer.y - c.start_y), 32.5f, 1.0f);
    for (int i = 0; i < 300; ++i) StepPicture(&l.layer, &l.partner);
    EXPECT_FLOAT_EQ(l.layer.x, c.end_x);
    EXPECT_FLOAT_EQ(l.layer.y, c.end_y);
  }
}

TEST(PictureLayer, ScrollingPicturesStartAndZoomFromTheirVisiblePart) {
  // A picture larger than the screen that will scroll is placed, while hidden, where its scroll
  // starts; a zoom runs about the middle of that visible part: the zoom point lies on the
  // screen's middle along the scroll, and at full size the picture covers the scroll's start.
  struct Case {
    uint8_t motion;
    float w, h;
    float left, top;  // where the scroll starts
  };
  const Case cases[] = {
      {7, 640, 560, 0, 0},    // up: from the top
      {8, 640, 560, 0, -80},  // down: from the bottom
      {9, 720, 480, 0, 0},    // left: from the left edge
      {10, 720, 480, -80, 0},  // right: from the right edge
  };
  for (const Case& c : cases)
    for (uint8_t in : {0, 1, 2, 3, 4, 5, 6}) {
      SCOPED_TRACE(testing::Message() << "motion " << int{c.motion} << " in " << int{in});
      Layers l = MakeLayers(c.w, c.h, in, 1, c.motion);
      StepUntil(&l, PictureHidden, 1);
      const PictureLayer& p = l.layer;
      EXPECT_NEAR(p.x - p.pivot_x * p.w, c.left, 1e-3f);
      EXPECT_NEAR(p.y - p.pivot_y * p.h, c.top, 1e-3f);
      if (in <= 1) {
        EXPECT_EQ(p.pivot_x, 0.0f);
        EXPECT_EQ(p.pivot_y, 0.0f);
      } else if (c.motion <= 8) {
        EXPECT_EQ(p.y, 240.0f) << "the zoom point is the screen's middle row";
        EXPECT_EQ(p.pivot_x, 0.5f);
      } else {
        EXPECT_EQ(p.x, 320.0f) << "the zoom point is the screen's middle column";
        EXPECT_EQ(p.pivot_y, 0.5f);
      }
    }
}

TEST(PictureLayer, SettersChooseTheNextShowAndHide) {
  // Loaded with a cut and no motion; the setters give the next show a zoom down from a stored
  // position, a centred idle, and the hide a zoom away.
  Layers l = MakeLayers(200, 100, 0, 0, 0);
  SetLayerFades(&l.layer, 6, 2);
  SetLayerMotion(&l.layer, 3);
  SetLayerPosition(&l.layer, 300, 200);
  StepUntil(&l, PictureHidden, 1);
  EXPECT_EQ(l.layer.scale_x, 5.0f) << "in-effect 6 starts at five times the size";
  EXPECT_EQ(l.layer.x, 300.0f) << "about the stored position";
  EXPECT_EQ(l.layer.pivot_x, 0.5f);
  RequestPicture(&l.layer, 1);
  EXPECT_NEAR(StepUntil(&l, PictureIdle), 60, 2);
  EXPECT_EQ(l.layer.x, 100.0f) << "motion 3 keeps the picture about its centre point";
  EXPECT_EQ(l.layer.pivot_x, 0.5f);
  RequestPicture(&l.layer, 0);
  ExpectHalfWay(&l, 0.5f, 0.5f, 0.5f);
  // The scale and pivot setters store their values (the sprite takes them when it is drawn).
  SetLayerScale(&l.layer, 2, 3);
  SetLayerPivot(&l.layer, 0.25f, 0.75f);
  EXPECT_EQ(l.layer.scale_y, 3.0f);
  EXPECT_EQ(l.layer.pivot_y, 0.75f);
}

TEST(PictureLayer, CentreSetsThePivotFromAPointOrResetsToHalfSize) {
  Layers l = MakeLayers(200, 100, 0, 0, 0);
  SetLayerCentre(&l.layer, 50, 25);
  EXPECT_EQ(l.layer.cx, 50);
  EXPECT_FLOAT_EQ(l.layer.pivot_x, 0.25f);
  EXPECT_FLOAT_EQ(l.layer.pivot_y, 0.25f);
  SetLayerCentre(&l.layer, 0, 0);
  EXPECT_EQ(l.layer.cx, 100);
  EXPECT_EQ(l.layer.cy, 50);
  EXPECT_FLOAT_EQ(l.layer.pivot_x, 0.25f) << "the pivot stays";
}

}  // namespace
