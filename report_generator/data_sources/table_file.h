// Read-only byte access to a table file by absolute offset, with a read-ahead
// window so that walking the records in order costs one system read per
// window rather than one per record. Plain C runtime files: no platform calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a failed open left behind: a cause code, the C runtime's error number
// and the file name.
struct FileError {
  enum Cause { kNone = 0, kNotFound = 1, kAccessDenied = 2, kGeneric = 3 };
  int cause = kNone;
  int os_error = -1;
  std::string file_name;
};

// Opens an existing file for reading: `path` is code page 1251 text, found
// regardless of letter case on every target. Also used for text streams.
enum class FileShare { kReadWrite, kExclusive };
std::FILE* OpenForReading(const std::string& path, FileShare share);

class TableFile {
 public:
  using Share = FileShare;

  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens an existing file for reading; on failure fills `error`.
  bool Open(const std::string& path, Share share, FileError* error);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // File size in bytes at open time.
  uint64_t Size() const { return size_; }

  // Copies up to `count` bytes at `offset` into `dest`; returns how many were
  // there (fewer at the end of the file, 0 past it).
  size_t ReadAt(uint64_t offset, void* dest, size_t count);

 private:
  static constexpr size_t kWindowBytes = 64 * 1024;

  bool Seek(uint64_t offset);

  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // where the C runtime's file position is
  std::vector<unsigned char> window_;
  uint64_t window_start_ = 0;
  size_t window_length_ = 0;
};
