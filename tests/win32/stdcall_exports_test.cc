// Every C export of the 32-bit DLLs called through a plain function pointer
// with its arguments pushed by hand, and the stack pointer compared before
// and after: a stdcall function pops exactly its own arguments, so a wrong
// declaration (cdecl, a missing or extra parameter) shows as a moved stack.
// The host (FoxPro) declares every function stdcall; a moved stack there
// corrupts its frame. Each call takes a path that returns at once (no
// template, no port, an empty call sign); boxes and dialogs it opens are
// cancelled by a watcher thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "report_generator/cstring.h"

#if !defined(__i386__)
#error "stdcall clean-up exists only in the 32-bit build"
#endif

// vc_stdcall_probe(fn, args, count, &result): pushes args[count-1]..args[0],
// calls fn and returns how far the stack pointer moved across the call
// (0 when the callee removed exactly its arguments).
extern "C" int vc_stdcall_probe(void* fn, const uint32_t* args, int count, uint32_t* result);
asm(R"(
    .text
    .globl _vc_stdcall_probe
_vc_stdcall_probe:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  calll *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %esp, %eax
    subl %edi, %eax
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

// Cancels every dialog and message box this process shows, so that no call
// can hang the test.
class DialogCanceller {
 public:
  DialogCanceller() : thread_([this] { Run(); }) {}
  ~DialogCanceller() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      EnumWindows(Visit, 0);
      Sleep(50);
    }
  }
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && strcmp(cls, "#32770") == 0) {
      PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

uint32_t Ptr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct ExportCall {
  const char* name;
  std::vector<uint32_t> args;
};

// Calls each export of `dll` and expects it to leave the stack where it was.
void CheckExports(const char* dll, const std::vector<ExportCall>& calls) {
  HMODULE module = LoadLibraryA(dll);
  ASSERT_NE(module, nullptr) << dll << " error " << GetLastError();
  // Started after loading: a thread started before the load kept the
  // loader waiting under Wine.
  DialogCanceller canceller;
  for (const ExportCall& call : calls) {
    void* fn = reinterpret_cast<void*>(GetProcAddress(module, call.name));
    ASSERT_NE(fn, nullptr) << dll << " has no export " << call.name;
    uint32_t result = 0;
    printf("%s!%s\n", dll, call.name);
    fflush(stdout);
    int moved = vc_stdcall_probe(fn, call.args.data(), static_cast<int>(call.args.size()), &result);
    EXPECT_EQ(moved, 0) << dll << "!" << call.name << " with " << call.args.size()
                        << " arguments moved the stack by " << moved << " bytes";
  }
  FreeLibrary(module);
}

int __cdecl CdeclSum(int a, int b) { return a + b; }
int __stdcall StdcallSum(int a, int b) { return a + b; }

TEST(StdcallProbe, SeesWhoRemovesTheArguments) {
  const uint32_t args[] = {2, 3, 4};
  uint32_t result = 0;
  EXPECT_EQ(vc_stdcall_probe(reinterpret_cast<void*>(StdcallSum), args, 2, &result), 0);
  EXPECT_EQ(result, 5u);
  EXPECT_EQ(vc_stdcall_probe(reinterpret_cast<void*>(CdeclSum), args, 2, &result), -8);
  EXPECT_EQ(result, 5u);
  // One argument more than declared: the callee leaves it behind.
  EXPECT_EQ(vc_stdcall_probe(reinterpret_cast<void*>(StdcallSum), args, 3, &result), -4);
}

const char kNoTemplate[] = "Z:\\nonexistent\\folder\\NO_SUCH.TXS";
const char kNoDocument[] = "Z:\\nonexistent\\folder\\NO_SUCH.RTF";
const char kNoServer[] = "http://127.0.0.1:1/none";

TEST(StdcallExports, QuorvelPopsItsArguments) {
  CString template_path(kNoTemplate);
  CheckExports("Quorvel.dll", {
      {"AboutDLL", {}},
      {"LoadWord", {Ptr(kNoDocument)}},
      {"LoadWordHLM", {Ptr(kNoDocument)}},
      {"RunRep", {Ptr(kNoTemplate), 16}},
      {"RunReport", {Ptr(&template_path), 16}},
      {"RunRepSQL", {Ptr(kNoTemplate), 16, Ptr("")}},
      {"RunRepEx", {Ptr(kNoTemplate), 16, Ptr("")}},
      {"RunDial", {Ptr(kNoTemplate), 16}},
      {"RunRepDial", {Ptr(&template_path), 16}},
  });
}

TEST(StdcallExports, VantorPopsItsArguments) {
  char fa[13], oa[11], ma[10], fb[13], ob[11], mb[10];
  int vfo = 0, stage = 0;
  CheckExports("Vantor.dll", {
      {"IsOpened", {}},
      {"RigID", {}},
      // COM99 is mapped to nothing: initialisation stops at the port.
      {"RigControlInitialize", {99, 9600, Ptr("N"), 8, 1, 0, 0, Ptr("IC-706MKIIG"), 0,
                                Ptr("58"), 0, Ptr(&stage)}},
      {"RetValData", {Ptr(fa), Ptr(oa), Ptr(ma), Ptr(fb), Ptr(ob), Ptr(mb), Ptr(&vfo)}},
      {"PushToTalk", {0}},
      {"SelectVFO", {1}},
      {"SendSpecial", {Ptr("")}},
      {"SetFreqFormat", {0}},
      {"SetFrequency", {Ptr("14.025"), 0}},
      {"SetMode", {0, 0}},
      {"SplitOperation", {0, Ptr(""), Ptr("")}},
      {"ClosePort", {}},
  });
}

TEST(StdcallExports, WireletPopsItsArguments) {
  CheckExports("Wirelet.dll", {
      {"InitSocket", {}},
      {"SetGate", {0, Ptr(""), 0}},
      {"Get", {Ptr(kNoServer), 0, 0}},
      {"Post", {Ptr(kNoServer), Ptr("a=1"), 0, 0, Ptr("stdcall_probe")}},
      {"Break", {}},
      {"CloseSocket", {}},
  });
}

TEST(StdcallExports, TamselPopsItsArguments) {
  CheckExports("Tamsel.dll", {
      {"PassToCbk", {Ptr("")}},  // an empty call sign starts nothing
      {"CloseCbk", {}},
  });
}

TEST(StdcallExports, AmbrelPopsItsArguments) {
  // Refused arguments (empty call signs, user, password) start no request.
  const char* e = "";
  CheckExports("Ambrel.dll", {
      {"InitInstance", {0}},
      {"ShowPopupMessages", {0}},
      {"SetInternetGate", {Ptr(e), Ptr(e)}},
      {"GetQSLRoute", {Ptr(e)}},
      {"ValidateUser", {Ptr(e), Ptr(e)}},
      {"VerifyQSO", {Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e)}},
      {"ImportLog", {Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e), Ptr(e),
                     Ptr(e)}},
      {"Break", {}},
  });
}

TEST(StdcallExports, VelkinPopsItsArguments) {
  // Registration is left to its own test (it writes the prefix's registry).
  GUID no_class = {};
  void* factory = nullptr;
  CheckExports("Velkin.dll", {
      {"DllCanUnloadNow", {}},
      {"DllGetClassObject", {Ptr(&no_class), Ptr(&IID_IUnknown), Ptr(&factory)}},
  });
  EXPECT_EQ(factory, nullptr);
}

}  // namespace
