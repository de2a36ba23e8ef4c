// The input-method editor switch.
#pragma once

#include <host/win32.h>
