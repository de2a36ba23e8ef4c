// Windows multimedia: timers, joystick, RIFF files (mmio) and MCI.
#pragma once

#include <host/win32.h>

// ---- Timers -----------------------------------------------------------------------------------

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

struct TIMECAPS {
  UINT wPeriodMin;  // ms
  UINT wPeriodMax;  // ms
};
typedef TIMECAPS* LPTIMECAPS;
static_assert(sizeof(TIMECAPS) == 8);

// The host's one clock in milliseconds, as GetTickCount (headless: the virtual clock).
DWORD WINAPI timeGetTime();
// TIMERR_NOCANDO unless size is sizeof(TIMECAPS).
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size);
// TIMERR_NOCANDO for a period outside wPeriodMin .. wPeriodMax.
MMRESULT WINAPI timeBeginPeriod(UINT period);


// ---- Joystick ---------------------------------------------------------------------------------

typedef UINT MMRESULT;

#define JOYERR_NOERROR 0
#define JOYERR_PARMS 165      // no such slot, or a bad record
#define JOYERR_UNPLUGGED 167  // the slot holds no device
#define JOYSTICKID1 0
#define JOYSTICKID2 1

#define JOY_RETURNX 0x00000001
#define JOY_RETURNY 0x00000002
#define JOY_RETURNZ 0x00000004
#define JOY_RETURNR 0x00000008
#define JOY_RETURNU 0x00000010
#define JOY_RETURNV 0x00000020
#define JOY_RETURNPOV 0x00000040
#define JOY_RETURNBUTTONS 0x00000080
#define JOY_USEDEADZONE 0x00000800
#define JOY_RETURNALL 0x000000FF

#define JOYCAPS_HASZ 0x0001
#define JOYCAPS_HASR 0x0002

struct JOYCAPSA {
  WORD wMid;
  WORD wPid;
  CHAR szPname[32];
  UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;  // axis ranges: 0 .. 65535
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
  UINT wCaps;  // JOYCAPS_*
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  CHAR szRegKey[32];
  CHAR szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSA) == 404);
typedef JOYCAPSA* LPJOYCAPSA;

struct JOYINFOEX {
  DWORD dwSize;   // 52
  DWORD dwFlags;  // JOY_RETURN*
  DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;  // 0 .. 65535
  DWORD dwButtons;       // bit n = button n + 1 down
  DWORD dwButtonNumber;  // how many buttons are down
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);
typedef JOYINFOEX* LPJOYINFOEX;

// The number of joystick slots the driver supports (16), not the number of sticks plugged in.
UINT WINAPI joyGetNumDevs();
// JOYERR_UNPLUGGED for a slot without a device, JOYERR_PARMS for a bad slot or size.
MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT caps_bytes);
// Failure injection name: "joyGetPosEx".
MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info);

// ---- RIFF files (mmio) ------------------------------------------------------------------------

// Buffered or unbuffered reading of RIFF files. Chunk offsets are checked in 64 bits: a chunk
// that runs past its parent or the end of the file is not found. Failure injection names:
// "mmioOpenA", "mmioRead".

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END for mmioSeek

typedef UINT MMRESULT;
typedef DWORD FOURCC;
typedef char* HPSTR;
KOVA_DECLARE_HANDLE(HMMIO);

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#ifndef MMSYSERR_INVALHANDLE
#define MMSYSERR_INVALHANDLE 5
#endif
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11
#endif

#define mmioFOURCC(c0, c1, c2, c3)                      \
  (static_cast<FOURCC>(static_cast<BYTE>(c0)) |         \
   (static_cast<FOURCC>(static_cast<BYTE>(c1)) << 8) |  \
   (static_cast<FOURCC>(static_cast<BYTE>(c2)) << 16) | \
   (static_cast<FOURCC>(static_cast<BYTE>(c3)) << 24))
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

// mmioOpenA modes and flags.
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_ALLOCBUF 0x00010000
// mmioDescend search flags.
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
// mmioStringToFOURCCA flag.
#define MMIO_TOUPPER 0x0010
// The buffer mmio allocates for MMIO_ALLOCBUF unless mmioSetBuffer says otherwise.
#define MMIO_DEFAULTBUFFER 8192

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)

