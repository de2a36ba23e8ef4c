// Any bytes as the unpacked image of a version N file: stored in a container of literals and
// read, so that the campaign reaches the chunks behind the codec. The container is built here
// rather than by the encoder, whose match search would take most of each run (the codec has a
// campaign of its own); it is whole as the encoder's are: its tokens stop one byte short of the
// image, whose last byte no encoder reads, and its final token is the literal at its last byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_format.h"
#include "tests/fuzz/binary_model_fuzz_support.h"

namespace {

std::string StoreImage(const uint8_t* image, size_t size) {
  std::string file(reinterpret_cast<const char*>(image), kModelHeaderSize);
  // The size word: the image's size XOR the size constant, which a zero word reads back as.
  const uint32_t zero = 0;
  const uint32_t word = static_cast<uint32_t>(size) ^ static_cast<uint32_t>(GetLzssUnpackedSize(&zero));
  std::string container(4, '\0');
  std::memcpy(container.data(), &word, 4);
  const size_t tokens = size - 1;
  for (size_t at = 0; at < tokens; at += 8) {
    const size_t group = tokens - at < 8 ? tokens - at : 8;
    container += static_cast<char>((1u << group) - 1);  // every token of the group a literal
    container.append(reinterpret_cast<const char*>(image) + at, group);
  }
  ScrambleLzssWords(container.data() + 4, static_cast<int32_t>(container.size()) - 4);
  return file + container;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartModelFuzzEngine() || size < 12 || size > kModelFuzzMaxInput) return 0;
  const std::string file = StoreImage(data, size);
  ReadFuzzModel(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true);
  return 0;
}
