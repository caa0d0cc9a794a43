#include "http_client/response_file.h"

#include <windows.h>

namespace wirelet {

// A read-only or hidden file is made deletable first.
void RemoveExistingFile(const std::string& name) {
  if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  DeleteFileA(name.c_str());
}

}  // namespace wirelet
