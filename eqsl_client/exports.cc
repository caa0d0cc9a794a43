// Ambrel.dll's exports over the one module state: notifications go to the
// host window with SendMessage, popups are message boxes on the reporting
// thread, each request runs on a CreateThread worker.
#include <windows.h>

#include "eqsl_client/ambrel.h"
#include "eqsl_client/ambrel_module.h"

namespace {

// Registered when the library is loaded (the numbers are the same
// system-wide for the same name).
const UINT g_string_message = RegisterWindowMessageA(ambrel::kStringMessageName);
const UINT g_int_message = RegisterWindowMessageA(ambrel::kIntMessageName);
const UINT g_response_message = RegisterWindowMessageA(ambrel::kResponseMessageName);

HWND HostWindow();

class WindowSink : public ambrel::HostSink {
 public:
  void StringMessage(const char* text) override {
    SendMessageA(HostWindow(), g_string_message, 0, reinterpret_cast<LPARAM>(text));
  }
  void IntMessage(int code) override {
    SendMessageA(HostWindow(), g_int_message, 0, static_cast<LPARAM>(code));
  }
  void ResponseMessage(const char* text) override {
    SendMessageA(HostWindow(), g_response_message, 0, reinterpret_cast<LPARAM>(text));
  }
  void CopyData(unsigned long kind, const char* data, std::size_t size) override {
    COPYDATASTRUCT copy;
    copy.dwData = kind;
    copy.cbData = static_cast<DWORD>(size);
    copy.lpData = const_cast<char*>(data);
    SendMessageA(HostWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  }
  void ShowMessageBox(const char* text) override {
    MessageBoxA(nullptr, text, ambrel::kPopupCaption, MB_OK);
  }
};

// A worker holds a reference to the library, so a host that frees it while a
// request runs does not pull the code from under the worker.
class Win32Workers : public ambrel::WorkerStarter {
 public:
  bool Start(void (*body)(void*), void* arg) override {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&Run), &self))
      self = nullptr;
    Job* job = new Job{body, arg, self};
    HANDLE thread = CreateThread(nullptr, 0, Run, job, 0, nullptr);
    if (!thread) {
      if (self) FreeLibrary(self);
      delete job;
      return false;
    }
    CloseHandle(thread);
    return true;
  }
  void SleepMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }

 private:
  struct Job {
    void (*body)(void*);
    void* arg;
    HMODULE self;
  };
  static DWORD WINAPI Run(LPVOID param) {
    Job job = *static_cast<Job*>(param);
    delete static_cast<Job*>(param);
    job.body(job.arg);
    if (job.self) FreeLibraryAndExitThread(job.self, 0);
    return 0;
  }
};

WindowSink g_sink;
Win32Workers g_workers;
ambrel::AmbrelModule g_module(&g_sink, &g_workers, &platform::SystemSockets());

HWND HostWindow() { return reinterpret_cast<HWND>(g_module.window()); }

}  // namespace

extern "C" {

int __stdcall Break() { return g_module.Break(); }

int __stdcall GetQSLRoute(const char* call) { return g_module.GetQSLRoute(call); }

int __stdcall ImportLog(const char* user, const char* password, const char* call,
                        const char* date, const char* time_on, const char* band,
                        const char* mode, const char* rst_sent, const char* comment,
                        const char* program_id) {
  return g_module.ImportLog(user, password, call, date, time_on, band, mode, rst_sent, comment,
                            program_id);
}

int __stdcall InitInstance(void* window) {
  return g_module.InitInstance(reinterpret_cast<std::uintptr_t>(window));
}

int __stdcall SetInternetGate(const char* host, const char* port) {
  return g_module.SetInternetGate(host, port);
}

int __stdcall ShowPopupMessages(int show) { return g_module.ShowPopupMessages(show); }

int __stdcall ValidateUser(const char* user, const char* password) {
  return g_module.ValidateUser(user, password);
}

int __stdcall VerifyQSO(const char* call_from, const char* call_to, const char* date,
                        const char* band, const char* mode) {
  return g_module.VerifyQSO(call_from, call_to, date, band, mode);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // At process exit (reserved != NULL) Winsock may be gone already.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) g_module.Unload();
  return TRUE;
}

}  // extern "C"
