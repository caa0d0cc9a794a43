#include <windows.h>

#include <vector>

#include "report_generator/data_sources/sql_settings.h"

namespace sql_settings {

std::string ReadProfileString(const std::string& path, const char* section, const char* key,
                              size_t max_length) {
  // The buffer holds the value and its terminating zero; the profile
  // functions cut a longer value to fit.
  std::vector<char> buffer(max_length + 1);
  DWORD got = GetPrivateProfileStringA(section, key, "", buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path.c_str());
  return std::string(buffer.data(), got);
}

}  // namespace sql_settings
