#include "platform/codepage.h"

#include <gtest/gtest.h>

TEST(CodePage, RoundTripsEvery1251ByteThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(platform::Utf8ToCp1251(platform::Cp1251ToUtf8(all)), all);
}

TEST(CodePage, KnownCharacters) {
  // "Привет" in 1251 and UTF-8; Ё/ё, № and the euro sign.
  EXPECT_EQ(platform::Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
  EXPECT_EQ(platform::Cp1251ToUtf8("\xA8\xB8\xB9\x88"), "Ёё№€");
  EXPECT_EQ(platform::Utf8ToCp1251("Ωx"), "?x");
  EXPECT_EQ(platform::Utf8ToCp1251("\xC3"), "?");  // truncated sequence
}

