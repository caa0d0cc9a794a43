// The library's one controller, shared by the exports and the platform's
// unload hook.
#pragma once

#include "transceiver_control/rig_control.h"

namespace vantor {

CRigControl& ModuleRig();

}  // namespace vantor
