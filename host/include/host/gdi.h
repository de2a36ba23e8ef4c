// GDI: device contexts, fonts and text, brushes, palettes, bitmaps and DIBs.
#pragma once

#include <host/win32.h>
