#include "report_generator/formatting/printf_format.h"

bool IsValidPrintfFormat(const char*, PrintfArg) { return false; }
std::string PrintfText(const char* format, const char*) { return format ? format : ""; }
std::string PrintfInteger(const char* format, std::int32_t) { return format ? format : ""; }
std::string PrintfDouble(const char* format, double) { return format ? format : ""; }
