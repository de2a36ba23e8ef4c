/*
 * Checks that both dialog captions are held as code page 932 byte strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/texts_sjis.h"

TEST(GameTexts, CaptionsAreCodePage932Bytes) {
  EXPECT_EQ(std::string(kConfirmCaption), "\x8a\x6d\x94\x46");                  // 確認
  EXPECT_EQ(std::string(kErrorCaption), "\x83\x47\x83\x89\x81\x5b");            // エラー
}
