// The request texts of GET and POST, as the pieces that are sent one by one
// (header lines are separate sends).
#pragma once

#include <string>
#include <vector>

namespace wirelet {

std::vector<std::string> GetRequestPieces(const std::string& target, const std::string& host);
// The two CR LF after the post data are sent but not counted in
// Content-Length.
std::vector<std::string> PostRequestPieces(const std::string& target, const std::string& host,
                                           const std::string& post_data);

}  // namespace wirelet
