/*
 * Drives one MCI AVIVideo device through the single global AviPlayer state. OpenAvi opens the file
 * as a child window of the parent and stores the device, its window and the open flag. Every later
 * command goes to that stored device through Send, and each checked result passes through
 * MciErrorText, which records the failing command's name and text in the state. Play is the one
 * path for the play operations: a notify play sets notify_pending, which WaitAviEnd needs before
 * it pumps messages, and StopAvi and CloseAvi clear it.
 */
#include "engine/platform/avi_player.h"

#include <host/gdi.h>

#include "engine/platform/texts_sjis.h"

AviPlayerState AviPlayer;

namespace {

struct MciErrorRow {
  MCIERROR code;
  const char* text;
};

// Searched by code in MciErrorText; a code that is not listed keeps the unknown-error text.
const MciErrorRow kMciErrors[] = {
    {MCIERR_CANNOT_LOAD_DRIVER, "Cannot Load Driver."},
    {MCIERR_DEVICE_OPEN, "Device Open."},
    {MCIERR_DUPLICATE_ALIAS, "Duplicate Alias."},
    {MCIERR_EXTENSION_NOT_FOUND, "Extension Not Found."},
    {MCIERR_FILENAME_REQUIRED, "Filename Required."},
    {MCIERR_MISSING_PARAMETER, "Missing Parameter."},
    {MCIERR_MUST_USE_SHAREABLE, "Must Use Shareable."},
    {MCIERR_NO_ELEMENT_ALLOWED, "No Element Allowed"},
};

// Every command but MCI_OPEN goes through here to the device OpenAvi stored, with the parameter
// struct passed by its address.
template <typename Parameters>
MCIERROR Send(UINT command, DWORD flags, Parameters* parameters) {
  return mciSendCommandA(AviPlayer.device, command, flags,
                         reinterpret_cast<DWORD_PTR>(parameters));
}

// A command that takes no parameters of its own.
void SendPlain(UINT command, const char* name) {
  MCI_GENERIC_PARMS generic{};
  MciErrorText(Send(command, MCI_WAIT, &generic), name);
}

// A full-screen play of the open video; MCI_FROM and MCI_TO when ranged.
void Play(DWORD flags, uint32_t from, uint32_t to) {
  if (!AviPlayer.open) return;
  // Cleared before the send, so a failed play never leaves an earlier notify marked pending; it is
  // set again only when MCI accepted a play that asked for MCI_NOTIFY.
  AviPlayer.notify_pending = 0;
  MCI_PLAY_PARMS play{};
  // The window that receives MM_MCINOTIFY when the flags carry MCI_NOTIFY.
  play.dwCallback = HandleValue(AviPlayer.parent);
  play.dwFrom = from;
  play.dwTo = to;
  MCIERROR r = Send(MCI_PLAY, flags | MCI_MCIAVI_PLAY_FULLSCREEN, &play);
  if (r == 0 && (flags & MCI_NOTIFY)) AviPlayer.notify_pending = 1;
  MciErrorText(r, "MCI_PLAY");
}

// Sends a command that takes a rectangle.
void SendRect(UINT command, DWORD flags, const RECT& rect, const char* name) {
  MCI_DGV_PUT_PARMS put{};
  put.rc = rect;
  MciErrorText(Send(command, flags | MCI_DGV_RECT | MCI_WAIT, &put), name);
}

// An MCI_STATUS item of the stored device; 0 when the command fails.
DWORD_PTR StatusItem(DWORD item) {
  MCI_STATUS_PARMS status{};
  status.dwItem = item;
  // MciErrorText gives 1 on failure, so a failed status reads as 0, which the palette and length
  // getters then return.
  if (MciErrorText(Send(MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, &status), "MCI_STATUS")) return 0;
  return status.dwReturn;
}

}  // namespace

// Each failure overwrites the previous one and a success changes nothing, so the stored text
// describes the most recent failure, not the most recent command.
int MciErrorText(MCIERROR code, const char* command) {
  if (code == 0) return 0;
  AviPlayer.error_command = command;
  AviPlayer.error_text = kMciUnknownErrorText;
  for (const MciErrorRow& row : kMciErrors)
    if (row.code == code) AviPlayer.error_text = row.text;
  return 1;
}

