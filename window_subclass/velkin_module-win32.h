// Module-wide parts of Velkin.dll shared by the object and the entry points.
#ifndef WINDOW_SUBCLASS_VELKIN_MODULE_H_
#define WINDOW_SUBCLASS_VELKIN_MODULE_H_

#include <windows.h>

namespace velkin {

extern HINSTANCE g_module_instance;

// Live WndSubclass objects and server locks (class factory references and
// LockServer); the module may unload only when both are zero.
void ObjectCreated();
void ObjectDestroyed();
void ServerLock();
void ServerUnlock();

// Creates a WndSubclass object and hands it out through `riid`.
HRESULT CreateWndSubclass(REFIID riid, void** object);
// Module unload: forgets the subclass map (the windows were given back when
// their objects went) and, unless the process is ending, releases FoxPro's
// object.
void ShutDownWndSubclass(bool process_ending);

}  // namespace velkin

#endif  // WINDOW_SUBCLASS_VELKIN_MODULE_H_
