// A stand-in for Visual FoxPro's application object _vfp: an IDispatch with
// the one method the window-subclassing server calls, Eval. An expression
// "name(h,m,w,l)" (four unsigned numbers, spaces allowed) runs the handler
// registered under that name; anything else fails as FoxPro's Eval would.
#ifndef TESTS_SUPPORT_FOXPRO_STANDIN_H_
#define TESTS_SUPPORT_FOXPRO_STANDIN_H_

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CFoxStandin : public IDispatch {
 public:
  struct Call {
    std::wstring expression;
    std::wstring name;
    uint32_t args[4] = {0, 0, 0, 0};
    DWORD thread = 0;
    LCID locale = 0;
    WORD flags = 0;
    bool iid_null = false;
    bool wants_result = false;  // a result VARIANT was given, VT_EMPTY
  };
  // Fills *result (VT_EMPTY on entry) and returns Eval's outcome.
  using Handler = std::function<HRESULT(const Call& call, VARIANT* result)>;

  // has_eval false: an object without an "Eval" method.
  explicit CFoxStandin(bool has_eval = true) : has_eval_(has_eval) {}
  virtual ~CFoxStandin() = default;

  void SetHandler(const std::wstring& name, Handler handler) { handlers_[name] = std::move(handler); }
  std::vector<Call> calls;
  LONG references() const { return references_; }

  // Handlers that return an integer (VT_I4) or a string.
  static Handler ReturnsInt(int32_t value);
  static Handler ReturnsText(const wchar_t* text);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override;

 private:
  bool has_eval_;
  LONG references_ = 1;  // the test's own reference; never deleted by Release
  std::map<std::wstring, Handler> handlers_;
};

#endif  // TESTS_SUPPORT_FOXPRO_STANDIN_H_
