#include <cstdio>

#include "report_generator/data_sources/sql_settings.h"

namespace sql_settings {

std::string ReadProfileString(const std::string& path, const char* section, const char* key,
                              size_t max_length) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  std::string text;
  char chunk[8192];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "";
  return FindProfileString(text, section, key, max_length);
}

}  // namespace sql_settings
