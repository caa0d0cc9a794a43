#include <cstdio>

#include "platform/file_path.h"
#include "report_generator/template_skeletons.h"

bool TemplateReadable(const std::string& path) {
  FILE* f = fopen(platform::NativePath(path).c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

bool AppendToTemplate(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(platform::NativePath(path).c_str(), "ab");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}
