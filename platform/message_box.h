// A modal message with an OK button. Texts are code page 1251; Windows shows
// them through the W functions (correct in any locale), elsewhere the text is
// printed on stderr in UTF-8.
#pragma once

#include <string>

namespace platform {

void ShowMessageBox(const std::string& text, const std::string& caption);

}  // namespace platform
