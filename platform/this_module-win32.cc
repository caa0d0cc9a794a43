#include "platform/this_module-win32.h"

namespace platform {

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  // Static libraries are linked into each module: this function's own
  // address lies in the module that asks.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace platform
