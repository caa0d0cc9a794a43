// Plain byte-string helpers of the report generator: forward searches and
// replacements the way the class library's string does them.
#pragma once

#include <string>
#include <string_view>

namespace report_text {

// Whether `text` contains `what` starting after its first byte.
inline bool ContainsAfterFirst(std::string_view text, std::string_view what) {
  return text.size() > 1 && text.find(what, 1) != std::string_view::npos;
}

inline bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Replaces every occurrence of `from` (non-empty), left to right, without
// rescanning replaced text.
inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace report_text
