// Request URL parsing: host, port and path of "scheme://host:port/path"
// (scheme, port and path optional), with the client's notification codes.
#pragma once

#include <string>

namespace wirelet {

struct ParsedUrl {
  std::string host;
  int port = 0;
  bool has_path = false;  // a "/" ended the host (or port)
  std::string path;       // everything after that "/"
};

// 0 when parsed, else WN_URL_EMPTY .. WN_URL_BAD_PORT.
unsigned ParseUrl(const std::string& url, ParsedUrl* out);

}  // namespace wirelet
