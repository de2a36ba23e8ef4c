// Every interface of the host platform.
#pragma once

#include <host/win32.h>
#include <host/gdi.h>
#include <host/ddraw.h>
#include <host/d3d.h>
#include <host/d3dx.h>
#include <host/dsound.h>
#include <host/dinput.h>
#include <host/mmsystem.h>
#include <host/imm.h>
#include <host/kernels.h>
