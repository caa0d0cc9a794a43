// Text rules shared by the data sources: DOS-to-Windows text, RTF escaping of
// table text, trimming and upper-casing in code page 1251.
#pragma once

#include <string>
#include <string_view>

namespace data_sources {

// DOS (code page 866) text to Windows (code page 1251) text the way Windows'
// OEM-to-ANSI conversion does it: letters map one to one, and characters
// that 1251 lacks take Windows' best-fit byte (box drawing becomes "-", "+",
// "L", "T", "=", broken bar and the like), so no byte is ever lost.
std::string OemToAnsi(std::string_view text);

// Escapes table text for an RTF document, each replacement over the whole
// text in turn: "\" -> "\\", "{" -> "\{", "}" -> "\}", CR LF -> "{\par}",
// CR -> "{\par}", and at last "\{bsl\}" -> "\", so that a value holding the
// text {bsl} puts a bare backslash into the document.
std::string EscapeRtf(std::string_view text);
// The same, in place; text without special bytes is left untouched.
void EscapeRtfInPlace(std::string& text);

// Removes white space (blank, tab, line feed, vertical tab, form feed,
// carriage return) from both ends.
void TrimWhiteSpace(std::string& text);

// std::strtoll(text, nullptr, 10) and std::strtod(text, nullptr): the same
// results, with the plain decimal texts of numeric fields (leading spaces,
// a minus sign, digits, a point) read without the C library's general path.
long long DecimalTextToInteger(const char* text);
double DecimalTextToDouble(const char* text);

// Upper case in code page 1251, as the template parser upper-cases names.
std::string ToUpper1251(std::string_view text);

// Whether two names are equal when ASCII letters are compared without
// regard to case (the way field names written by other programs are found).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace data_sources
