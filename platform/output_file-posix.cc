#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_path.h"

bool COutputFile::Create(const std::string& path) {
  Close();
  failed_ = false;
  fd_ = open(platform::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  path_ = fd_ >= 0 ? path : std::string();
  return fd_ >= 0;
}

void COutputFile::DeleteCreated() { unlink(platform::NativePath(path_).c_str()); }

bool COutputFile::WriteThrough(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix((size_t)n);
  }
  return true;
}

void COutputFile::CloseHandle() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool COutputFile::is_open() const { return fd_ >= 0; }
