// The window-subclassing object without COM or Windows: the module-wide map
// of subclassed windows, each object's members and the per-message dispatch
// decision. The Windows layer (wnd_subclass-win32.cc) supplies the window
// operations and FoxPro's Eval; tests supply fakes.
#ifndef WINDOW_SUBCLASS_SUBCLASS_CORE_H_
#define WINDOW_SUBCLASS_SUBCLASS_CORE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "window_subclass/velkin_ids.h"

namespace velkin {

// What a member reports. The error values are the ids of their texts in the
// module's string table.
enum class Status : int {
  kOk = 0,
  kFalse = 1,
  kNullPointer = 2,
  kFail = 3,
  kNoFoxDispatch = IDS_NO_FOX_DISPATCH,
  kHandlerCallFailed = IDS_HANDLER_CALL_FAILED,
  kAlreadySubclassed = IDS_ALREADY_SUBCLASSED,
  kNotSubclassed = IDS_NOT_SUBCLASSED,
  kMessageAlreadyAdded = IDS_MESSAGE_ALREADY_ADDED,
  kMessageNotAdded = IDS_MESSAGE_NOT_ADDED,
  kEvalNotFound = IDS_EVAL_NOT_FOUND,
  kNoMessageInProgress = IDS_NO_MESSAGE_IN_PROGRESS,
  kBadPlacement = IDS_BAD_PLACEMENT,
  kReceivesAll = IDS_RECEIVES_ALL,
};

// Where the handler runs relative to the window's own procedure.
constexpr uint8_t PLACE_BEFORE = 0;
constexpr uint8_t PLACE_AFTER = 1;
constexpr uint8_t PLACE_BOTH = 2;

constexpr uint32_t MSG_DESTROY = 0x0002;
constexpr uint32_t MSG_NCDESTROY = 0x0082;

using WindowHandle = uintptr_t;
using ProcHandle = uintptr_t;  // a window procedure, opaque here
using MsgResult = intptr_t;

// What one call of FoxPro's Eval gave.
struct EvalResult {
  bool ok = false;      // the call succeeded
  bool is_int = false;  // its result was a 32-bit integer (VT_I4)
  int32_t value = 0;
};

// FoxPro's application object as the module holds it (none until given).
class FoxEvaluator {
 public:
  virtual ~FoxEvaluator() = default;
  virtual bool Attached() const = 0;
  virtual EvalResult Evaluate(const std::u16string& expression) = 0;
};

// The window operations that subclassing needs.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual bool IsWindow(WindowHandle window) = 0;
  // Makes the module's procedure the window's; *previous is the one before.
  virtual bool Install(WindowHandle window, ProcHandle* previous) = 0;
  virtual bool Restore(WindowHandle window, ProcHandle previous) = 0;
};

// The handler expression for one message: handler "(h,m,w,l)", unsigned
// decimals without spaces.
std::u16string FormatHandlerCall(const std::u16string& handler, uint32_t window, uint32_t message,
                                 uint32_t wparam, uint32_t lparam);
// The test call made when a window is subclassed: handler "(0, 0, 0, 0)".
std::u16string FormatTestCall(const std::u16string& handler);

// How one message reaches the handler.
struct Route {
  bool receive_all = false;
  bool listed = false;  // the message is in the window's list
  uint8_t placement = PLACE_BEFORE;
};

// The dispatch decision for one message: which of the handler and the
// previous procedure run, in what order, and the message result. `handled`
// is the owner's flag, which the handler may set during `evaluate`.
MsgResult DecideMessage(const Route& route, bool& handled, const std::function<EvalResult()>& evaluate,
                        const std::function<MsgResult()>& call_previous);

class CWndSubclassCore;

struct SubclassEntry {
  WindowHandle window = 0;
  std::vector<std::pair<uint32_t, uint8_t>> messages;  // message, placement
  bool receive_all = false;
  std::u16string handler;
  ProcHandle previous = 0;
  CWndSubclassCore* owner = nullptr;
};

// Module-wide state: the subclass map (insertion order, linear search) and
// the platform it works on. One per process.
class CSubclassModule {
 public:
  CSubclassModule(WindowSystem& windows, FoxEvaluator& fox) : windows_(windows), fox_(fox) {}

  SubclassEntry* Find(WindowHandle window);
  const std::vector<SubclassEntry>& entries() const { return entries_; }
  WindowSystem& windows() { return windows_; }
  FoxEvaluator& fox() { return fox_; }

  // A message for a subclassed window. `call_previous` runs the previous
  // procedure with the given wParam and lParam. Returns false (and leaves
  // *result alone) when the window is not in the map.
  bool OnMessage(WindowHandle window, uint32_t message, uint32_t wparam, uint32_t lparam,
                 const std::function<MsgResult(ProcHandle, uint32_t, uint32_t)>& call_previous,
                 MsgResult* result);

  // Forgets every entry without touching the windows (module unload).
  void Discard() { entries_.clear(); }

 private:
  friend class CWndSubclassCore;
  bool Add(SubclassEntry entry);
  // Restores the window's previous procedure and removes the entry.
  bool Unsubclass(WindowHandle window);

  WindowSystem& windows_;
  FoxEvaluator& fox_;
  std::vector<SubclassEntry> entries_;
};

// The members of one WndSubclass object. Null-pointer checks of out
// arguments belong to the COM layer; the rest of each algorithm is here.
class CWndSubclassCore {
 public:
  explicit CWndSubclassCore(CSubclassModule& module) : module_(module) {}
  virtual ~CWndSubclassCore() = default;
  CWndSubclassCore(const CWndSubclassCore&) = delete;
  CWndSubclassCore& operator=(const CWndSubclassCore&) = delete;

  Status SubclassWindow(WindowHandle window, const std::u16string& handler, bool receive_all, bool* ret);
  Status AddMessage(WindowHandle window, uint32_t message, uint8_t placement, bool* ret);
  Status RemoveMessage(WindowHandle window, uint32_t message);
  Status UnSubclassWindow(WindowHandle window);
  Status RemoveMessageAll(WindowHandle window);
  bool handled() const { return handled_; }
  void set_handled(bool value) { handled_ = value; }
  Status ChangeMessageParam(uint32_t wparam, uint32_t lparam);

  // Unsubclasses every window this object owns (the object is going away).
  void UnsubclassAll();

 protected:
  // Keep the object alive while one of its windows' messages is dispatched
  // (a handler may release the last reference).
  virtual void Hold() {}
  virtual void Unhold() {}

 private:
  friend class CSubclassModule;
  // The message being dispatched; lives on the dispatching stack frame.
  struct Frame {
    WindowHandle window;
    uint32_t message;
    uint32_t wparam;
    uint32_t lparam;
  };

  CSubclassModule& module_;
  bool handled_ = false;
  Frame* current_ = nullptr;  // none when no message is in progress
};

}  // namespace velkin

#endif  // WINDOW_SUBCLASS_SUBCLASS_CORE_H_
