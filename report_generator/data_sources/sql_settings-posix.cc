#include <cstdio>

#include "platform/file_path.h"
#include "report_generator/data_sources/sql_settings.h"

namespace sql_settings {

std::string ReadProfileString(const std::string& path, const char* section, const char* key,
                              size_t max_length) {
  // The path is code page 1251 text, upper-cased as on Windows: the file is
  // found whatever the case of its name.
  const std::string native = platform::NativePath(platform::ResolvePathCase(path));
  std::FILE* file = std::fopen(native.c_str(), "rb");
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
