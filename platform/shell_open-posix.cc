#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_path.h"

extern char** environ;

namespace platform {

static constexpr int kShellOk = 42;            // any value above 32
static constexpr int kShellFileNotFound = 2;   // the shell's ERROR_FILE_NOT_FOUND

static std::string FindInPath(const char* program) {
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string dirs = path;
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(pos, end - pos);
    if (candidate.empty()) candidate = ".";
    candidate += "/";
    candidate += program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

int ShellOpen(const std::string& path) {
  std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return kShellFileNotFound;
  std::string native = NativePath(path);
  // The path is one argument of its own: never seen by a shell.
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(native.c_str()), nullptr};
  // Started, not waited for: xdg-open may stay with a terminal application.
  // Its own process group keeps a Ctrl+C of the caller away from it.
  pid_t child;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawn(&child, opener.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? kShellOk : kShellFileNotFound;
}

}  // namespace platform