int OpenAvi(HWND parent, const char* file) {
  // Only one video is open at a time: reopening closes the current one first.
  if (AviPlayer.open) CloseAvi();
  AviPlayer.parent = parent;
  MCI_DGV_OPEN_PARMSA open{};
  open.lpstrDeviceType = "AVIVideo";
  open.lpstrElementName = file;
  open.dwStyle = WS_CHILD | WS_DISABLED;
  open.hWndParent = parent;
  MCIERROR r = mciSendCommandA(0, MCI_OPEN,
                               MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_DGV_OPEN_WS |
                                   MCI_DGV_OPEN_PARENT | MCI_DGV_OPEN_32BIT | MCI_WAIT,
                               reinterpret_cast<DWORD_PTR>(&open));
  // On failure open stays 0, either from the close or from before, so the guarded operations send
  // nothing; device and window keep their old values.
  if (MciErrorText(r, "MCI_OPEN")) return 0;
  AviPlayer.device = open.wDeviceID;
  MCI_BREAK_PARMS no_key{};
  // The break and time-format results are recorded but do not stop the open. Frames as the time
  // format make the play, seek and length values frame numbers.
  MciErrorText(Send(MCI_BREAK, MCI_BREAK_OFF | MCI_WAIT, &no_key), "MCI_BREAK");
  MCI_DGV_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_FRAMES;
  MciErrorText(Send(MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, &set), "MCI_SET");
  AviPlayer.window = HandleFromValue<HWND>(StatusItem(MCI_DGV_STATUS_HWND));
  AviPlayer.open = 1;
  AviPlayer.notify_pending = 0;
  return 1;
}

int OpenAviBlackBackground(HWND parent, const char* file) {
  if (!OpenAvi(parent, file)) return 0;
  SetClassLongA(AviPlayer.window, GCL_HBRBACKGROUND,
                static_cast<LONG>(HandleValue(GetStockObject(BLACK_BRUSH))));
  DWORD style = GetClassLongA(AviPlayer.window, GCL_STYLE);
  // Without the vertical and horizontal redraw styles a resize no longer repaints the whole
  // window, and without save-bits no screen bitmap is kept for it.
  style &= ~static_cast<DWORD>(CS_VREDRAW | CS_HREDRAW | CS_SAVEBITS);
  SetClassLongA(AviPlayer.window, GCL_STYLE, static_cast<LONG>(style));
  return 1;
}

void CloseAvi() {
  if (!AviPlayer.open) return;
  MoveWindow(AviPlayer.window, -100, -100, 40, 40, FALSE);
  SendPlain(MCI_CLOSE, "MCI_CLOSE");
  AviPlayer.open = 0;
  AviPlayer.window = nullptr;
  AviPlayer.notify_pending = 0;
}

void PlayAvi() { Play(MCI_WAIT, 0, 0); }

// Frame numbers, by the time format OpenAvi set.
void PlayAviRange(uint32_t from, uint32_t to) { Play(MCI_FROM | MCI_TO | MCI_WAIT, from, to); }

void PlayAviRangeNotify(uint32_t from, uint32_t to) {
  Play(MCI_FROM | MCI_TO | MCI_NOTIFY, from, to);
}

void PlayAviWithBreakKey(int virtual_key) {
  if (!AviPlayer.open) return;
  MCI_BREAK_PARMS key{};
  key.nVirtKey = virtual_key;
  key.hwndBreak = AviPlayer.parent;
  // The parent becomes the break window for the key, and the following waiting play returns at the
  // end or when the key is pressed.
  MciErrorText(Send(MCI_BREAK, MCI_BREAK_KEY, &key), "MCI_BREAK");
  Play(MCI_WAIT, 0, 0);
}

