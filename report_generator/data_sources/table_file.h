// Read-only byte access to a table file by absolute offset, with a read-ahead
// window so that walking the records in order costs one system read per
// window rather than one per record. The file comes from the Env.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

using FileError = platform::FileError;
using FileShare = platform::FileShare;

class TableFile {
 public:
  using Share = FileShare;

  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens an existing file for reading; on failure fills `error`.
  bool Open(platform::Env& env, const std::string& path, Share share, FileError* error);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // File size in bytes at open time.
  uint64_t Size() const { return size_; }

  // Copies up to `count` bytes at `offset` into `dest`; returns how many were
  // there (fewer at the end of the file, 0 past it).
  size_t ReadAt(uint64_t offset, void* dest, size_t count);

 private:
  static constexpr size_t kWindowBytes = 64 * 1024;

  std::unique_ptr<platform::RandomAccessFile> file_;
  uint64_t size_ = 0;
  std::unique_ptr<unsigned char[]> window_;  // kWindowBytes once first read
  uint64_t window_start_ = 0;
  size_t window_length_ = 0;
};
