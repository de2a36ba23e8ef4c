// Loading and drawing the picture layers: a layer's picture is an engine sprite made from a
// picture in a pack; each frame the layer steps its state machine (picture.h), gives its values
// to the sprite and draws it under its partner.
#pragma once

#include <cstdint>

#include "game/picture.h"

// Loads `name` from DataFolder + name through the pack DataFolder + "a.pp", or from the plain
// file of that path when the pack cannot be opened. Position and size in pixels; a size of
// 0 x 0 is the whole screen.
void LoadPicture(PictureLayer* layer, const char* name, float x, float y, float w, float h,
                 uint8_t in, uint8_t out, uint8_t motion);
// The same through the given pack (a path containing ".pp").
void LoadPictureFrom(PictureLayer* layer, const char* packPath, const char* name, float x, float y,
                     float w, float h, uint8_t in, uint8_t out, uint8_t motion);
// A surface layer: the 2D surface of folder + "\" + name, placed at (x, y), w x h. It has no
// sprite and no screen size; it shows only when SetLayerAlpha blends it onto the back buffer.
void LoadPictureSurface(PictureLayer* layer, const char* folder, const char* name, float x,
                        float y, float w, float h, uint8_t in, uint8_t out, uint8_t motion);
// Releases the layer's sprite or surface; the other fields stay.
void ReleasePicture(PictureLayer* layer);

// Stores the layer's alpha (its sprite takes it when drawn). A surface layer is drawn here: its
// whole surface is mixed onto the back buffer at alpha x 100 percent, without colour key.
void SetLayerAlpha(PictureLayer* layer, float alpha);

// One frame: the state machine, then the layer's sprite and over it the partner's.
void UpdatePicture(PictureLayer* layer, PictureLayer* partner);

// Gives a layer's values to its sprite and draws it (no state step): the background layer.
void DrawPictureLayer(PictureLayer* layer);
