// Saving presented frames as PNG files (KOVA_CAPTURE=DIR, KOVA_CAPTURE_FRAMES=LIST):
// DIR/frame-NNNNNN.png, NNNNNN the frame number, six digits or more; and the real time of
// every present in DIR/presents.log.
#pragma once

#include <cstdint>
#include <string>

#include "core/pixels.h"

// Writes frame as an 8-bit RGB PNG file. False (and no file left behind) on failure.
bool WritePng(const std::string& path, const PixelBuffer& frame);

// When capture is on: notes the real time of the present in DIR/presents.log, and saves frame
// when frame_number is in the list.
void CaptureFrame(uint64_t frame_number, const PixelBuffer& frame);
