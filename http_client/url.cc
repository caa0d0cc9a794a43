#include "http_client/url.h"

#include "http_client/wirelet_constants.h"

namespace wirelet {
namespace {

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The port is the value of the text's leading digits (an optional sign
// first); no digits, a sign "-" or a value above 65535 is refused.
bool PortValue(const std::string& text, int* port) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return false;
  }
  if (digits == 0 || (negative && value != 0)) return false;
  *port = static_cast<int>(value);
  return true;
}

}  // namespace

unsigned ParseUrl(const std::string& url, ParsedUrl* out) {
  *out = ParsedUrl();
  if (url.empty()) return WN_URL_EMPTY;
  if (url.size() > kSlotChars) return WN_URL_TOO_LONG;
  // CR, LF and the other control bytes would end the request line early
  // and let a URL add header lines of its own.
  if (HasControlCharacter(url)) return WN_URL_TOO_LONG;

  const std::size_t npos = std::string::npos;
  std::size_t token = 0;
  std::size_t host_begin = npos, host_end = npos;
  std::size_t port_begin = npos, port_end = npos;
  std::size_t i = 0;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == ':') {
      bool slash1 = i + 1 < url.size() && url[i + 1] == '/';
      bool slash2 = i + 2 < url.size() && url[i + 2] == '/';
      if (slash1 && slash2) {  // "scheme://": everything before is dropped
        token = i + 3;
        host_begin = host_end = port_begin = port_end = npos;
        i += 2;
      } else if (slash1) {
        return WN_URL_BAD_SLASH;
      } else if (host_begin == npos) {
        host_begin = token;
        host_end = i;
        port_begin = i + 1;
      } else if (port_begin != npos && port_end == npos) {
        port_end = i;
      }
    } else if (c == '/') {
      if (host_begin == npos) {
        host_begin = token;
        host_end = i;
      } else if (port_begin != npos && port_end == npos) {
        port_end = i;
      }
      out->has_path = true;
      out->path = url.substr(i + 1);
      break;
    }
  }
  if (i == url.size()) {  // ended without a "/"
    if (host_begin == npos) {
      host_begin = token;
      host_end = url.size();
    } else if (port_begin != npos && port_end == npos) {
      port_end = url.size();
    }
  }

  if (host_begin == npos || host_end == host_begin) return WN_URL_NO_HOST;
  // A longer host does not fit the host fields; cutting it would connect to
  // some other host.
  if (host_end - host_begin > kHostChars) return WN_URL_NO_HOST;
  out->host = url.substr(host_begin, host_end - host_begin);

  if (port_begin == npos) {
    out->port = kDefaultPort;
  } else if (!PortValue(url.substr(port_begin, port_end - port_begin), &out->port)) {
    return WN_URL_BAD_PORT;
  }
  return 0;
}

}  // namespace wirelet
