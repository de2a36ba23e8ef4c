// DirectInput 7: the system mouse and keyboard devices.
#pragma once

#include <host/win32.h>
