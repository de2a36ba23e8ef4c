#include "game/save_slots.h"

#include <host/win32.h>

#include <cstdio>
#include <cstring>

#include "game/install_list.h"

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

void WriteRecord(int slot, SaveSlotRecord* record, DWORD disposition) {
  char path[64];
  if (!SaveFilePath(slot, path)) return;
  StampSaveRecord(record);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  DWORD written = 0;
  WriteFile(file, record, sizeof *record, &written, nullptr);
  CloseHandle(file);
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

void WriteSaveExtra(SaveSlotRecord* record) { WriteRecord(-1, record, OPEN_ALWAYS); }

void WriteSaveSlot(int slot, SaveSlotRecord* record) {
  if (slot >= 0) WriteRecord(slot, record, OPEN_ALWAYS);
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
    WriteRecord(slot, &blank, CREATE_NEW);  // refused where a file exists
  }
}
