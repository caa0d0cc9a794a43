#include "report_generator/data_sources/text_rules.h"

#include <gtest/gtest.h>

namespace {

using data_sources::EscapeRtf;
using data_sources::OemToAnsi;

TEST(TextRules, EscapesTableTextForRtf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A{B}\\C", "A\\{B\\}\\\\C"},
      {"L1\r\nL2", "L1{\\par}L2"},
      {"a\rb\nc", "a{\\par}b\nc"},  // a lone LF stays
      {"x{bsl}par y", "x\\par y"},
      {"{bsl}{bsl}", "\\\\"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, EscapeRtf(c.in)) << c.in;
}

TEST(TextRules, DosTextKeepsEveryCharacter) {
  // Letters of both cases, Ё/ё, №, and pseudo-graphics with best-fit bytes.
  EXPECT_EQ("\xc0\xdf\xe0\xff\xa8\xb8\xb9", OemToAnsi("\x80\x9f\xa0\xef\xf0\xf1\xfc"));
  EXPECT_EQ("-\xa6+=L\xac", OemToAnsi("\xc4\xb3\xc5\xcd\xc0\xbf"));
  for (int b = 0; b < 256; ++b) {
    if (b == '?') continue;
    EXPECT_NE('?', OemToAnsi(std::string(1, char(b)))[0]) << b;
  }
  EXPECT_EQ("ASCII 0-9", OemToAnsi("ASCII 0-9"));
}

TEST(TextRules, UpperCaseIn1251) {
  EXPECT_EQ("BAND \xc0\xdf\xa8", data_sources::ToUpper1251("band \xe0\xff\xb8"));
}

}  // namespace
