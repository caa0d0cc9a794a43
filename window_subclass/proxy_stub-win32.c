/* The IWndSubclass proxy/stub inside Velkin.dll: the interpreted (-Oicf)
   proxy that widl generates from velkin.idl plus the routines a separate
   proxy DLL would export, under Prx names so that the module's own entry
   points can offer them first. */
#define PROXY_DELEGATION
#include <objbase.h>

/* mingw declares these only for C++; the generated proxy table uses them. */
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown *This, REFIID riid, void **ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown *This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown *This);

#include "velkin_p.c"

#include "window_subclass/proxy_stub-win32.h"

static const ProxyFileInfo *aProxyFileList[] = {&velkin_ProxyFileInfo, 0};

/* The proxy/stub class is the interface's IID, as MIDL does it. */
#define VELKIN_PROXY_CLSID (aProxyFileList[0]->pStubVtblList[0]->header.piid)

static CStdPSFactoryBuffer gPFactory = {0, 0, 0, 0};

void RPC_ENTRY GetProxyDllInfo(const ProxyFileInfo ***info, const CLSID **clsid) {
  *info = aProxyFileList;
  *clsid = VELKIN_PROXY_CLSID;
}

HRESULT PrxDllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) {
  return NdrDllGetClassObject(rclsid, riid, ppv, aProxyFileList, VELKIN_PROXY_CLSID, &gPFactory);
}

HRESULT PrxDllCanUnloadNow(void) { return NdrDllCanUnloadNow(&gPFactory); }

HRESULT PrxDllRegisterServer(HMODULE module) {
  return NdrDllRegisterProxy(module, aProxyFileList, VELKIN_PROXY_CLSID);
}

HRESULT PrxDllUnregisterServer(HMODULE module) {
  return NdrDllUnregisterProxy(module, aProxyFileList, VELKIN_PROXY_CLSID);
}

const CLSID *PrxClsid(void) { return VELKIN_PROXY_CLSID; }

ULONG WINAPI CStdStubBuffer_Release(IRpcStubBuffer *This) {
  return NdrCStdStubBuffer_Release(This, (IPSFactoryBuffer *)&gPFactory);
}

ULONG WINAPI CStdStubBuffer2_Release(IRpcStubBuffer *This) {
  return NdrCStdStubBuffer2_Release(This, (IPSFactoryBuffer *)&gPFactory);
}
