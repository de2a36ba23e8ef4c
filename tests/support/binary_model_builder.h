// Writes a ModelDescription as a binary model file of any version, in the writer's chunk order,
// and marks where its chunks, records and counts lie, so that tests can cut or damage it at
// exactly those places. Letters "F" to "I" write the old layouts and the chunks the old reader
// knows; "J" writes an "M" body behind a "J" header; "N" packs the "M" image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/model_description.h"

struct ModelFileMark {
  enum Kind { kChunk, kRecord, kCount };
  uint32_t offset;  // in the unpacked image (for "N": before packing)
  uint32_t tag;     // of the chunk it lies in
  Kind kind;        // a chunk head, a record or entry start, or a count word
};

struct BuiltModelFile {
  std::string bytes;  // the file
  std::string image;  // "N": the unpacked image, its 256 zero bytes included; else the file
  std::vector<ModelFileMark> marks;
};

// Any letter outside "F" to "N" writes an "F" body behind its own header.
BuiltModelFile BuildBinaryModel(const ModelDescription& model, char letter);

// The layout the builder writes the letter with ("F" to "I", "K" to "N"), typed from the format's
// tables in the builder itself; null for any other letter.
const BinaryModelLayout* BuilderModelLayout(char letter);

// Packs an image (an "N" header and its chunks, the 256 zero bytes already behind them) as an
// "N" file: the header, then one LZSS container of the whole image.
std::string PackModelImage(const std::string& image);
