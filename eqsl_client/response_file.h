// The response file "eqslresp.txt": the last response text, with each LF
// written as CR LF (the text's CR LF pairs appear as CR CR LF).
#pragma once

#include <cstddef>
#include <string>

namespace ambrel {

// Deletes any file at `path` (also a read-only one), then, when `size` is
// not 0, writes the text anew. False when the new file could not be written.
bool ReplaceResponseFile(const std::string& path, const char* text, std::size_t size);

// Platform part: makes an existing file deletable and deletes it.
void RemoveFile(const std::string& path);

}  // namespace ambrel
