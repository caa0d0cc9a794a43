// Table-driven code-page conversions shared by every library: Windows-1251
// (the report generator's texts), DOS 866 (DOS tables), UTF-8 and UTF-16.
// Identical on both targets; no platform calls.
#pragma once

#include <string>
#include <string_view>

namespace platform {

char16_t Cp1251ToUnicode(unsigned char b);
char16_t Cp866ToUnicode(unsigned char b);
// The 1251 byte for a code point, or -1 when 1251 has none.
int UnicodeToCp1251(char32_t c);

std::string Cp1251ToUtf8(std::string_view text);
std::u16string Cp1251ToUtf16(std::string_view text);
// The same as Windows' W functions take it (wchar_t is UTF-16 there).
std::wstring Cp1251ToWide(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Characters without a 1251 byte (and broken UTF-8) become `unmappable`.
std::string Utf8ToCp1251(std::string_view text, char unmappable = '?');

}  // namespace platform
