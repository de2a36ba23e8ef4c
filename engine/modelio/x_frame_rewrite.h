// The frame rewriters of the .x text tools: writing a frame whose name carries its light, and
// removing a frame. The rest of the text is kept byte for byte.
//
// Each returns 1 when the output holds the rewrite (also when nothing was to change and the
// output is the input's text); 0 when the input cannot be read, the frame is null, the frame's
// block is damaged (not closed, no matrix), or a write failed. On 0 nothing is written: the
// output file is as it was, even when it is the input, and the frame keeps its name.
#pragma once

#include <cstdint>

struct Frame;

// Names the frame after its light (x_light_name.h) and writes it: when the text does not hold
// the frame's name, as a new top-level frame with the local matrix before the first "Frame "
// (at the end of a text without one); when it does, the frame's block "Frame <name> {" gets the
// new name and the local matrix, its FrameTransformMatrix line and the rows' indentation kept (a
// text that holds the name but no such header is written unchanged). On success the frame in
// memory takes the new name. A frame without a light: 0.
int32_t SaveLightFrame(const char* input, const char* output, Frame* frame);
// Writes the text without the first block "Frame <name> {" of the frame's name; a text without
// one is written unchanged.
int32_t RemoveFrame(const char* input, const char* output, const Frame* frame);
