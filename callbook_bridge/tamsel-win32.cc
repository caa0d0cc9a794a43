// The callbook bridge keeps no state: every call finds the callbook's main
// window by its title and talks to it with synchronous window messages.
#include "callbook_bridge/tamsel.h"

#include <windows.h>

#include <cstring>

namespace {

const char kCallbookTitle[] = "Brantic - Online Internet Callbook";
const char kRegistryKey[] = "software\\Ostmere\\Brantic";
const char kPathValue[] = "Path";
const char kProgramName[] = "\\brantic.exe";

constexpr size_t kCallBufferSize = 16;   // zero-filled call-sign buffer
constexpr size_t kCallMaxChars = 12;     // characters taken from the call sign
constexpr DWORD kCopyDataBytes = 13;     // call sign plus at least one zero
constexpr ULONG_PTR kCopyDataKind = 1;
constexpr WPARAM kCopyDataWParam = 1;
constexpr size_t kCommandLineSize = 261;

HWND FindCallbook() { return FindWindowA(nullptr, kCallbookTitle); }

// Starts the callbook from the folder named in the registry. Returns without
// starting anything when the key is missing or the folder does not fit the
// command line. The program path is quoted so that a folder with spaces
// cannot make Windows run a different program ("C:\Program.exe").
void StartCallbook() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;

  char folder[kCommandLineSize] = {};
  DWORD size = 0;
  bool fits = true;
  if (RegQueryValueExA(key, kPathValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    // Quotes, folder, file name and terminator must fit.
    if (size >= sizeof folder || size + 2 + sizeof kProgramName > kCommandLineSize) {
      fits = false;
    } else {
      DWORD read = sizeof folder - 1;
      if (RegQueryValueExA(key, kPathValue, nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &read) !=
          ERROR_SUCCESS)
        folder[0] = '\0';
      folder[sizeof folder - 1] = '\0';
    }
  }
  RegCloseKey(key);
  if (!fits) return;

  char command[kCommandLineSize] = {};
  size_t len = std::strlen(folder);
  if (len + 2 + std::strlen(kProgramName) + 1 > sizeof command) return;
  command[0] = '"';
  std::memcpy(command + 1, folder, len);
  std::memcpy(command + 1 + len, kProgramName, std::strlen(kProgramName));
  command[1 + len + std::strlen(kProgramName)] = '"';
  // Started restored and not waited for (WinExec would wait until the
  // program is idle); the result is not examined.
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_RESTORE;
  PROCESS_INFORMATION process;
  if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

extern "C" int __stdcall PassToCbk(const char* call_sign) {
  char buffer[kCallBufferSize] = {};
  if (call_sign) {
    for (size_t i = 0; i < kCallMaxChars && call_sign[i]; ++i) buffer[i] = call_sign[i];
  }
  if (buffer[0] == '\0') return 0;

  HWND window = FindCallbook();
  if (!window) {
    StartCallbook();
    // No waiting for the started program: the next call delivers.
    window = FindCallbook();
    if (!window) return 0;
  }

  COPYDATASTRUCT data;
  data.dwData = kCopyDataKind;
  data.cbData = kCopyDataBytes;
  data.lpData = buffer;
  SendMessageA(window, WM_COPYDATA, kCopyDataWParam, reinterpret_cast<LPARAM>(&data));

  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  SetFocus(window);
  return 1;
}

extern "C" int __stdcall CloseCbk(void) {
  HWND window = FindCallbook();
  if (!window) return 0;
  SendMessageA(window, WM_CLOSE, 0, 0);
  return 1;
}
