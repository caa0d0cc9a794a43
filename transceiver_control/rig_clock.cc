#include "transceiver_control/rig_clock.h"

#include <chrono>
#include <thread>

namespace vantor {

namespace {

class SteadyClock : public RigClock {
 public:
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint64_t NowMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

}  // namespace

RigClock& RealClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace vantor
