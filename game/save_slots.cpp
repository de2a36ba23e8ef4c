#include "game/save_slots.h"

#include <host/win32.h>

#include <cstdio>
#include <cstring>

#include "game/install_list.h"
#include "game/installer.h"

char SaveExtraPath[64] = "C:\\VORTELIS\\RU_VODA\\zSaveEX.flx";
char SaveSlotPaths[kSaveSlotCount][64] = {
    "C:\\VORTELIS\\RU_VODA\\zSave00.flx", "C:\\VORTELIS\\RU_VODA\\zSave01.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave02.flx", "C:\\VORTELIS\\RU_VODA\\zSave03.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave04.flx", "C:\\VORTELIS\\RU_VODA\\zSave05.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave06.flx", "C:\\VORTELIS\\RU_VODA\\zSave07.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave08.flx", "C:\\VORTELIS\\RU_VODA\\zSave09.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave10.flx", "C:\\VORTELIS\\RU_VODA\\zSave11.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave12.flx", "C:\\VORTELIS\\RU_VODA\\zSave13.flx",
    "C:\\VORTELIS\\RU_VODA\\zSave14.flx", "C:\\VORTELIS\\RU_VODA\\zSave15.flx",
};

namespace {

enum WriteOutcome { kWritten, kNotOpened, kKept, kWriteFailed };

// One attempt: the record goes whole into a new file beside the slot, which is then renamed over
// the slot, so that the slot holds either its earlier save or the whole new record, never a
// part (a full disk, a failing write). Without replace a file already there stays as it is.
WriteOutcome WriteRecordOnce(const char* path, const SaveSlotRecord* record, bool replace) {
  char fresh[MAX_PATH];
  std::snprintf(fresh, sizeof fresh, "%s.new", path);
  HANDLE file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return kNotOpened;
  DWORD written = 0;
  const bool whole = WriteFile(file, record, sizeof *record, &written, nullptr) &&
                     written == sizeof *record;
  const bool closed = CloseHandle(file) != 0;
  if (!whole || !closed) {
    DeleteFileA(fresh);
    return kWriteFailed;
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0u);
  if (MoveFileExA(fresh, path, flags)) return kWritten;
  const DWORD error = GetLastError();
  DeleteFileA(fresh);
  return !replace && error == ERROR_ALREADY_EXISTS ? kKept : kWriteFailed;
}

// Stamps and writes the record. A file that cannot be opened (its folder missing) is not
// written and not reported; a write that fails is reported with the failed-copy box, tried again
// while the player asks for it, and otherwise leaves the earlier save as it was.
void WriteRecord(int slot, SaveSlotRecord* record, bool replace) {
  char path[64];
  if (!SaveFilePath(slot, path)) return;
  StampSaveRecord(record);
  while (WriteRecordOnce(path, record, replace) == kWriteFailed) {
    if (!AskToRetryCopy()) return;
  }
}

int ReadRecord(int slot, void* buffer) {
  char path[64];
  if (!SaveFilePath(slot, path)) return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  DWORD got = 0;
  BOOL ok = ReadFile(file, buffer, sizeof(SaveSlotRecord), &got, nullptr);
  CloseHandle(file);
  return ok && got == sizeof(SaveSlotRecord) ? 1 : 0;
}

int Clamp(int32_t value) { return value < 0 ? 0 : value > 99 ? 99 : value; }

}  // namespace

bool SaveFilePath(int slot, char out[64]) {
  if (slot < -1 || slot >= kSaveSlotCount) return false;
  std::memcpy(out, slot < 0 ? SaveExtraPath : SaveSlotPaths[slot], 64);
  OnTargetDrive(out);
  return true;
}

void WriteSaveExtra(SaveSlotRecord* record) { WriteRecord(-1, record, true); }

void WriteSaveSlot(int slot, SaveSlotRecord* record) {
  if (slot >= 0) WriteRecord(slot, record, true);
}

int ReadSaveExtra(void* buffer) { return ReadRecord(-1, buffer); }

int ReadSaveSlot(int slot, void* buffer) { return slot >= 0 ? ReadRecord(slot, buffer) : 0; }

void StampSaveRecord(SaveSlotRecord* record) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  record->month = now.wMonth;
  record->day = now.wDay;
  record->hour = now.wHour;
  record->minute = now.wMinute;
}

void SaveStampText(char* out, const SaveSlotRecord* record) {
  std::snprintf(out, 12, "%02d/%02d %02d:%02d", Clamp(record->month), Clamp(record->day),
                Clamp(record->hour), Clamp(record->minute));
}

void WriteBlankSaves() {
  for (int slot = -1; slot < kSaveSlotCount; ++slot) {
    SaveSlotRecord blank = {};
    WriteRecord(slot, &blank, false);  // a file already there is kept
  }
}
