// Demo of the callbook bridge as the host uses it: pass a call sign to the
// callbook (starting it from its registered folder when missing), then close
// it.   tamsel_demo.exe CALLSIGN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  const char* call = argc > 1 ? argv[1] : "UA3ABC";
  HMODULE dll = LoadLibraryA("Tamsel.dll");
  if (!dll) {
    std::printf("Tamsel.dll not found\n");
    return 1;
  }
  auto pass = reinterpret_cast<int(__stdcall*)(const char*)>(GetProcAddress(dll, "PassToCbk"));
  auto close = reinterpret_cast<int(__stdcall*)()>(GetProcAddress(dll, "CloseCbk"));
  int result = pass(call);
  std::printf("PassToCbk(\"%s\") = %d%s\n", call, result, result ? "" : " (callbook started, not yet there)");
  for (int i = 0; i < 100 && !result; ++i) {
    Sleep(100);
    if (FindWindowA(nullptr, "Brantic - Online Internet Callbook")) result = pass(call);
  }
  std::printf("PassToCbk(\"%s\") = %d\n", call, result);
  std::printf("CloseCbk() = %d\n", close());
  return result ? 0 : 1;
}
