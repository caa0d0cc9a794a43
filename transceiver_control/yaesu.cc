// Yaesu family: not driven yet; its models are accepted and every command is
// refused.
#include "transceiver_control/rig_family.h"

namespace vantor {

const RigFamily& YaesuFamily() { return RefusingFamily(); }

}  // namespace vantor
