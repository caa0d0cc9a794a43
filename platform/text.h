// Byte-string helpers shared by the libraries: searches and replacements the
// way the class library's string does them (left to right, replaced text not
// scanned again).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `text` contains `what` starting after its first byte.
inline bool ContainsAfterFirst(std::string_view text, std::string_view what) {
  return text.size() > 1 && text.find(what, 1) != std::string_view::npos;
}

inline bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Replaces every occurrence of `from` (non-empty), left to right, without
// rescanning replaced text; one pass into a new string, so many hits in a
// long text stay linear.
inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t hit = text.find(from);
  if (hit == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t pos = 0;
  do {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    hit = text.find(from, pos);
  } while (hit != std::string::npos);
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

}  // namespace platform
