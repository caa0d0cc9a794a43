#include "report_generator/data_sources/table_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <share.h>
#endif

#include "platform/file_path.h"

namespace {

bool SeekTo(std::FILE* f, uint64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<int64_t>(offset), whence) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

uint64_t Tell(std::FILE* f) {
#ifdef _WIN32
  int64_t p = _ftelli64(f);
#else
  off_t p = ftello(f);
#endif
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

}  // namespace

std::FILE* OpenForReading(const std::string& path, FileShare share) {
  // Paths are code page 1251 texts on both targets.
#ifdef _WIN32
  int mode = share == FileShare::kExclusive ? _SH_DENYRW : _SH_DENYNO;
  return _wfsopen(platform::WidePath(path).c_str(), L"rb", mode);
#else
  (void)share;  // POSIX files carry no sharing mode
  // Names are found regardless of letter case, as on Windows.
  std::string native = platform::NativePath(platform::ResolvePathCase(path));
  return std::fopen(native.c_str(), "rb");
#endif
}

TableFile::~TableFile() { Close(); }

bool TableFile::Open(const std::string& path, Share share, FileError* error) {
  Close();
  errno = 0;
  file_ = OpenForReading(path, share);
  if (!file_) {
    if (error) {
      error->os_error = errno;
      error->cause = errno == ENOENT   ? FileError::kNotFound
                     : errno == EACCES ? FileError::kAccessDenied
                                       : FileError::kGeneric;
      error->file_name = path;
    }
    return false;
  }
  // Our own window does the buffering.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  size_ = 0;
  if (SeekTo(file_, 0, SEEK_END)) size_ = Tell(file_);
  SeekTo(file_, 0, SEEK_SET);
  position_ = 0;
  window_start_ = 0;
  window_length_ = 0;
  return true;
}

void TableFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  window_length_ = 0;
  window_.clear();
  window_.shrink_to_fit();
}

bool TableFile::Seek(uint64_t offset) {
  if (offset == position_) return true;
  if (!SeekTo(file_, offset, SEEK_SET)) return false;
  position_ = offset;
  return true;
}

size_t TableFile::ReadAt(uint64_t offset, void* dest, size_t count) {
  if (!file_ || count == 0 || offset >= size_) return 0;
  auto* out = static_cast<unsigned char*>(dest);
  size_t done = 0;
  while (done < count) {
    uint64_t at = offset + done;
    if (at >= window_start_ && at < window_start_ + window_length_) {
      size_t from = static_cast<size_t>(at - window_start_);
      size_t n = std::min(count - done, window_length_ - from);
      std::memcpy(out + done, window_.data() + from, n);
      done += n;
      continue;
    }
    if (count - done >= kWindowBytes) {
      // A large read goes straight to the caller.
      if (!Seek(at)) break;
      size_t n = std::fread(out + done, 1, count - done, file_);
      position_ += n;
      done += n;
      break;
    }
    if (window_.size() != kWindowBytes) window_.resize(kWindowBytes);
    window_length_ = 0;
    if (!Seek(at)) break;
    window_start_ = at;
    window_length_ = std::fread(window_.data(), 1, kWindowBytes, file_);
    position_ += window_length_;
    if (window_length_ == 0) break;
  }
  return done;
}
