// Opens a document in the application associated with it. Returns the
// shell's result: above 32 means the request was made.
#pragma once

#include <string>

namespace platform {

// `path` is in code page 1251. Windows: the shell verb "open". Elsewhere:
// `xdg-open` when it exists (started, not waited for); without it nothing
// happens and the result is 2 (file not found).
int ShellOpen(const std::string& path);

}  // namespace platform
