// Numbers in protocol and argument texts, read the way the C library's
// strtol reads them (leading white space, a sign, for base 16 an optional
// "0x", digits up to the first other character), but with the range of a
// signed 32-bit integer stated instead of clamped silently.
#pragma once

#include <cstdint>

namespace ambrel {

struct NumberText {
  std::int64_t value = 0;  // exact while fits, else only its sign counts
  bool fits = true;        // within a signed 32-bit integer
  bool negative = false;
  const char* end = nullptr;  // first character after the digits; the text
                              // itself when there were none
};

// base is 10 or 16.
NumberText ReadNumber(const char* text, int base);

}  // namespace ambrel
