// DirectDraw 7: the DirectDraw object, surfaces, locking, blits, colour keys and surface DCs.
#pragma once

#include <host/win32.h>
