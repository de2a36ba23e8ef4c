// Save slots: 16 save files and one extra file, each one 1024-byte record stamped with the
// month, day, hour and minute it was written. They lie in "X:\VORTELIS\RU_VODA\" on the
// installer's target drive (C: while none is known); the installer makes them blank.
#pragma once

#include <cstdint>

struct SaveSlotRecord {
  int32_t month;  // 1..12
  int32_t day;
  int32_t hour;   // 0..23
  int32_t minute;
  uint8_t data[1008];  // the caller's; zero in blank records
};
static_assert(sizeof(SaveSlotRecord) == 1024);

enum : int { kSaveSlotCount = 16 };

extern char SaveExtraPath[64];
extern char SaveSlotPaths[kSaveSlotCount][64];

// Stamp the record and write it whole: into a new file beside the slot ("<slot>.new"), renamed
// over the slot only once it is complete, so a failed write keeps the earlier save. A file that
// cannot be opened (no folder) is not written; a write that fails shows the failed-copy box,
// whose Yes tries again. A slot outside 0..15 writes nothing.
void WriteSaveExtra(SaveSlotRecord* record);
void WriteSaveSlot(int slot, SaveSlotRecord* record);
// Reads the file into the caller's 1024 bytes (never more); 1 when a whole record came, 0 when
// the file is missing, shorter or unreadable, or the slot lies outside 0..15.
int ReadSaveExtra(void* buffer);
int ReadSaveSlot(int slot, void* buffer);
// The current local month, day, hour and minute into the record.
void StampSaveRecord(SaveSlotRecord* record);
// "MM/DD hh:mm" (out: 12 bytes), each field clamped to 0..99.
void SaveStampText(char* out, const SaveSlotRecord* record);

// Writes a stamped blank record to the extra file and to each slot where no file exists yet: a
// save already there is never replaced. Written as the saves are, so a failed write leaves no
// empty slot behind (one that would read as missing and never be made blank).
void WriteBlankSaves();
// The path of slot (0..15, or -1 for the extra file) on the current drive; false otherwise.
bool SaveFilePath(int slot, char out[64]);
