// The module (DLL or program) that this code is linked into: the one whose
// resources (dialogs, strings, icons) the caller means.
#pragma once

#include <windows.h>

namespace platform {

HINSTANCE ThisModule();

}  // namespace platform
