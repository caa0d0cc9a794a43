// Fuzz target for the request URL parser and what the client derives from
// a parsed URL (request target, request text, GET file name). Any text of
// up to 300 bytes; nothing may crash, and a parsed URL must keep these
// promises:
// - the result is 0 or one of the URL codes;
// - the host is 1..64 bytes of the URL with no ":", "/" or control byte,
//   the port is 0..65535, the path is the URL's tail after a "/";
// - "http://host:port/path" rebuilt from the parts parses to the same parts;
// - the GET request head has exactly its own header lines (a URL cannot add
//   one) and the GET file name has no directory part.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_client/request_text.h"
#include "http_client/response_file.h"
#include "http_client/url.h"
#include "http_client/wirelet_constants.h"

namespace {

void Require(bool ok, const char* what, const std::string& url) {
  if (ok) return;
  std::fprintf(stderr, "url_fuzz: %s (url of %zu bytes)\n", what, url.size());
  std::abort();
}

bool HasControlByte(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  const std::string url(reinterpret_cast<const char*>(data), size);
  wirelet::ParsedUrl parsed;
  unsigned code = wirelet::ParseUrl(url, &parsed);
  Require(code <= wirelet::WN_URL_BAD_PORT, "code outside the URL codes", url);
  if (url.empty()) Require(code == wirelet::WN_URL_EMPTY, "empty URL not code 1", url);
  if (url.size() > wirelet::kSlotChars) Require(code == wirelet::WN_URL_TOO_LONG, "long URL accepted", url);
  if (code != 0) return 0;

  const std::string& host = parsed.host;
  Require(!host.empty() && host.size() <= wirelet::kHostChars, "host length", url);
  Require(host.find_first_of(":/") == std::string::npos, "host holds ':' or '/'", url);
  Require(!HasControlByte(host) && !HasControlByte(parsed.path), "control byte in a part", url);
  Require(url.find(host) != std::string::npos, "host not taken from the URL", url);
  Require(parsed.port >= 0 && parsed.port <= 65535, "port range", url);
  if (parsed.has_path) {
    std::string tail = "/" + parsed.path;
    Require(url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0,
            "path is not the URL's tail", url);
  } else {
    Require(parsed.path.empty(), "path without a '/'", url);
  }

  // The same parts, written plainly, parse to the same parts.
  std::string rebuilt = "http://" + host + ":" + std::to_string(parsed.port);
  if (parsed.has_path) rebuilt += "/" + parsed.path;
  if (rebuilt.size() <= wirelet::kSlotChars) {
    wirelet::ParsedUrl again;
    Require(wirelet::ParseUrl(rebuilt, &again) == 0, "rebuilt URL refused", url);
    Require(again.host == host && again.port == parsed.port && again.has_path == parsed.has_path &&
                again.path == parsed.path,
            "rebuilt URL parses differently", url);
  }

  // The request head: the request line and seven header lines, whatever
  // the URL holds (it reaches the request line and the Host line).
  const std::string target = "/" + parsed.path;
  std::string request;
  for (const std::string& piece : wirelet::GetRequestPieces(target, host)) request += piece;
  std::size_t head_end = request.find("\r\n\r\n");
  Require(head_end != std::string::npos && head_end + 4 == request.size(), "request head end", url);
  Require(Count(request, "\r\n") == 9 && Count(request, "\n") == 9 && Count(request, "\r") == 9,
          "request head line count", url);
  Require(request.compare(0, 4 + target.size(), "GET " + target) == 0, "request line", url);
  const std::string host_line = "\r\nHost: " + host + "\r\n\r\n";
  Require(request.size() >= host_line.size() &&
              request.compare(request.size() - host_line.size(), host_line.size(), host_line) == 0,
          "Host line", url);

  // The GET file name is one name in the current directory.
  std::string name = wirelet::GetFileName(target);
  Require(name.find_first_of("/\\:") == std::string::npos, "file name with a directory part", url);
  Require(name != "." && name != "..", "file name '.' or '..'", url);
  return 0;
}
