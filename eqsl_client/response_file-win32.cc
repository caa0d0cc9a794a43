#include "eqsl_client/response_file.h"

#include <windows.h>

namespace ambrel {

// Archive only, so that a read-only, hidden or system file can be deleted.
void RemoveFile(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  DeleteFileA(path.c_str());
}

}  // namespace ambrel
