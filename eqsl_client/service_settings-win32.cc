#include "eqsl_client/service_settings.h"

#include <windows.h>

namespace ambrel {

std::string SettingsFilePath() {
  // Beside the DLL that holds this code, wherever the host loaded it from.
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&SettingsFilePath), &self))
    return "";
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string binary(path, n);
  std::size_t slash = binary.find_last_of("\\/");
  return binary.substr(0, slash == std::string::npos ? 0 : slash + 1) + kSettingsFileName;
}

}  // namespace ambrel