void WaitAviEnd() {
  if (!AviPlayer.open || !AviPlayer.notify_pending) return;
  for (;;) {
    // A notify play keeps its video window due for painting until its end, so the queue is
    // never empty for long: each WM_PAINT shows the next frame.
    MSG message;
    // Peeking only looks at the next message, so MM_MCINOTIFY and WM_CLOSE stay queued; any other
    // message is taken and dispatched below. An empty queue loops straight back.
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) continue;
    if (message.message == MM_MCINOTIFY) {
      StopAvi();
      return;  // the notification stays for the caller's own loop
    }
    if (message.message == WM_CLOSE) {
      StopAvi();
      PostMessageA(AviPlayer.parent, WM_CLOSE, 0, 0);
      return;
    }
    // GetMessageA gives 0 on WM_QUIT; the loop then ends with the play running and notify_pending
    // still set.
    if (!GetMessageA(&message, nullptr, 0, 0)) return;  // WM_QUIT
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void StopAvi() {
  if (!AviPlayer.open) return;
  AviPlayer.notify_pending = 0;
  SendPlain(MCI_STOP, "MCI_STOP");
}

void PauseAvi() {
  if (!AviPlayer.open) return;
  SendPlain(MCI_PAUSE, "MCI_PAUSE");
}

void ResumeAvi() {
  if (!AviPlayer.open) return;
  SendPlain(MCI_RESUME, "MCI_RESUME");
}

void SeekAvi(uint32_t frame) {
  if (!AviPlayer.open) return;
  MCI_SEEK_PARMS seek{};
  seek.dwTo = frame;
  MciErrorText(Send(MCI_SEEK, MCI_TO | MCI_WAIT, &seek), "MCI_SEEK");
}

int SetAviSpeed(uint32_t speed) {
  MCI_DGV_SET_PARMS set{};
  set.dwSpeed = speed;
  return MciErrorText(Send(MCI_SET, MCI_DGV_SET_SPEED | MCI_WAIT, &set), "MCI_STEP");
}

void SetAviWindowRect(RECT rect) {
  if (!AviPlayer.open) return;
  MCI_DGV_PUT_PARMS put{};
  put.rc = rect;
  // The client rectangle is set first and its result is dropped; only the window rectangle's
  // result reaches MciErrorText.
  Send(MCI_PUT, MCI_DGV_RECT | MCI_DGV_PUT_CLIENT | MCI_WAIT, &put);  // its result is not kept
  SendRect(MCI_PUT, MCI_DGV_PUT_WINDOW, rect, "MCI_PUT");
}

void SetAviSourceRect(RECT rect) {
  if (!AviPlayer.open) return;
  SendRect(MCI_PUT, MCI_DGV_PUT_SOURCE, rect, "MCI_PUT");
}

void UpdateAvi(HDC dc, RECT rect) {
  if (!AviPlayer.open) return;
  MCI_DGV_UPDATE_PARMS update{};
  update.rc = rect;
  update.hDC = dc;
  MciErrorText(Send(MCI_UPDATE, MCI_DGV_RECT | MCI_DGV_UPDATE_HDC | MCI_WAIT, &update),
               "MCI_UPDATE");
}

uint32_t GetAviPalette() {
  if (!AviPlayer.open) return 0;
  // The palette handle from the status is returned cut to 32 bits.
  return static_cast<uint32_t>(StatusItem(MCI_DGV_STATUS_HPAL));
}

uint32_t GetAviLength() { return static_cast<uint32_t>(StatusItem(MCI_STATUS_LENGTH)); }

HWND GetAviWindow() { return AviPlayer.window; }

MCIDEVICEID GetAviDevice() { return AviPlayer.device; }

MCIERROR SetAviBreakKey(HWND window, int virtual_key) {
  MCI_BREAK_PARMS key{};
  key.nVirtKey = virtual_key;
  key.hwndBreak = window;
  return Send(MCI_BREAK, MCI_BREAK_KEY | MCI_BREAK_HWND | MCI_WAIT, &key);
}

BOOL SetAviYieldProc(YIELDPROC procedure, DWORD data) {
  return mciSetYieldProc(AviPlayer.device, procedure, data);
}

UINT CALLBACK AviYieldProc(MCIDEVICEID, DWORD) { return 0; }
