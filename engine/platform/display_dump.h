// The display enumeration dump: for each DirectDraw driver, its names, its 4:3 display modes at
// 16, 24 and 32 bits per pixel and its Direct3D 7 devices, gathered into one fixed-size block
// and written to "qz_dxenum.tmp" in the temporary folder. Nothing in the system reads it back.
//
// The block is the file format: little-endian, zero wherever nothing was written, written
// field by field at the offsets below (a mode in the 32-bit layout of DDSURFACEDESC2, a device
// in that of D3DDEVICEDESC7), never as a copy of the platform's own structures.
#pragma once

#include <host/d3d.h>
#include <host/ddraw.h>
#include <host/win32.h>

#include <cstdint>

// ---- The block ----------------------------------------------------------------------------

constexpr uint32_t kMaxDrivers = 3;
constexpr uint32_t kModeGroups = 3;        // 16, 24 and 32 bits per pixel, in this order
constexpr uint32_t kModesPerGroup = 100;
constexpr uint32_t kMaxDevices = 8;
constexpr uint32_t kDumpTextBytes = 512;   // every name and description slot
constexpr uint32_t kEnumNameChars = 126;   // a driver's enumerated texts, terminator included
constexpr uint32_t kModeSlotBytes = 124;   // DDSURFACEDESC2, 32-bit layout
constexpr uint32_t kModeTextBytes = 128;
constexpr uint32_t kDeviceSlotBytes = 236;  // D3DDEVICEDESC7

// Within a DriverInfo record.
constexpr uint32_t kDriverGuidAt = 0;
constexpr uint32_t kDriverNameAt = 4;         // the identifier's description, else the name
constexpr uint32_t kDriverDescriptionAt = 516;
constexpr uint32_t kModesAt = 1028;           // [group][slot] of kModeSlotBytes
constexpr uint32_t kModeTextsAt = 38228;      // [group][slot] of kModeTextBytes
constexpr uint32_t kModeCountsAt = 76628;     // one u32 per group
constexpr uint32_t kDeviceZeroWordsAt = 76640;
constexpr uint32_t kDeviceStoredWordsAt = 76672;
constexpr uint32_t kDeviceNamesAt = 76704;
constexpr uint32_t kDeviceDescriptionsAt = 80800;
constexpr uint32_t kDeviceDescsAt = 84896;
constexpr uint32_t kDriverReservedAt = 86784;
constexpr uint32_t kDeviceCountAt = 90880;
constexpr uint32_t kDriverInfoBytes = 90888;

// Within the block: the count, then the records; the last one ends after its device count.
constexpr uint32_t kDriverCountAt = 0;
constexpr uint32_t kDriverInfoAt = 4;
constexpr uint32_t kDisplayEnumerationBytes = 272664;

static_assert(kDriverNameAt == kDriverGuidAt + 4);
static_assert(kDriverDescriptionAt == kDriverNameAt + kDumpTextBytes);
static_assert(kModesAt == kDriverDescriptionAt + kDumpTextBytes);
static_assert(kModeTextsAt == kModesAt + kModeGroups * kModesPerGroup * kModeSlotBytes);
static_assert(kModeCountsAt == kModeTextsAt + kModeGroups * kModesPerGroup * kModeTextBytes);
static_assert(kDeviceZeroWordsAt == kModeCountsAt + kModeGroups * 4);
static_assert(kDeviceStoredWordsAt == kDeviceZeroWordsAt + kMaxDevices * 4);
static_assert(kDeviceNamesAt == kDeviceStoredWordsAt + kMaxDevices * 4);
static_assert(kDeviceDescriptionsAt == kDeviceNamesAt + kMaxDevices * kDumpTextBytes);
static_assert(kDeviceDescsAt == kDeviceDescriptionsAt + kMaxDevices * kDumpTextBytes);
static_assert(kDriverReservedAt == kDeviceDescsAt + kMaxDevices * kDeviceSlotBytes);
static_assert(kDeviceCountAt == kDriverReservedAt + 4096);
static_assert(kDriverInfoBytes == kDeviceCountAt + 8);
static_assert(kDisplayEnumerationBytes == kDriverInfoAt + kMaxDrivers * kDriverInfoBytes - 4);

// The block of the last WriteDisplayEnumeration, as written.
extern uint8_t DisplayEnumeration[kDisplayEnumerationBytes];

// ---- Operations ---------------------------------------------------------------------------

// 1 when the whole block was written; 0 when an enumeration step failed or the file could not
// be made or written whole (then nothing, or a truncated file, is left: never reported as done).
int WriteDisplayEnumeration();
// The three steps, in this order; each 1 on success, 0 at the first failing creation.
int EnumerateDrivers();
int EnumerateDisplayModes();
int EnumerateDevices();

// Each stores one entry (an entry beyond the block's room is skipped) and returns 1 (go on).
BOOL WINAPI DriverEnumCallback(GUID* guid, LPSTR description, LPSTR name, LPVOID context);
HRESULT WINAPI ModeEnumCallback(LPDDSURFACEDESC2 mode, LPVOID context);
HRESULT CALLBACK DeviceEnumCallback(LPSTR description, LPSTR name, LPD3DDEVICEDESC7 desc,
                                    LPVOID context);

// The dump's file name, and the room for its whole path.
constexpr char kDumpFileName[] = "qz_dxenum.tmp";
constexpr DWORD kDumpPathBytes = 256;
// path = folder (length bytes, as GetTempPathA gave it), a backslash unless it ends in one,
// then kDumpFileName. 0, with path empty, for an empty folder or a whole that does not fit in
// kDumpPathBytes with its terminator.
int JoinDumpPath(const char* folder, DWORD length, char path[kDumpPathBytes]);
