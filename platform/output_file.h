// A document being written: created or truncated, opened for writing with no
// sharing (so a document that a word processor holds cannot be overwritten
// on Windows), written in order, closed.
#pragma once

#include <string>
#include <string_view>

class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile() { Close(); }
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // `path` is in code page 1251.
  bool Create(const std::string& path);
  bool Write(std::string_view bytes);
  void Close();
  bool is_open() const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};
