#include "eqsl_client/response_file.h"

#include <cstdio>

namespace ambrel {

bool ReplaceResponseFile(const std::string& path, const char* text, std::size_t size) {
  RemoveFile(path);
  if (size == 0) return true;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = true;
  for (std::size_t i = 0; i < size && ok; ++i) {
    if (text[i] == '\n') ok = std::fputc('\r', file) != EOF;
    if (ok) ok = std::fputc(text[i], file) != EOF;
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace ambrel
