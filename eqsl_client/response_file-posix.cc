#include "eqsl_client/response_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ambrel {

// A read-only file goes too, as on Windows (where its attribute is cleared).
void RemoveFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  unlink(path.c_str());
}

}  // namespace ambrel
