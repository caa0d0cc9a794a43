// Where a response is saved and how: the file name rules of GET and POST and
// the write with line-feed translation (each LF written as CR LF).
#pragma once

#include <cstddef>
#include <string>

namespace wirelet {

// GET: the last part of the request target after "/" or "\"; "Unknown.html"
// when it has neither; "" (no file) when that part is empty, "." or "..".
std::string GetFileName(const std::string& target);
// POST: the stem's first 8 characters ("post" when empty) + ".html".
std::string PostFileName(const std::string& stem);

// Replaces any file of that name in the current directory. False when the
// file could not be created or written.
bool SaveResponseFile(const std::string& name, const unsigned char* data, std::size_t size);

// Platform part: makes an existing file deletable and deletes it.
void RemoveExistingFile(const std::string& name);

}  // namespace wirelet
