// The state of one binary model save, shared by the writer's modules: the chunk files, the ids
// given to objects, the objects already written, and the helpers that fill records.
//
// Ids: the file needs a nonzero 32-bit id unique to one object; an address does not fit in 32
// bits, so every save numbers objects from 1 with one counter for all kinds, each object at its
// first reference. An object the file does not hold (a frame outside the model) gets a number
// too and reads back as none.
//
// Main thread only: one save at a time per process (saves of other processes have folders of
// their own).
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/object.h"
#include "engine/modelio/chunk_files.h"

struct Frame;

struct ModelWriterState {
  ChunkFiles files;
  std::unordered_map<const void*, uint32_t> ids;  // object -> id, given at first reference
  uint32_t next_id;                               // the id the next new object gets
  std::unordered_set<const void*> written;        // objects whose records were written
  Frame* top;         // the frame the save starts from: written with parent id 0
  int32_t refused;    // nonzero: the model holds what the format cannot carry
};
extern ModelWriterState ModelWriter;

// Clears the ids and the written objects for a new save starting at top.
void ResetModelWriter(Frame* top);
// The object's id in this save, numbering it at its first reference; 0 for null.
uint32_t WriterObjectId(const void* object);
// True when the object is already written; else marks it written and returns false.
bool IsWrittenElseMark(const void* object);
// Appends bytes to the kind's chunk file.
void WriteChunkBytes(TempChunkFile kind, const void* bytes, uint32_t count);
// The set header that opens a set chunk: the set's name and id in the form of the kind's tag,
// and the entry count.
void WriteSetHeader(TempChunkFile kind, const EngineObject* set, uint32_t count);

// A whole-frame end time the key walks can count to: finite and at most 16,777,216 (past it a
// float no longer holds every whole time). Anything else refuses the save.
bool IsWritableEndTime(float end_time);

// ---- Record filling: fields at byte offsets of a zero-filled record ----------------------------

template <typename T>
inline void PutField(uint8_t* record, int32_t offset, const T& value) {
  std::memcpy(record + offset, &value, sizeof value);
}

// Copies text into a field of width bytes: up to width bytes of it, zero-terminated when it is
// shorter (a text of width bytes or more fills the field without a terminator, as the format
// allows for names).
void PutText(uint8_t* field, uint32_t width, const char* text);
// The same for a field that must stay terminated: at most width - 1 bytes.
void PutTerminatedText(uint8_t* field, uint32_t width, const char* text);
// The part of a path after its last folder separator (a texture's image file as files name it).
const char* PathFileName(const char* path);
// The object's name up to its first "@" into a terminated field; fallback (may be null) when
// the name is empty.
void PutNameBeforeAt(uint8_t* field, uint32_t width, const char* name, const char* fallback);
