// The WndSubclass COM object: IWndSubclass (dual, IDispatch served from the
// module's type library), ISupportErrorInfo, the window procedure that
// subclassed windows get, and FoxPro's Eval. The rules themselves are in
// subclass_core.cc.
#include <windows.h>
#include <dispex.h>
#include <oleauto.h>

#include <new>
#include <string>

#include "velkin.h"
#include "window_subclass/subclass_core.h"
#include "window_subclass/velkin_ids.h"
#include "window_subclass/velkin_module-win32.h"

namespace velkin {

namespace {

// LOCALE_SYSTEM_DEFAULT, as FoxPro is called.
constexpr LCID kFoxLocale = 2048;
// Error information names this ProgID as its source; the empty wide literal joins with the narrow
// macro, so the whole ProgID becomes a wide string.
const wchar_t kErrorSource[] = L"" VELKIN_PROGID_VERSIONED;
// Description used when the resource string for a status cannot be loaded.
const wchar_t kUnknownError[] = L"Unknown Error";

// Copies SysStringLen characters rather than stopping at the first null, so embedded nulls are
// kept; a null BSTR gives an empty string.
std::u16string FromBstr(BSTR text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// FoxPro's application object (_vfp), module-wide.
class CFoxDispatch : public FoxEvaluator {
 public:
  bool Attached() const override { return dispatch_ != nullptr; }

  // Calls FoxPro's Eval through IDispatch::Invoke with the expression as its one BSTR argument.
  // The outcome stays as constructed when nothing is attached or the BSTR cannot be allocated. A
  // successful call sets ok, and only a VT_I4 result also sets is_int and value, so a string or
  // double result comes back ok with no integer.
  EvalResult Evaluate(const std::u16string& expression) override {
    EvalResult outcome;
    if (dispatch_ == nullptr) return outcome;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(expression.data()),
                                         static_cast<UINT>(expression.size()));
    if (argument.bstrVal == nullptr) return outcome;
    // One positional argument and no named arguments.
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // The handler may hand over another _vfp during its call.
    IDispatch* dispatch = dispatch_;
    // The local reference keeps the object alive through Invoke even if Attach replaces and
    // releases dispatch_ during the call.
    dispatch->AddRef();
    HRESULT hr = dispatch->Invoke(eval_id_, IID_NULL, kFoxLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    dispatch->Release();
    if (SUCCEEDED(hr)) {
      outcome.ok = true;
      if (result.vt == VT_I4) {
        outcome.is_int = true;
        outcome.value = result.lVal;
      }
    }
    // Clearing the argument frees the BSTR allocated above; the result is cleared whatever type
    // Eval returned.
    VariantClear(&result);
    VariantClear(&argument);
    return outcome;
  }

  // Holds `dispatch` in place of the earlier one.
  void Attach(IDispatch* dispatch, DISPID eval_id) {
    // AddRef comes before releasing the earlier object, so attaching the same object again never
    // drops its last reference in between.
    dispatch->AddRef();
    IDispatch* earlier = dispatch_;
    dispatch_ = dispatch;
    eval_id_ = eval_id;
    if (earlier != nullptr) earlier->Release();
  }

  // Returns a new reference the caller must release, or null when nothing is attached.
  IDispatch* Get() const {
    if (dispatch_ != nullptr) dispatch_->AddRef();
    return dispatch_;
  }

  // With release false the pointer is only forgotten; ShutDownWndSubclass passes false when the
  // process is ending, so no call goes into FoxPro's object then.
  void Detach(bool release) {
    if (release && dispatch_ != nullptr) dispatch_->Release();
    dispatch_ = nullptr;
  }

 private:
  IDispatch* dispatch_ = nullptr;
  DISPID eval_id_ = DISPID_UNKNOWN;
};

// Declared ahead so Install can store them and SubclassProc can recognise them as a class
// procedure.
LRESULT CALLBACK SubclassProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK SubclassProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Windows keep their character set: an ANSI window gets the ANSI procedure,
// so that its character messages reach FoxPro as the host sees them.
class CWin32Windows : public WindowSystem {
 public:
  bool IsWindow(WindowHandle window) override { return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE; }

  // Swaps in the procedure that matches the window's character set and returns the old one through
  // previous. SetWindowLongPtr returns 0 both on failure and when the old value was 0, so the last
  // error is cleared first and only a zero return with an error set counts as failure.
  bool Install(WindowHandle window, ProcHandle* previous) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    SetLastError(0);
    LONG_PTR earlier = IsWindowUnicode(hwnd)
                           ? SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProcW))
                           : SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProcA));
    if (earlier == 0 && GetLastError() != 0) return false;
    *previous = static_cast<ProcHandle>(earlier);
    return true;
  }

  // Uses the same zero-plus-error test as Install; true means the saved procedure is back in
  // place.
  bool Restore(WindowHandle window, ProcHandle previous) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    SetLastError(0);
    LONG_PTR ours = IsWindowUnicode(hwnd) ? SetWindowLongPtrW(hwnd, GWLP_WNDPROC, static_cast<LONG_PTR>(previous))
                                          : SetWindowLongPtrA(hwnd, GWLP_WNDPROC, static_cast<LONG_PTR>(previous));
    return !(ours == 0 && GetLastError() != 0);
  }
};

