#include "eqsl_client/service_settings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace ambrel {

std::string SettingsFilePath() {
  if (const char* named = std::getenv(kSettingsEnvironment))
    if (*named) return named;
  // Beside the binary that holds this code (the tool, or a shared object).
  std::string binary;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&SettingsFilePath), &info) && info.dli_fname &&
      std::string(info.dli_fname).find('/') != std::string::npos)
    binary = info.dli_fname;
  if (binary.empty()) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    binary.assign(self, static_cast<std::size_t>(n));
  }
  return binary.substr(0, binary.rfind('/') + 1) + kSettingsFileName;
}

}  // namespace ambrel
