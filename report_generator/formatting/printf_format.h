// printf-style formatting of a format text taken from a template, i.e. from
// outside. The format is checked before it reaches the C library: literal
// text, "%%" and exactly one conversion that fits the value's kind, with
// bounded width and precision. Output is the same on Linux and Windows.
#pragma once

#include <cstdint>
#include <string>

enum class PrintfArg { kText, kInteger, kDouble };

// Width and precision above this are refused (bounds the output's size).
constexpr int kPrintfMaxWidth = 512;

// Accepted conversions: text "s"; integer "d i u o x X c" with an optional
// "l" or "h"; double "f F e E g G a A" with an optional "l". Flags "-+ #0".
bool IsValidPrintfFormat(const char* format, PrintfArg kind);

// The format applied to one value; a refused format gives its own text.
std::string PrintfText(const char* format, const char* text);
std::string PrintfInteger(const char* format, std::int32_t value);
std::string PrintfDouble(const char* format, double value);