CFoxDispatch g_fox;
CWin32Windows g_windows;
// g_module takes references to g_windows and g_fox, which are defined above it so they are
// constructed first.
CSubclassModule g_module(g_windows, g_fox);

// Shared body of both window procedures; unicode picks the A or W calls used to pass a message on.
// The module gets first say and returns true when result is final; call_previous lets it forward
// to the saved procedure.
LRESULT SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool unicode) {
  auto call_previous = [&](ProcHandle previous, uint32_t wp, uint32_t lp) -> MsgResult {
    WNDPROC proc = reinterpret_cast<WNDPROC>(previous);
    // Parameters travel as 32-bit values, so lp is sign-extended back through int32_t: 0xFFFFFFFF
    // becomes an LPARAM of -1, while wp is zero-extended.
    LPARAM l = static_cast<LPARAM>(static_cast<int32_t>(lp));
    return unicode ? CallWindowProcW(proc, window, message, wp, l) : CallWindowProcA(proc, window, message, wp, l);
  };
  MsgResult result = 0;
  if (g_module.OnMessage(reinterpret_cast<WindowHandle>(window), message, static_cast<uint32_t>(wparam),
                         static_cast<uint32_t>(lparam), call_previous, &result))
    return result;
  // A window no longer in the map that still calls this procedure (someone
  // subclassed it after us and kept us as their previous procedure): the
  // previous procedure is unknown, so the window's class procedure serves it.
  WNDPROC class_proc = reinterpret_cast<WNDPROC>(unicode ? GetClassLongPtrW(window, GCLP_WNDPROC)
                                                         : GetClassLongPtrA(window, GCLP_WNDPROC));
  // A class procedure that is one of ours would lead straight back here, so it is skipped and
  // DefWindowProc answers instead.
  if (class_proc != nullptr && class_proc != SubclassProcA && class_proc != SubclassProcW)
    return unicode ? CallWindowProcW(class_proc, window, message, wparam, lparam)
                   : CallWindowProcA(class_proc, window, message, wparam, lparam);
  return unicode ? DefWindowProcW(window, message, wparam, lparam) : DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK SubclassProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return SubclassProc(window, message, wparam, lparam, false);
}

LRESULT CALLBACK SubclassProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return SubclassProc(window, message, wparam, lparam, true);
}

// Sets the thread's error information from string `id` and returns the
// exception code FoxPro reports as an OLE exception.
HRESULT ReportError(int id) {
  // LoadStringW returns 0 when the string is missing; longer texts are cut to 255 characters.
  wchar_t text[256];
  if (LoadStringW(g_module_instance, static_cast<UINT>(id), text, 256) <= 0) lstrcpyW(text, kUnknownError);
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(GUID_NULL);
    create->SetSource(const_cast<LPOLESTR>(kErrorSource));
    create->SetDescription(text);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      // SetErrorInfo keeps its own reference, so ours is released right after.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  // Returned even when the error object could not be created.
  return DISP_E_EXCEPTION;
}

