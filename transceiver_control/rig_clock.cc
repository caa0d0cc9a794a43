#include "transceiver_control/rig_clock.h"

#include "platform/env.h"

namespace vantor {

namespace {

// The operating system's sleep, through the platform's Env.
class SystemClock : public RigClock {
 public:
  void SleepMs(int ms) override { platform::Env::Default().SleepForMilliseconds(ms); }
};

}  // namespace

RigClock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantor
