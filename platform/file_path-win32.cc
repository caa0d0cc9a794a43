#include "platform/file_path.h"

#include <windows.h>

#include "platform/codepage.h"

namespace platform {

const char kPathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::wstring WidePath(const std::string& path) {
  std::u16string u = codepage::Cp1251ToUtf16(path);
  return std::wstring(u.begin(), u.end());
}

std::string CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n + 1, L'\0');
  n = GetCurrentDirectoryW((DWORD)buf.size(), &buf[0]);
  buf.resize(n);
  std::u16string u(buf.begin(), buf.end());
  std::string dir = codepage::Utf8ToCp1251(codepage::Utf16ToUtf8(u));
  if (!dir.empty() && IsPathSeparator(dir.back())) dir.pop_back();  // "C:\" at a root
  return dir;
}

PathParts SplitPath(const std::string& path) {
  PathParts parts;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    pos = 2;
  }
  size_t slash = path.find_last_of("\\/");
  size_t name_start = (slash == std::string::npos || slash < pos) ? pos : slash + 1;
  parts.folder = path.substr(pos, name_start - pos);
  std::string file = path.substr(name_start);
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) {
    parts.name = file;
  } else {
    parts.name = file.substr(0, dot);
    parts.extension = file.substr(dot);
  }
  return parts;
}

std::string ResolvePathCase(const std::string& path) { return path; }

}  // namespace platform
