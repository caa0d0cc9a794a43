#include "report_generator/formatting/printf_format.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* format;
  const char* expected;
};

TEST(PrintfFormatTest, Integers) {
  const Case cases[] = {
      {"%d", "-42"},         {"%5d", "  -42"},    {"%-5d|", "-42  |"},
      {"%+d", "-42"},        {"%ld", "-42"},      {"%i", "-42"},
      {"%x", "ffffffd6"},    {"%lX", "FFFFFFD6"}, {"%o", "37777777726"},
      {"%u", "4294967254"},  {"%hd", "-42"},      {"%hx", "ffd6"},
      {"%08.3d", "    -042"}, {"N=%d%%", "N=-42%"}, {"%#x", "0xffffffd6"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintfInteger(c.format, -42), c.expected) << c.format;
  EXPECT_EQ(PrintfInteger("%c", 'A'), "A");
  EXPECT_EQ(PrintfInteger("[%c]", 0), "[");  // a NUL ends the text
  EXPECT_EQ(PrintfInteger("%d", std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(PrintfFormatTest, Doubles) {
  const Case cases[] = {
      {"%f", "1234.500000"}, {"%.2f", "1234.50"},  {"%10.1f", "    1234.5"},
      {"%lf", "1234.500000"}, {"%e", "1.234500e+03"}, {"%E", "1.234500E+03"},
      {"%g", "1234.5"},      {"%G", "1234.5"},    {"%+.0f", "+1234"},
      {"%a", "0x1.34ap+10"}, {"%A", "0X1.34AP+10"}, {"%F", "1234.500000"},
      {"% .1f", " 1234.5"},  {"%#.0f", "1234."},   {"%-9.1f|", "1234.5   |"},
      {"%012.3f", "00001234.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintfDouble(c.format, 1234.5), c.expected) << c.format;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(PrintfDouble("%f", inf), "inf");
  EXPECT_EQ(PrintfDouble("%f", -inf), "-inf");
  EXPECT_EQ(PrintfDouble("%F", inf), "INF");
  EXPECT_EQ(PrintfDouble("%f", std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(PrintfDouble("%f", -std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(PrintfDouble("%.0e", 5e-324), "5e-324");
  EXPECT_EQ(PrintfDouble("%.3g", 1e100), "1e+100");
}

// Flags that C ignores for a conversion are ones mingw's printf honours;
// both targets must print what C says.
TEST(PrintfFormatTest, FlagsAsCDefinesThem) {
  const Case integers[] = {
      {"<%+u>", "<7>"},      {"<% x>", "<7>"},     {"<%+ 3o>", "<  7>"},
      {"<%+d>", "<+7>"},     {"<% +d>", "<+7>"},   {"<%#d>", "<7>"},
      {"<%-05d>", "<7    >"}, {"<%05.2d>", "<   07>"}, {"<%#x>", "<0x7>"},
      {"<%03c>", "<  \a>"},
  };
  for (const Case& c : integers) EXPECT_EQ(PrintfInteger(c.format, 7), c.expected) << c.format;
  EXPECT_EQ(PrintfInteger("<%#.0o>", 0), "<0>");
  EXPECT_EQ(PrintfInteger("<%#3.o>", 0), "<  0>");
  EXPECT_EQ(PrintfInteger("<%#o>", 8), "<010>");
  EXPECT_EQ(PrintfInteger("<%.0d>", 0), "<>");
  EXPECT_EQ(PrintfDouble("<%-012a>", 1.5), "<0x1.8p+0    >");
  EXPECT_EQ(PrintfDouble("<%012a>", -1.5), "<-0x0001.8p+0>");
  EXPECT_EQ(PrintfDouble("<%-08.1f>", -0.0), "<-0.0    >");
  EXPECT_EQ(PrintfText("<%05s>", "ab"), "<   ab>");
  EXPECT_EQ(PrintfText("<%#-4s>", "ab"), "<ab  >");
}

TEST(PrintfFormatTest, Text) {
  EXPECT_EQ(PrintfText("[%s]", "ABC   "), "[ABC   ]");
  EXPECT_EQ(PrintfText("%-5s|", "ab"), "ab   |");
  EXPECT_EQ(PrintfText("%.2s", "abc"), "ab");
  EXPECT_EQ(PrintfText("%5s", "\xC0\xC1"), "   \xC0\xC1");  // bytes, not letters
  EXPECT_EQ(PrintfText("%s", nullptr), "");
}

TEST(PrintfFormatTest, RefusedFormatsPrintAsPlainText) {
  const char* const refused[] = {
      "%n",  "%d%n", "%*d",  "%.*d",  "%1$d",   "%d %d",  "%",     "abc%",
      "%1000000d",   "%513d", "%.513d", "%99999999999999999999d", "%lld",
      "%hhd", "%Lf", "%qd",  "%jd",   "%zd",    "%p",     "%s",    "%S",
      "%C",  "%f",   "plain", "",     "%%",     "%d%",    "%5",    "%-",
      "%'d", "%I64d", "%ls", "%hs",   "%Z",
  };
  for (const char* format : refused) {
    EXPECT_FALSE(IsValidPrintfFormat(format, PrintfArg::kInteger)) << format;
    EXPECT_EQ(PrintfInteger(format, 7), format);
  }
  const char* const refused_double[] = {"%d", "%s", "%hf", "%Lf", "%f%f", "%*f", "%.1000f"};
  for (const char* format : refused_double)
    EXPECT_EQ(PrintfDouble(format, 1.5), format);
  const char* const refused_text[] = {"%d", "%ls", "%s%s", "%n", "%1$s", "%c"};
  for (const char* format : refused_text) EXPECT_EQ(PrintfText(format, "x"), format);
  EXPECT_EQ(PrintfInteger(nullptr, 7), "");
}

TEST(PrintfFormatTest, WidestAcceptedFormatIsBounded) {
  EXPECT_EQ(PrintfInteger("%512d", 1).size(), 512u);
  EXPECT_EQ(PrintfInteger("%.512d", 1).size(), 512u);
  // 1e308 has 309 integer digits; with 512 decimals the text stays bounded.
  EXPECT_EQ(PrintfDouble("%.512f", 1e308).size(), 309u + 1 + 512);
}

}  // namespace
