// Windows multimedia: timers, joystick, RIFF files (mmio) and MCI.
#pragma once

#include <host/win32.h>
