// Read-only view of a whole file as one contiguous byte range. The template
// is never read into memory: the parser works on this view. A zero-byte file
// cannot be mapped, so it fails to open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMappedFile {
 public:
  enum Failure { FAIL_NONE = 0, FAIL_OPEN = 1, FAIL_MAPPING = 2, FAIL_VIEW = 3 };

  CMappedFile() = default;
  ~CMappedFile() { Close(); }
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  // `path` is in code page 1251. Returns false and sets failure() on error.
  bool OpenReadOnly(const std::string& path);
  void Close();

  bool is_open() const { return open_; }
  int failure() const { return failure_; }
  const char* first() const { return first_; }
  const char* last() const { return last_; }
  uint64_t file_size() const { return file_size_; }
  size_t mapped_size() const { return mapped_size_; }
  int64_t last_write_time() const { return last_write_time_; }
  const std::string& file_name() const { return file_name_; }

 private:
  int failure_ = FAIL_NONE;
  bool open_ = false;
  const char* first_ = nullptr;
  const char* last_ = nullptr;
  std::string file_name_;
  size_t mapped_size_ = 0;
  uint64_t file_size_ = 0;
  int64_t last_write_time_ = 0;
};
