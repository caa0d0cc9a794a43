#include "http_client/response_file.h"

#include <unistd.h>

namespace wirelet {

void RemoveExistingFile(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace wirelet
