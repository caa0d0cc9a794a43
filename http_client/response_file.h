// Where a response is saved and how: the file name rules of GET and POST and
// the write with line-feed translation (each LF written as CR LF). The file
// system is reached through ResponseFiles, so tests can make a write fail.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace wirelet {

// GET: the last part of the request target after "/" or "\"; "Unknown.html"
// when it has neither; "" (no file) when that part is empty, "." or "..".
std::string GetFileName(const std::string& target);
// POST: the stem's first 8 characters ("post" when empty) + ".html".
std::string PostFileName(const std::string& stem);

// One file being written from its start.
class ResponseFile {
 public:
  virtual ~ResponseFile() = default;
  // False when not every byte was written.
  virtual bool Write(const void* data, std::size_t size) = 0;
  // False when the file could not be closed cleanly. Called once.
  virtual bool Close() = 0;
};

// What saving asks of the operating system: response_file-posix.cc and
// response_file-win32.cc. Names are relative to the current directory.
class ResponseFiles {
 public:
  virtual ~ResponseFiles() = default;
  // Deletes the file if there is one; a read-only or hidden file is made
  // deletable first.
  virtual void Remove(const std::string& name) = 0;
  // A new, empty file of that name, or nullptr.
  virtual std::unique_ptr<ResponseFile> Create(const std::string& name) = 0;
};

ResponseFiles& SystemResponseFiles();

// Replaces any file of that name with the translated response. False when
// the file could not be created or written; a file that could not be
// written whole is removed again, so a saved file is always the whole
// response.
bool SaveResponseFile(ResponseFiles& files, const std::string& name, const unsigned char* data,
                      std::size_t size);

}  // namespace wirelet
