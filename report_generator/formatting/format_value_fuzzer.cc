// libFuzzer target: FormatValue with any type code, value and format, and
// the compiled form of the format against it. The first byte picks the type,
// the next eight are the number (or the start of the text), the rest up to a
// NUL is the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "report_generator/formatting/format_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static const char kTypes[] = {VT_SPECIAL, VT_DOUBLE, VT_TEXT,    VT_DATE,
                                VT_FLOAT,   VT_LOGICAL, VT_INTEGER, 'X'};
  const char type = kTypes[data[0] % sizeof kTypes];
  char number[8];
  std::memcpy(number, data + 1, sizeof number);
  const std::string rest(reinterpret_cast<const char*>(data + 9), size - 9);
  const std::string format = rest.substr(0, rest.find('\0'));
  // Text values: the number bytes followed by what comes after the format.
  const std::string text = std::string(number, sizeof number) +
                           (format.size() < rest.size() ? rest.substr(format.size() + 1) : "");
  const bool is_text = type == VT_SPECIAL || type == VT_TEXT || type == VT_DATE ||
                       type == VT_LOGICAL;
  std::string out;
  FormatValue(type, is_text ? static_cast<const void*>(text.c_str()) : number, out,
              format.c_str());
  // Widths and precisions are bounded, so is the text (plus what a text
  // value or a refused format brings along).
  if (out.size() > 4096 + text.size() + format.size()) std::abort();
  // The compiled form of the format prints the same (the date and time of
  // the special names may move on between the two calls).
  if (format != "_DATE_" && format != "_TIME_") {
    std::string compiled;
    CompiledFormat(format).Append(type, is_text ? static_cast<const void*>(text.c_str()) : number,
                                  compiled);
    if (compiled != out) std::abort();
  }
  return 0;
}
