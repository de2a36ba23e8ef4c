// The setup dialog: shown at every start, before anything is drawn. It lists the 3D devices and
// the display modes the game allows, lets the player choose device, mode, full screen, picture
// quality and the title-call voice, and then creates the engine's 3D context, falling back
// through smaller depth buffers. Nothing chosen here outlives the run.
#pragma once

#include <host/d3dx.h>
#include <host/win32.h>

#include <cstdint>

struct DisplayChoice {
  int32_t width, height, depth;          // the chosen mode
  int32_t device;                        // index in the D3DX enumeration
  int32_t full_screen;                   // 1 when "フルスクリーン" was ticked
  int32_t mode_index;                    // row of the chosen mode in the mode list
  int32_t title_call;                    // row of the title-call list, 0..5
  int32_t quality_fine, quality_coarse;  // check states of the two quality buttons
};
extern DisplayChoice Display;

struct DeviceModes {
  uint32_t count;
  D3DX_VIDMODEDESC* modes;
  D3DDEVICEDESC7* caps;
  DDCAPS* hal_caps;
  DDCAPS* hel_caps;
  int32_t* allowed;
};

struct DeviceModeTable {
  uint32_t device_count;
  uint32_t default_device;
  D3DX_DEVICEDESC* descriptions;  // driver texts rewritten into the list labels
  DeviceModes* modes;
};

// Control ids of dialog 102.
enum : int {
  kDeviceList = 1013,
  kModeList = 1019,
  kTitleCallList = 1014,
  kFullScreenBox = 1005,
  kFineButton = 1078,
  kCoarseButton = 1079,
};

int RunSetupDialog(HWND window);
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void BuildDeviceModeTable(DeviceModeTable* table);
void FreeDeviceModeTable(DeviceModeTable* table);
int IsAllowedMode(const D3DX_VIDMODEDESC* mode);
void LabelDevices(DeviceModeTable* table);
void FillModeList(HWND dialog, DeviceModeTable* table, int device);
void PickAllowedMode(DeviceModeTable* table, int device, int row, uint32_t* width, uint32_t* height,
                     uint32_t* depth);

uint32_t GetScreenWidth();
uint32_t GetScreenHeight();
uint32_t GetScreenDepth();
