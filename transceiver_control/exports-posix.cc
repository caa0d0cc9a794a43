// libvantor.so's unload hook: dlclose or process exit stops the worker and
// closes the port.
#include "transceiver_control/exports.h"

__attribute__((destructor)) static void UnloadVantor() { vantor::ModuleRig().Unload(true); }