// Open parameters; only wErrorRet is used (the reason of a failed open). Pass null otherwise.
struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;
  void* pIOProc;
  UINT wErrorRet;
  HANDLE htask;
  LONG cchBuffer;
  HPSTR pchBuffer;
  HPSTR pchNext;
  HPSTR pchEndRead;
  HPSTR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};
typedef MMIOINFO* LPMMIOINFO;

// A chunk: id, size of its data, form type (RIFF and LIST only) and the file offset of its data
// (for RIFF and LIST the form type is the first 4 bytes of the data).
struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;
  FOURCC fccType;
  DWORD dwDataOffset;
  DWORD dwFlags;
};
static_assert(sizeof(MMCKINFO) == 20);
typedef MMCKINFO* LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

#define WAVE_FORMAT_PCM 1

// The format block of a WAVE file's "fmt " chunk: 18 bytes, no padding.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

// Null when the file cannot be opened (info->wErrorRet says why when info is given).
HMMIO WINAPI mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags);
MMRESULT WINAPI mmioClose(HMMIO file, UINT flags);
// Bytes read (fewer at the end of the file), or -1 on an error.
LONG WINAPI mmioRead(HMMIO file, HPSTR buffer, LONG bytes);
// The new offset from the start of the file, or -1.
LONG WINAPI mmioSeek(HMMIO file, LONG offset, int origin);
// buffer must be null (mmio allocates); size 0 reads unbuffered.
MMRESULT WINAPI mmioSetBuffer(HMMIO file, LPSTR buffer, LONG size, UINT flags);
// Finds the next chunk from the current position (within parent when given) and leaves the
// file at its data (after the form type for RIFF and LIST).
MMRESULT WINAPI mmioDescend(HMMIO file, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags);
// Leaves the file after the chunk and its pad byte when its size is odd.
MMRESULT WINAPI mmioAscend(HMMIO file, LPMMCKINFO chunk, UINT flags);
// Up to four characters, padded with blanks.
FOURCC WINAPI mmioStringToFOURCCA(LPCSTR text, UINT flags);

// ---- MCI ("AVIVideo") -------------------------------------------------------------------------

// The "AVIVideo" device over the host's video decoder: one video window (a child of the parent
// given at open), frames shown at present, the sound through the DirectSound mixer.
// Failure injection name: "mciSendCommandA".

typedef DWORD MCIERROR;
typedef UINT MCIDEVICEID;
// Called once a frame while a waiting command runs; nonzero ends the command.
typedef UINT(CALLBACK* YIELDPROC)(MCIDEVICEID device, DWORD data);

// Commands.
#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_SEEK 0x0807
#define MCI_STOP 0x0808
#define MCI_PAUSE 0x0809
#define MCI_SET 0x080D
#define MCI_STEP 0x080E
#define MCI_BREAK 0x0811
#define MCI_STATUS 0x0814
#define MCI_PUT 0x0842
#define MCI_UPDATE 0x0854
#define MCI_RESUME 0x0855

// Flags common to every command.
#define MCI_NOTIFY 0x00000001
#define MCI_WAIT 0x00000002
#define MCI_FROM 0x00000004
#define MCI_TO 0x00000008

#define MCI_OPEN_SHAREABLE 0x00000100
#define MCI_OPEN_ELEMENT 0x00000200
#define MCI_OPEN_ALIAS 0x00000400
#define MCI_OPEN_TYPE 0x00002000
#define MCI_DGV_OPEN_WS 0x00010000
#define MCI_DGV_OPEN_PARENT 0x00020000
#define MCI_DGV_OPEN_32BIT 0x00100000

#define MCI_BREAK_KEY 0x00000100
#define MCI_BREAK_HWND 0x00000200
#define MCI_BREAK_OFF 0x00000400

#define MCI_SET_TIME_FORMAT 0x00000400
#define MCI_FORMAT_MILLISECONDS 0
#define MCI_FORMAT_FRAMES 3
#define MCI_DGV_SET_SPEED 0x00020000

