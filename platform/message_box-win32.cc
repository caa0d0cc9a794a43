#include "platform/message_box.h"

#include <windows.h>

#include "platform/codepage.h"

namespace platform {

static std::wstring Wide(const std::string& text) { return platform::Cp1251ToWide(text); }

void ShowMessageBox(const std::string& text, const std::string& caption) {
  // Owned by the caller's active window, as the class library's boxes are.
  MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
}

}  // namespace platform
