// Pieces of the operating system's Env shared by env-posix.cc and
// env-win32.cc.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

// Fills `error` (when given) for an open of `path` that failed with the C
// run-time's error number `os_error`.
void SetOpenError(int os_error, const std::string& path, FileError* error);
// A mapped view of an existing, non-empty file (path as the system spells it).
std::unique_ptr<ReadOnlyView> OpenMappedView(const std::string& path);
// A document written through a 64 KiB buffer, opened with no sharing.
std::unique_ptr<WritableFile> CreateOutputFile(const std::string& path);

}  // namespace platform
