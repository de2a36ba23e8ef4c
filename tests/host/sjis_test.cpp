// Code page 932 bytes decoded one character at a time: what each code gives, how many bytes it
// takes, and the same again once the codes are known.
#include "text/sjis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Sjis, CodesGiveTheirCharactersTheFirstTimeAndEveryTimeAfter) {
  struct Case {
    std::string bytes;
    uint32_t code_point;
    int used;
  };
  const Case cases[] = {
      {"A", 0x41, 1},
      {"\x5C", 0x5C, 1},        // a backslash, not a yen sign
      {"\xB1", 0xFF71, 1},      // half-width katakana
      {"\x88\x9F", 0x4E9C, 2},  // an ideograph
      {"\x83\x5C", 0x30BD, 2},  // a 0x5C trail byte
      // Neighbouring codes, each met for the first time just after the one before it.
      {"\x82\xA0", 0x3042, 2},
      {"\x82\xA1", 0x3043, 2},
      {"\x82\xA2", 0x3044, 2},
      {"\x82\xA3", 0x3045, 2},
      {"\x82\x20", kDefaultCharacter, 1},  // a byte that cannot trail
      {"\x82", kDefaultCharacter, 1},      // a lead byte cut off by the length
      {"\x85\x40", kDefaultCharacter, 2},  // an unassigned code
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", code " << std::hex
                                      << c.code_point);
      int used = 0;
      EXPECT_EQ(DecodeSjisCharacter(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                    c.bytes.size(), &used),
                c.code_point);
      EXPECT_EQ(used, c.used);
    }
}

}  // namespace
