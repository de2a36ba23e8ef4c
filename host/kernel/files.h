// Open files as kernel objects, shared with the other kernel modules (copies, deletes).
#pragma once

#include <host/win32.h>

#include <sys/types.h>

#include "kernel/objects.h"

// True when some open of the file (dev, ino) does not share deletion.
bool FileIsOpenWithoutDeleteSharing(dev_t dev, ino_t ino);

// FILETIME (100 ns since 1601) of Unix seconds and nanoseconds.
FILETIME FileTimeOf(int64_t seconds, int64_t nanoseconds);
