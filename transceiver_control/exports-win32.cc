// Vantor.dll's unload hook.
#include <windows.h>

#include "transceiver_control/exports.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // On FreeLibrary stop the worker; joining it is impossible under the loader
  // lock, so Unload waits for its loop to end instead. At process exit the
  // worker is already gone and the system releases the port.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vantor::ModuleRig().Unload(false);
  return TRUE;
}
