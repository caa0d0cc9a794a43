// Response files through Win32 calls (names in the ANSI code page).
#include "http_client/response_file.h"

#include <windows.h>

namespace wirelet {
namespace {

class Win32File : public ResponseFile {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Write(const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(handle_, p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      size -= written;
    }
    return true;
  }
  bool Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

class Win32Files : public ResponseFiles {
 public:
  // A read-only or hidden file is made deletable first.
  void Remove(const std::string& name) override {
    if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileA(name.c_str());
  }
  // Shared for reading and writing, as the C run-time's fopen opens it.
  std::unique_ptr<ResponseFile> Create(const std::string& name) override {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<ResponseFile>(new Win32File(handle));
  }
};

}  // namespace

ResponseFiles& SystemResponseFiles() {
  static Win32Files files;
  return files;
}

}  // namespace wirelet