// The four plain statuses map to standard codes; every other status is used as a string resource
// id for ReportError, so its numeric value selects the error text.
HRESULT ToHresult(Status status) {
  switch (status) {
    case Status::kOk:
      return S_OK;
    case Status::kFalse:
      return S_FALSE;
    case Status::kNullPointer:
      return E_POINTER;
    case Status::kFail:
      return E_FAIL;
    default:
      return ReportError(static_cast<int>(status));
  }
}

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// COM shell around CWndSubclassCore: each IWndSubclass method converts its arguments, calls the
// core and turns the Status into an HRESULT.
class CWndSubclass final : public IWndSubclass, public ISupportErrorInfo, public CWndSubclassCore {
 public:
  // Counted so the module does not unload while this object lives.
  CWndSubclass() : CWndSubclassCore(g_module) { ObjectCreated(); }

  ~CWndSubclass() override {
    // Windows get their procedures back before ObjectDestroyed lets the module count reach zero.
    UnsubclassAll();
    if (interface_info_ != nullptr) interface_info_->Release();
    if (dispatch_info_ != nullptr) dispatch_info_->Release();
    ObjectDestroyed();
  }

  // Type information for IDispatch, from the module's own type library.
  HRESULT LoadTypeInfo() {
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(g_module_instance, path, MAX_PATH) == 0) return E_FAIL;
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library from this DLL's own path without registering it.
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = library->GetTypeInfoOfGuid(IID_IWndSubclass, &dispatch_info_);
    library->Release();
    if (FAILED(hr)) return hr;
    // Invoke goes through the vtable part of the dual interface.
    HREFTYPE vtable_part;
    // Index -1 on a dual interface's dispatch type info yields its vtable interface; if that
    // lookup fails, the dispatch info itself is shared, with its own reference.
    if (SUCCEEDED(dispatch_info_->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_part)) &&
        SUCCEEDED(dispatch_info_->GetRefTypeInfo(vtable_part, &interface_info_)))
      return S_OK;
    interface_info_ = dispatch_info_;
    interface_info_->AddRef();
    return S_OK;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown, IDispatch and IWndSubclass all return the same pointer, which keeps the object's
    // COM identity the same for each.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IWndSubclass)) {
      *object = static_cast<IWndSubclass*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    // references_ starts at 1 for the creator; the object deletes itself when the count reaches 0.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    // Only IWndSubclass members set error information.
    return IsEqualIID(riid, IID_IWndSubclass) ? S_OK : S_FALSE;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // Not null here: CreateWndSubclass hands out the object only after LoadTypeInfo succeeded.
    dispatch_info_->AddRef();
    *info = dispatch_info_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return dispatch_info_->GetIDsOfNames(names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* bad_argument) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // "Set o.pFoxDispatch = x" arrives as a put by reference; the property
    // has one put for both.
    if (flags & DISPATCH_PROPERTYPUTREF) flags = static_cast<WORD>((flags & ~DISPATCH_PROPERTYPUTREF) | DISPATCH_PROPERTYPUT);
    // The type library does the argument conversion and calls the vtable methods below.
    HRESULT hr = interface_info_->Invoke(static_cast<IWndSubclass*>(this), id, flags, params, result, exception,
                                         bad_argument);
    // When ITypeInfo::Invoke reports an exception without a description, it is filled from the
    // thread's error information.
    if (hr == DISP_E_EXCEPTION && exception != nullptr && exception->bstrDescription == nullptr) {
      // Pass the member's error information on to a late-bound caller.
      IErrorInfo* info = nullptr;
      if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        // EXCEPINFO needs scode or wCode, so scode is set when neither is.
        if (exception->scode == 0 && exception->wCode == 0) exception->scode = DISP_E_EXCEPTION;
        // GetErrorInfo clears the thread's error information, so it is put back for callers that
        // ask for it.
        SetErrorInfo(0, info);
        info->Release();
      }
    }
    return hr;
  }

  // IWndSubclass
  HRESULT STDMETHODCALLTYPE SubclassWindow(OLE_HANDLE window, BSTR handler, VARIANT_BOOL receive_all,
                                           VARIANT_BOOL* ret) override {
    // A null or empty handler is refused with E_POINTER, the same as a null ret.
    if (ret == nullptr || handler == nullptr || SysStringLen(handler) == 0) return E_POINTER;
    bool done = false;
    Status status =
        CWndSubclassCore::SubclassWindow(static_cast<WindowHandle>(window), FromBstr(handler), receive_all != 0, &done);
    *ret = ToVariantBool(done);
    return ToHresult(status);
  }
  HRESULT STDMETHODCALLTYPE AddMessage(OLE_HANDLE window, ULONG message, BYTE placement, VARIANT_BOOL* ret) override {
    if (ret == nullptr) return E_POINTER;
    bool done = false;
    Status status = CWndSubclassCore::AddMessage(static_cast<WindowHandle>(window), message, placement, &done);
    *ret = ToVariantBool(done);
    return ToHresult(status);
  }
  HRESULT STDMETHODCALLTYPE RemoveMessage(OLE_HANDLE window, ULONG message) override {
    return ToHresult(CWndSubclassCore::RemoveMessage(static_cast<WindowHandle>(window), message));
  }
  HRESULT STDMETHODCALLTYPE UnSubclassWindow(OLE_HANDLE window) override {
    return ToHresult(CWndSubclassCore::UnSubclassWindow(static_cast<WindowHandle>(window)));
  }
  HRESULT STDMETHODCALLTYPE RemoveMessageAll(OLE_HANDLE window) override {
    return ToHresult(CWndSubclassCore::RemoveMessageAll(static_cast<WindowHandle>(window)));
  }
  HRESULT STDMETHODCALLTYPE get_IsHandled(VARIANT_BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = ToVariantBool(handled());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsHandled(VARIANT_BOOL value) override {
    // Any nonzero VARIANT_BOOL counts as true.
    set_handled(value != 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_pFoxDispatch(IDispatch** value) override {
    if (value == nullptr) return E_POINTER;
    *value = g_fox.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_pFoxDispatch(IDispatch* value) override {
    if (value == nullptr) return E_POINTER;
    // Eval is looked up once here, and its DISPID is kept for every later Evaluate.
    LPOLESTR name = const_cast<LPOLESTR>(L"Eval");
    DISPID eval_id = DISPID_UNKNOWN;
    HRESULT hr = value->GetIDsOfNames(IID_NULL, &name, 1, kFoxLocale, &eval_id);
    if (FAILED(hr)) {
      // Script objects may answer names only through IDispatchEx.
      IDispatchEx* extended = nullptr;
      if (SUCCEEDED(value->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&extended)))) {
        BSTR bname = SysAllocString(L"Eval");
        hr = bname == nullptr ? E_OUTOFMEMORY : extended->GetDispID(bname, fdexNameCaseInsensitive, &eval_id);
        SysFreeString(bname);
        extended->Release();
      }
    }
    // When no Eval is found, the object attached earlier stays in place.
    if (FAILED(hr)) return ReportError(static_cast<int>(Status::kEvalNotFound));
    g_fox.Attach(value, eval_id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ChangeMessageParam(ULONG wparam, ULONG lparam) override {
    return ToHresult(CWndSubclassCore::ChangeMessageParam(wparam, lparam));
  }

 protected:
  // Lets the core keep this object alive through COM reference counting.
  void Hold() override { AddRef(); }
  void Unhold() override { Release(); }

 private:
  LONG references_ = 1;
  ITypeInfo* dispatch_info_ = nullptr;
  ITypeInfo* interface_info_ = nullptr;
};

}  // namespace

// The object starts with one reference, and a successful QueryInterface adds another. The final
// Release drops the creator's reference, so a failure in LoadTypeInfo or QueryInterface deletes
// the object.
HRESULT CreateWndSubclass(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CWndSubclass* created = new (std::nothrow) CWndSubclass();
  if (created == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = created->LoadTypeInfo();
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

void ShutDownWndSubclass(bool process_ending) {
  // The subclass map is forgotten before FoxPro's object is detached.
  g_module.Discard();
  g_fox.Detach(!process_ending);
}

}  // namespace velkin
