#include "report_generator/formatting/format_value.h"

void FormatValue(char, const void*, std::string& out, const char*) {
  out = "...";
}
