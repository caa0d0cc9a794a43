#include "platform/message_box.h"

#include <cstdio>

#include "platform/codepage.h"

namespace platform {

void ShowMessageBox(const std::string& text, const std::string& /*caption*/) {
  std::string line = platform::Cp1251ToUtf8(text);
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

}  // namespace platform
