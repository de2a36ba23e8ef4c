// The engine's Japanese texts reach the platform as code page 932 bytes, whichever compiler
// built them.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/memory.h"
#include "engine/platform/texts_sjis.h"

TEST(EngineTexts, AreCodePage932Bytes) {
  // "DirectDraw: " then 不明なエラー
  const std::string expected = "DirectDraw: \x95\x73\x96\xbe\x82\xc8\x83\x47\x83\x89\x81\x5b";
  EXPECT_EQ(std::string(kDdrawUnknownErrorText), expected);
}

TEST(EngineTrace, HookAcceptsAnyCode) {
  TraceError(E_FAIL);
  TraceError(S_OK);
}