#define MCI_STATUS_ITEM 0x00000100
#define MCI_STATUS_LENGTH 0x00000001
#define MCI_STATUS_POSITION 0x00000002
#define MCI_STATUS_MODE 0x00000004
#define MCI_STATUS_TIME_FORMAT 0x00000006
#define MCI_DGV_STATUS_HWND 0x00004001
#define MCI_DGV_STATUS_HPAL 0x00004002
#define MCI_DGV_STATUS_SPEED 0x00004003

// MCI_STATUS_MODE values.
#define MCI_STRING_OFFSET 512
#define MCI_MODE_NOT_READY (MCI_STRING_OFFSET + 12)
#define MCI_MODE_STOP (MCI_STRING_OFFSET + 13)
#define MCI_MODE_PLAY (MCI_STRING_OFFSET + 14)
#define MCI_MODE_SEEK (MCI_STRING_OFFSET + 16)
#define MCI_MODE_PAUSE (MCI_STRING_OFFSET + 17)

#define MCI_MCIAVI_PLAY_WINDOW 0x01000000
#define MCI_MCIAVI_PLAY_FULLSCREEN 0x02000000

#define MCI_DGV_RECT 0x00010000
#define MCI_DGV_PUT_SOURCE 0x00020000
#define MCI_DGV_PUT_DESTINATION 0x00040000
#define MCI_DGV_PUT_WINDOW 0x00200000
#define MCI_DGV_PUT_CLIENT 0x00400000
#define MCI_DGV_UPDATE_HDC 0x00020000

// MM_MCINOTIFY: wParam is one of these, lParam the device id.
#define MM_MCINOTIFY 0x03B9
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_DEVICE_OPEN (MCIERR_BASE + 9)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_INTERNAL (MCIERR_BASE + 21)
#define MCIERR_EXTENSION_NOT_FOUND (MCIERR_BASE + 25)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_FLAGS_NOT_COMPATIBLE (MCIERR_BASE + 28)
#define MCIERR_DUPLICATE_ALIAS (MCIERR_BASE + 33)
#define MCIERR_BAD_CONSTANT (MCIERR_BASE + 34)
#define MCIERR_MUST_USE_SHAREABLE (MCIERR_BASE + 35)
#define MCIERR_BAD_TIME_FORMAT (MCIERR_BASE + 37)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCIERR_NO_ELEMENT_ALLOWED (MCIERR_BASE + 45)
#define MCIERR_FILENAME_REQUIRED (MCIERR_BASE + 48)

// Parameter blocks. dwCallback is the window that receives MM_MCINOTIFY.
struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};
struct MCI_DGV_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;  // out
  LPCSTR lpstrDeviceType;
  LPCSTR lpstrElementName;
  LPCSTR lpstrAlias;
  DWORD dwStyle;    // MCI_DGV_OPEN_WS
  HWND hWndParent;  // MCI_DGV_OPEN_PARENT
};
struct MCI_BREAK_PARMS {
  DWORD_PTR dwCallback;
  int nVirtKey;
  HWND hwndBreak;
};
struct MCI_SET_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTimeFormat;
  DWORD dwAudio;
};
struct MCI_DGV_SET_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTimeFormat;
  DWORD dwAudio;
  DWORD dwFileFormat;
  DWORD dwSpeed;  // 1000 = normal
};
struct MCI_STATUS_PARMS {
  DWORD_PTR dwCallback;
  DWORD_PTR dwReturn;  // out
  DWORD dwItem;
  DWORD dwTrack;
};
struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;  // exclusive end, in the time format
};
struct MCI_SEEK_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTo;
};
struct MCI_DGV_PUT_PARMS {
  DWORD_PTR dwCallback;
  RECT rc;  // left, top, width, height
};
struct MCI_DGV_UPDATE_PARMS {
  DWORD_PTR dwCallback;
  RECT rc;
  HDC hDC;
};

MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT command, DWORD_PTR flags,
                                DWORD_PTR parameters);
BOOL WINAPI mciSetYieldProc(MCIDEVICEID device, YIELDPROC proc, DWORD data);
