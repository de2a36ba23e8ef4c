// AVI playback through MCI "AVIVideo": one video at a time in a child window of a parent the
// caller gives. Opening and closing, full-screen plays that wait, a range play that notifies the
// parent (MM_MCINOTIFY) and a wait that pumps the thread's messages until it ends, pause, resume,
// seek, speed, rectangles, repaint and status, and an error text for the common MCI errors.
//
// Every command carries MCI_WAIT unless said otherwise and its result goes through MciErrorText
// with the command's name. While no video is open the play, wait, stop, close, pause, resume,
// seek, rectangle, update and palette operations send nothing (and give 0); SetAviSpeed,
// GetAviLength, SetAviBreakKey, SetAviYieldProc and the getters use the stored device in any
// case. Window thread only.
#pragma once

#include <host/mmsystem.h>
#include <host/win32.h>

#include <cstdint>

struct AviPlayerState {
  MCIDEVICEID device;
  HWND parent;
  int32_t open;
  HWND window;                // the video window, from the device
  const char* error_text;     // of the last failing command
  const char* error_command;  // its name ("MCI_OPEN", ...)
  // A notify play that started and whose end WaitAviEnd has not seen yet; without one,
  // WaitAviEnd returns at once instead of waiting for a message that never comes.
  int32_t notify_pending;
};

extern AviPlayerState AviPlayer;

// Closes an open video first; 1 when file opened (a disabled child of parent, frames as the time
// format, the break key off), 0 with nothing open when MCI_OPEN fails.
int OpenAvi(HWND parent, const char* file);
// OpenAvi, then the video window's class gets the black stock brush and loses the redraw and
// save-bits styles.
int OpenAviBlackBackground(HWND parent, const char* file);
void CloseAvi();

// Full-screen plays in the parent that return when they end: the whole video, a frame range
// [from, to), and the whole video until the virtual key is pressed.
void PlayAvi();
void PlayAviRange(uint32_t from, uint32_t to);
void PlayAviWithBreakKey(int virtual_key);
// The same range play without waiting: the parent receives MM_MCINOTIFY at its end.
void PlayAviRangeNotify(uint32_t from, uint32_t to);
// After PlayAviRangeNotify: dispatches the thread's messages until MM_MCINOTIFY or WM_CLOSE waits
// in the queue (left there; WM_CLOSE is also posted on to the parent) or WM_QUIT is taken.
void WaitAviEnd();

void StopAvi();
void PauseAvi();
void ResumeAvi();
void SeekAvi(uint32_t frame);
// speed: 1000 is normal. 1 when the command failed (its text stored), else 0.
int SetAviSpeed(uint32_t speed);
// Rectangles are left, top, width, height, as MCI takes them.
void SetAviWindowRect(RECT rect);
void SetAviSourceRect(RECT rect);
void UpdateAvi(HDC dc, RECT rect);
uint32_t GetAviPalette();
uint32_t GetAviLength();  // frames
HWND GetAviWindow();
MCIDEVICEID GetAviDevice();
// The result is returned as it is, without an error text.
MCIERROR SetAviBreakKey(HWND window, int virtual_key);
BOOL SetAviYieldProc(YIELDPROC procedure, DWORD data);
// A yield procedure that lets the play go on.
UINT CALLBACK AviYieldProc(MCIDEVICEID device, DWORD data);

// 0 for code 0, the state untouched; otherwise stores the command's name and the code's text
// and gives 1.
int MciErrorText(MCIERROR code, const char* command);
