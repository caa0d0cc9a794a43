// printf-style formatting of a format text taken from a template, i.e. from
// outside. The format is checked before it reaches the C library: literal
// text, "%%" and exactly one conversion that fits the value's kind, with
// bounded width and precision. Output is the same on Linux and Windows.
#pragma once

#include <cstddef>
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

// Appends `value` in fixed notation with `precision` decimals exactly as
// printf's "%.<precision>f" prints it, when that can be done without the C
// library; false (and nothing appended) otherwise.
bool AppendFixedQuickly(std::string& out, double value, int precision);

// A format checked and split once for printing many values: the literal text
// before and after its conversion ("%%" already read as "%") and the
// conversion itself. Appending a value gives exactly what PrintfText,
// PrintfInteger or PrintfDouble return for the same format.
class CompiledPrintf {
 public:
  // False when the format is refused for `kind` (then nothing may be printed
  // through this object).
  bool Compile(const char* format, PrintfArg kind);
  bool valid() const { return valid_; }

  void AppendText(std::string& out, const char* text) const;
  void AppendInteger(std::string& out, std::int32_t value) const;
  void AppendDouble(std::string& out, double value) const;

 private:
  template <typename Arg>
  void AppendConversion(std::string& out, Arg value) const;

  bool valid_ = false;
  std::string prefix_, suffix_;
  char flags_[6] = {};
  int width_ = -1;
  int precision_ = -1;
  char letter_ = 0;
  char length_ = 0;
};
