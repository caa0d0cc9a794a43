#include "report_generator/formatting/printf_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One checked format: the literal text around the conversion is kept as it
// stands ("%%" included); the conversion itself is rebuilt without its
// length modifier and with the flags that C ignores for it removed, so that
// glibc and mingw's printf (which honours some of them) print alike.
struct ParsedFormat {
  std::string prefix;  // literal text before the conversion
  std::string suffix;  // literal text after the conversion
  std::string flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char letter = 0;
  char length = 0;  // 'l', 'h' or 0
};

bool IsFlag(char c) { return c && std::strchr("-+ #0", c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `p` into `value`; false when it exceeds the limit.
bool ReadBounded(const char*& p, int& value) {
  value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + (*p - '0');
    if (value > kPrintfMaxWidth) return false;
    ++p;
  }
  return true;
}

bool Accepts(PrintfArg kind, char letter, char length) {
  switch (kind) {
    case PrintfArg::kText:
      return letter == 's' && length == 0;
    case PrintfArg::kInteger:
      return letter && std::strchr("diuoxXc", letter) != nullptr;
    case PrintfArg::kDouble:
      return letter && std::strchr("fFeEgGaA", letter) != nullptr &&
             length != 'h';
  }
  return false;
}

bool Parse(const char* format, PrintfArg kind, ParsedFormat& parsed) {
  if (!format) return false;
  const char* conversion_start = nullptr;
  const char* conversion_end = nullptr;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    if (conversion_start) return false;  // a second conversion
    conversion_start = p++;
    while (IsFlag(*p)) {
      if (parsed.flags.find(*p) == std::string::npos) parsed.flags += *p;
      ++p;
    }
    if (IsDigit(*p) && !ReadBounded(p, parsed.width)) return false;
    if (*p == '.') {
      ++p;
      if (!ReadBounded(p, parsed.precision)) return false;
    }
    if (*p == 'l' || *p == 'h') parsed.length = *p++;
    parsed.letter = *p;
    if (!Accepts(kind, parsed.letter, parsed.length)) return false;
    conversion_end = ++p;
  }
  if (!conversion_start) return false;
  parsed.prefix.assign(format, conversion_start);
  parsed.suffix.assign(conversion_end);
  return true;
}

bool Has(const std::string& flags, char flag) {
  return flags.find(flag) != std::string::npos;
}

// The conversion as C defines it, with no flag left whose effect the two
// libraries see differently.
std::string Conversion(const ParsedFormat& parsed, bool zero_value) {
  const char letter = parsed.letter;
  const bool is_signed = std::strchr("dieEfFgGaA", letter) != nullptr;
  const bool is_integer = std::strchr("diuoxXc", letter) != nullptr;
  int precision = parsed.precision;
  std::string flags;
  for (char flag : parsed.flags) {
    switch (flag) {
      case '+':  // a sign only for signed conversions
        if (!is_signed) continue;
        break;
      case ' ':  // likewise, and "+" wins over it
        if (!is_signed || Has(parsed.flags, '+')) continue;
        break;
      case '0':  // "-" wins; no padding zeros for texts or with a precision
        if (Has(parsed.flags, '-') || letter == 's' || letter == 'c' ||
            (is_integer && precision >= 0))
          continue;
        break;
      case '#':  // no alternative form for these
        if (std::strchr("dics", letter)) continue;
        // "%#.0o" of 0 prints "0": the alternative form's leading zero.
        if (letter == 'o' && zero_value) {
          if (precision == 0) precision = 1;
          continue;
        }
        break;
    }
    flags += flag;
  }
  std::string spec = "%" + flags;
  if (parsed.width >= 0) spec += std::to_string(parsed.width);
  if (precision >= 0) spec += "." + std::to_string(precision);
  return spec + letter;
}

template <typename Arg>
std::string Apply(const ParsedFormat& parsed, Arg arg) {
  const std::string format =
      parsed.prefix + Conversion(parsed, arg == 0) + parsed.suffix;
  // The format was checked above; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Most values fit the stack buffer; the widest (a 512-place "%f" of
  // 1e308) takes one more call.
  char buffer[256];
  const int size = std::snprintf(buffer, sizeof buffer, format.c_str(), arg);
  if (size <= 0) return std::string();
  if (static_cast<std::size_t>(size) < sizeof buffer)
    return std::string(buffer);  // a "%c" of 0 ends the text, as in C
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(&out[0], out.size(), format.c_str(), arg);
#pragma GCC diagnostic pop
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string Plain(const char* format) { return format ? format : ""; }

}  // namespace

bool IsValidPrintfFormat(const char* format, PrintfArg kind) {
  ParsedFormat parsed;
  return Parse(format, kind, parsed);
}

std::string PrintfText(const char* format, const char* text) {
  ParsedFormat parsed;
  if (!Parse(format, PrintfArg::kText, parsed)) return Plain(format);
  return Apply(parsed, text ? text : "");
}

std::string PrintfInteger(const char* format, std::int32_t value) {
  ParsedFormat parsed;
  if (!Parse(format, PrintfArg::kInteger, parsed)) return Plain(format);
  // "l" changes nothing: long is 32 bits where the templates come from.
  // "h" prints the value as a short, as the C library would.
  switch (parsed.letter) {
    case 'c':
      return Apply(parsed, static_cast<int>(static_cast<unsigned char>(value)));
    case 'd':
    case 'i':
      if (parsed.length == 'h') return Apply(parsed, static_cast<int>(static_cast<short>(value)));
      return Apply(parsed, static_cast<int>(value));
    default:  // u o x X
      if (parsed.length == 'h')
        return Apply(parsed, static_cast<unsigned>(static_cast<unsigned short>(value)));
      return Apply(parsed, static_cast<unsigned>(value));
  }
}

std::string PrintfDouble(const char* format, double value) {
  ParsedFormat parsed;
  if (!Parse(format, PrintfArg::kDouble, parsed)) return Plain(format);
  // The C libraries disagree on the sign of a NaN; print every NaN alike.
  if (std::isnan(value)) value = std::fabs(value);
  return Apply(parsed, value);
}
