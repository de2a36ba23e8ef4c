// The setup dialog (template 102 of the program's resources) and the context creation after it.
#include "game/setup.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/base/memory.h"
#include "engine/render/device.h"
#include "game/app_state.h"
#include "game/texts_sjis.h"

// The player's choices: the dialog procedure fills them while the dialog is open, and
// RunSetupDialog and the GetScreen accessors read them after it closes.
DisplayChoice Display = {};

namespace {

// The one device and mode table. WM_INITDIALOG zeroes and builds it, and OK or Cancel frees it.
// FillModeList and PickAllowedMode are always handed this instance by the dialog procedure.
DeviceModeTable g_table;
// Reset to 0 each time the dialog opens and recomputed on every click of the full screen box.
// RunSetupDialog copies it into Display only after an OK.
int32_t g_dialog_full_screen = 0;  // the dialog's own copy, given to Display on OK

// A row of the allowed list. IsAllowedMode accepts a mode only on an exact match of all three
// values, so 800 x 600 at 24 bits is refused.
struct AllowedMode {
  DWORD width, height, bits;
};
// Ten modes, each at 16 and then 32 bits, ended by a zero row.
const AllowedMode kAllowedModes[] = {
    {640, 480, 16},   {640, 480, 32},   {800, 600, 16},  {800, 600, 32},
    {1024, 768, 16},  {1024, 768, 32},  {1280, 960, 16}, {1280, 960, 32},
    {1600, 1200, 16}, {1600, 1200, 32}, {0, 0, 0},
};

// The rows of the title-call list in this order. The chosen row's index (0..5) is what
// Display.title_call holds.
const char* const kTitleCallRows[] = {kTitleCallRandom, kTitleCallAll,   kTitleCallWomen,
                                      kTitleCallMen,    kTitleCallKengo, kTitleCallSayaka};

// Picks the suffix of a device's list label from the text after its driver part.
constexpr int kPreferTransformAndLighting = 1;
// device_text is compared as a prefix of a device's text after its driver part, and suffix is
// appended to the driver part. An entry with default_device set makes that device the default; a
// later matching device replaces an earlier one.
struct DeviceSuffix {
  const char* device_text;
  const char* suffix;
  bool default_device;
};
const DeviceSuffix kDeviceSuffixes[] = {
    {"Microsoft Direct3D Hardware Transform and Lighting acceleration capable device",
     "/ Direct3D T&L HAL", kPreferTransformAndLighting != 0},
    {"Microsoft Direct3D Hardware acceleration through Direct3D HAL", "/ Direct3D HAL", true},
    {"Microsoft Direct3D RGB Software Emulation", "/ RGB Software Emulation", false},
    {"Microsoft Direct3D Reference Rasterizer", "/ D3D Refence Rasterizer", false},
};

// A zero count gives null without touching the heap, and callers treat that like a failed
// allocation. The byte count count * size is passed on as int32_t.
void* AllocArray(size_t count, size_t size) {
  if (count == 0) return nullptr;
  return UtilityHeapAlloc(static_cast<int32_t>(count * size));
}

// The current row of a combo box, or CB_ERR (-1) when no row is selected.
int32_t Selection(HWND dialog, int id) {
  return static_cast<int32_t>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

}  // namespace

// Walks the table up to the zero-width row and gives 1 on the first exact match, else 0.
int IsAllowedMode(const D3DX_VIDMODEDESC* mode) {
  for (const AllowedMode* a = kAllowedModes; a->width != 0; ++a)
    if (mode->width == a->width && mode->height == a->height && mode->bpp == a->bits) return 1;
  return 0;
}

// Initializes D3DX, then for each device reads its description and mode list. It marks each mode
// allowed or not and queries caps for the allowed modes only. It ends by rewriting the driver
// texts into list labels.
void BuildDeviceModeTable(DeviceModeTable* t) {
  D3DXInitialize();
  t->device_count = D3DXGetDeviceCount();
  t->descriptions =
      static_cast<D3DX_DEVICEDESC*>(AllocArray(t->device_count, sizeof(D3DX_DEVICEDESC)));
  t->modes = static_cast<DeviceModes*>(AllocArray(t->device_count, sizeof(DeviceModes)));
  // Zero devices, or either array missing, sets the count to 0 so that every later loop over
  // devices is skipped. A block that was allocated stays in the table for FreeDeviceModeTable.
  if (t->descriptions == nullptr || t->modes == nullptr) {
    t->device_count = 0;
    return;
  }
  for (uint32_t i = 0; i < t->device_count; ++i) {
    D3DXGetDeviceDescription(i, &t->descriptions[i]);
    DeviceModes* d = &t->modes[i];
    uint32_t n = D3DXGetMaxNumVideoModes(i, 0);
    d->modes = static_cast<D3DX_VIDMODEDESC*>(AllocArray(n, sizeof(D3DX_VIDMODEDESC)));
    d->caps = static_cast<D3DDEVICEDESC7*>(AllocArray(n, sizeof(D3DDEVICEDESC7)));
    d->hal_caps = static_cast<DDCAPS*>(AllocArray(n, sizeof(DDCAPS)));
    d->hel_caps = static_cast<DDCAPS*>(AllocArray(n, sizeof(DDCAPS)));
    d->allowed = static_cast<int32_t*>(AllocArray(n, sizeof(int32_t)));
    // Any missing per-device array leaves the device with no modes. The blocks that did get
    // allocated stay in the entry and are freed later.
    if (d->modes == nullptr || d->caps == nullptr || d->hal_caps == nullptr ||
        d->hel_caps == nullptr || d->allowed == nullptr)
      n = 0;
    d->count = n;
    for (uint32_t j = 0; j < n; ++j) {
      D3DXGetVideoMode(i, 0, j, &d->modes[j]);
      d->allowed[j] = IsAllowedMode(&d->modes[j]);
      // Modes outside the allowed list keep their caps entries untouched; nothing reads them,
      // since FillModeList and PickAllowedMode skip those rows.
      if (!d->allowed[j]) continue;
      // DirectDraw expects dwSize to be set before it fills a DDCAPS.
      d->hal_caps[j].dwSize = sizeof(DDCAPS);
      d->hel_caps[j].dwSize = sizeof(DDCAPS);
      D3DXGetDeviceCaps(i, &d->modes[j], &d->caps[j], &d->hal_caps[j], &d->hel_caps[j]);
    }
  }
  LabelDevices(t);
}

// Frees every block, per device first, then zeroes the table and uninitializes D3DX. On an already
// zeroed table the loops do nothing, because modes is null and the count is 0.
void FreeDeviceModeTable(DeviceModeTable* t) {
  for (uint32_t i = 0; t->modes != nullptr && i < t->device_count; ++i) {
    DeviceModes* d = &t->modes[i];
    for (void* block : {static_cast<void*>(d->modes), static_cast<void*>(d->caps),
                        static_cast<void*>(d->hal_caps), static_cast<void*>(d->hel_caps),
                        static_cast<void*>(d->allowed)})
      if (block != nullptr) UtilityHeapFree(block);
  }
  if (t->modes != nullptr) UtilityHeapFree(t->modes);
  if (t->descriptions != nullptr) UtilityHeapFree(t->descriptions);
  // With the table zeroed, any later use sees null pointers and a count of 0.
  std::memset(t, 0, sizeof *t);
  D3DXUninitialize();
}

void LabelDevices(DeviceModeTable* t) {
  // Device 0 is the default unless a matching entry with default_device set names another.
  t->default_device = 0;
  for (uint32_t i = 0; i < t->device_count; ++i) {
    char* text = t->descriptions[i].driverDesc;
    char label[256] = {};
    const char* slash = static_cast<const char*>(std::memchr(text, '\\', 256));
    if (slash != nullptr) {
      size_t driver = static_cast<size_t>(slash - text);
      std::memcpy(label, text, driver);
      // The device text starts two bytes after the backslash (it and one separator skipped).
      const char* device = slash + 2 < text + 256 ? slash + 2 : text + 255;
      for (const DeviceSuffix& s : kDeviceSuffixes) {
        size_t n = std::strlen(s.device_text);
        // The bound keeps the comparison inside the text's 256 bytes.
        if (device + n <= text + 256 && std::strncmp(device, s.device_text, n) == 0) {
          // lstrcpynA stops at the label's remaining room and always writes the NUL.
          lstrcpynA(label + driver, s.suffix, static_cast<int>(sizeof label - driver));
          if (s.default_device) t->default_device = i;
          break;
        }
      }
    }
    // The label was zero-initialized, so copying its first 255 bytes leaves the text ending in NUL
    // at byte 255 at the latest.
    std::memset(text, 0, 256);
    std::memcpy(text, label, 255);
  }
}

// Empties the list by deleting row 0 up to 256 times. It then adds one row per allowed mode in
// enumeration order, and those row numbers are the ones PickAllowedMode counts. A device index
// outside the table, such as CB_ERR, leaves the list empty.
void FillModeList(HWND dialog, DeviceModeTable* t, int device) {
  for (int i = 0; i < 256; ++i) SendDlgItemMessageA(dialog, kModeList, CB_DELETESTRING, 0, 0);
  if (device < 0 || static_cast<uint32_t>(device) >= t->device_count) return;
  const DeviceModes* d = &t->modes[device];
  for (uint32_t j = 0; j < d->count; ++j) {
    if (!d->allowed[j]) continue;
    char row[64];
    const D3DX_VIDMODEDESC& m = d->modes[j];
    // The 16-bit row format takes only width and height; every other depth also gets its bit
    // count.
    if (m.bpp == 16)
      std::snprintf(row, sizeof row, kModeRow16, static_cast<int>(m.width),
                    static_cast<int>(m.height));
    else
      std::snprintf(row, sizeof row, kModeRowOther, static_cast<int>(m.width),
                    static_cast<int>(m.height), static_cast<int>(m.bpp));
    SendDlgItemMessageA(dialog, kModeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  }
}

// Turns a list row back into a mode by counting allowed entries in the same order FillModeList
// added them. For example, allowed flags 0,1,0,1,1 and row 1 give j = 3. An invalid device, a
// negative row or a row past the last allowed mode gives 0 x 0 x 0.
void PickAllowedMode(DeviceModeTable* t, int device, int row, uint32_t* width, uint32_t* height,
                     uint32_t* depth) {
  *width = *height = *depth = 0;
  if (device < 0 || static_cast<uint32_t>(device) >= t->device_count || row < 0) return;
  const DeviceModes* d = &t->modes[device];
  int seen = 0;
  for (uint32_t j = 0; j < d->count; ++j) {
    if (!d->allowed[j]) continue;
    // The comparison uses seen before it is incremented, so row 0 is the first allowed mode.
    if (seen++ == row) {
      *width = d->modes[j].width, *height = d->modes[j].height, *depth = d->modes[j].bpp;
      return;
    }
  }
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Zeroing first means a build that fails part-way still leaves a table FreeDeviceModeTable can
    // free.
    std::memset(&g_table, 0, sizeof g_table);
    BuildDeviceModeTable(&g_table);
    for (uint32_t i = 0; i < g_table.device_count; ++i)
      SendDlgItemMessageA(dialog, kDeviceList, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(g_table.descriptions[i].driverDesc));
    // The device list and the mode list are both set up for the same default device, so they start
    // in agreement.
    SendDlgItemMessageA(dialog, kDeviceList, CB_SETCURSEL, g_table.default_device, 0);
    FillModeList(dialog, &g_table, static_cast<int>(g_table.default_device));
    // With fewer than two rows, CB_SETCURSEL clears the selection, and an OK without a chosen row
    // then gives a 0 x 0 mode.
    SendDlgItemMessageA(dialog, kModeList, CB_SETCURSEL, 1, 0);  // the second allowed mode
    for (const char* row : kTitleCallRows)
      SendDlgItemMessageA(dialog, kTitleCallList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    // Row 2 is the default, and Display is set to match, because Display.title_call changes only
    // on CBN_SELENDOK.
    SendDlgItemMessageA(dialog, kTitleCallList, CB_SETCURSEL, 2, 0);
    Display.title_call = 2;
    CheckDlgButton(dialog, kFineButton, BST_CHECKED);
    CheckDlgButton(dialog, kCoarseButton, BST_UNCHECKED);
    // Fine is the default, both in the buttons and in Display.
    Display.quality_fine = 1, Display.quality_coarse = 0;
    g_dialog_full_screen = 0;
    return TRUE;
  }
  // FALSE hands every other message to the default dialog handling.
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam), note = HIWORD(wparam);
  switch (id) {
    case IDOK: {
      // Device and row must be read and turned into a mode before the table is freed, because
      // PickAllowedMode reads the table.
      Display.device = Selection(dialog, kDeviceList);
      int row = Selection(dialog, kModeList);
      uint32_t w, h, d;
      PickAllowedMode(&g_table, Display.device, row, &w, &h, &d);
      Display.width = static_cast<int32_t>(w), Display.height = static_cast<int32_t>(h);
      Display.depth = static_cast<int32_t>(d);
      FreeDeviceModeTable(&g_table);
      EndDialog(dialog, IDOK);
      Display.mode_index = row;
      return TRUE;
    }
    case IDCANCEL:
      // The table is freed here too, so that a cancelled dialog leaves nothing behind.
      FreeDeviceModeTable(&g_table);
      EndDialog(dialog, 0);
      return TRUE;
    case kFullScreenBox:
      // Taken from the box's state on each notification, so the copy always matches the tick mark.
      g_dialog_full_screen = IsDlgButtonChecked(dialog, kFullScreenBox) == BST_CHECKED ? 1 : 0;
      return TRUE;
    case kDeviceList:
      // The mode list is refilled and row 0 chosen only when a selection is confirmed. The old row
      // number may mean another mode for the new device, or none.
      if (note == CBN_SELENDOK) {
        FillModeList(dialog, &g_table, Selection(dialog, kDeviceList));
        SendDlgItemMessageA(dialog, kModeList, CB_SETCURSEL, 0, 0);
      }
      return TRUE;
    case kTitleCallList:
      if (note == CBN_SELENDOK) Display.title_call = Selection(dialog, kTitleCallList);
      return TRUE;
    case kFineButton:
    case kCoarseButton:
      // Either button rereads both states. RunSetupDialog uses 16-bit formats only when coarse
      // alone is set.
      Display.quality_fine = IsDlgButtonChecked(dialog, kFineButton) == BST_CHECKED ? 1 : 0;
      Display.quality_coarse = IsDlgButtonChecked(dialog, kCoarseButton) == BST_CHECKED ? 1 : 0;
      return TRUE;
  }
  return FALSE;
}

int RunSetupDialog(HWND window) {
  HINSTANCE instance = AppInstance;
  // The result is the value passed to EndDialog: IDOK on OK, 0 on Cancel.
  INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(102), window, SetupDialogProc, 0);
  // -1 means the dialog could not be made: that is no OK.
  if (result == 0 || result == -1) return 0;
  // Full screen is taken only after an OK; a cancel leaves Display.full_screen as it was.
  Display.full_screen = g_dialog_full_screen;
  // Fine, or neither button set, selects the 32-bit formats. Fine 0 with coarse 1 is the only case
  // that selects 16-bit.
  if (Display.quality_fine || !Display.quality_coarse) {
    DrawQuality.color_depth = 32, DrawQuality.opaque_format = D3DX_SF_R8G8B8;
    DrawQuality.alpha_format = D3DX_SF_A8R8G8B8;
  } else {
    DrawQuality.color_depth = 16, DrawQuality.opaque_format = D3DX_SF_R5G6B5;
    DrawQuality.alpha_format = D3DX_SF_A4R4G4B4;
  }
  ContextSettings s;
  std::memset(&s, 0, sizeof s);
  const bool full = Display.full_screen != 0;
  s.device_index = Display.device;
  // Windowed mode passes flags 0 and -1 for the focus window and the colour bits. Full screen
  // passes the window as the focus window and the mode's depth.
  s.flags = full ? 1 : 0;
  s.window = static_cast<int32_t>(HandleValue(window));
  s.focus_window = full ? static_cast<int32_t>(HandleValue(window)) : -1;
  s.color_bits = full ? Display.depth : -1;
  s.alpha_bits = -1;
  s.stencil_bits = 0;
  s.back_buffers = 1;
  s.width = Display.width, s.height = Display.height;
  s.refresh_rate = -1;
  s.use_extended = 1;
  // Depth buffers are tried in the order 32, 24, 16, then -1, and the first successful InitEngine
  // returns 1. After each failure, ShutdownEngine runs before the next try.
  for (int32_t depth : {32, 24, 16, -1}) {
    s.depth_bits = depth;
    if (InitEngine(&s) >= 0) return 1;
    ShutdownEngine();
  }
  // No context with any depth buffer: say so and end as a cancel does.
  char text[512];
  // The two message lines are joined by a single CR.
  std::snprintf(text, sizeof text, "%s\r%s", kContextFailedLine1, kContextFailedLine2);
  MessageBoxA(nullptr, text, kErrorCaption, MB_SYSTEMMODAL | MB_ICONWARNING);
  return 0;
}

// Display's mode; 0 until an OK has picked one, and 0 after an OK with no row selected.
uint32_t GetScreenWidth() {
  return static_cast<uint32_t>(Display.width);
}
uint32_t GetScreenHeight() {
  return static_cast<uint32_t>(Display.height);
}
uint32_t GetScreenDepth() {
  return static_cast<uint32_t>(Display.depth);
}
