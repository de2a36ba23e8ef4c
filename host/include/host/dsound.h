// DirectSound: the sound object, buffers, 3D buffers and notifications.
#pragma once

#include <host/win32.h>
