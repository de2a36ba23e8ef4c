/*
 * Holds the one state of a model save and the helpers its writers share. ResetModelWriter must run
 * before each save: it empties the id map and the written set and restarts numbering at 1, so 0
 * stays free for null. All chunk bytes pass through WriteChunkBytes, and the text helpers copy
 * names into zero-filled fixed-width fields.
 */
#include "engine/modelio/writer_state.h"

#include <cmath>

#include "engine/modelio/binary_model_format.h"

ModelWriterState ModelWriter;

void ResetModelWriter(Frame* top) {
  ModelWriter.ids.clear();
  ModelWriter.written.clear();
  ModelWriter.next_id = 1;
  ModelWriter.top = top;
  ModelWriter.refused = 0;
}

uint32_t WriterObjectId(const void* object) {
  if (!object) return 0;
  // try_emplace stores next_id only for an object not yet in the map, so the first three distinct
  // objects get 1, 2 and 3, and asking again for the first still returns 1.
  const auto [at, added] = ModelWriter.ids.try_emplace(object, ModelWriter.next_id);
  if (added) ++ModelWriter.next_id;
  return at->second;
}

bool IsWrittenElseMark(const void* object) {
  return !ModelWriter.written.insert(object).second;
}

void WriteChunkBytes(TempChunkFile kind, const void* bytes, uint32_t count) {
  AppendChunkBytes(&ModelWriter.files, kind, bytes, count);
}

void WriteSetHeader(TempChunkFile kind, const EngineObject* set, uint32_t count) {
  uint8_t header[kSetHeaderSize] = {};
  const SetHeaderForm form = SetHeaderFormOf(kTempChunkFiles[kind].tag);
  PutTerminatedText(header + form.name_offset, kSetNameSize, set->name);
  PutField(header, static_cast<int32_t>(form.id_offset), WriterObjectId(set));
  PutField(header, static_cast<int32_t>(kSetHeaderCountOffset), count);
  WriteChunkBytes(kind, header, sizeof header);
}

bool IsWritableEndTime(float end_time) {
  return std::isfinite(end_time) && end_time <= 16777216.0f;
}

void PutText(uint8_t* field, uint32_t width, const char* text) {
  if (!text) return;
  const size_t length = strnlen(text, width);
  std::memcpy(field, text, length);
}

void PutTerminatedText(uint8_t* field, uint32_t width, const char* text) {
  if (!text || width == 0) return;
  const size_t length = strnlen(text, width - 1);
  std::memcpy(field, text, length);
  field[length] = 0;
}

void PutNameBeforeAt(uint8_t* field, uint32_t width, const char* name, const char* fallback) {
  const char* text = name && name[0] ? name : fallback;
  if (!text || width == 0) return;
  const char* at = std::strchr(text, '@');
  // Text from the first '@' on is dropped, so a name such as body@2 is written as body.
  size_t length = at ? static_cast<size_t>(at - text) : std::strlen(text);
  if (length > width - 1) length = width - 1;
  std::memcpy(field, text, length);
  field[length] = 0;
}

const char* PathFileName(const char* path) {
  const char* name = path;
  // The last '\', '/' or ':' decides, so C:\tex/wood.png gives wood.png, and a path with none of
  // them comes back whole.
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return name;
}
