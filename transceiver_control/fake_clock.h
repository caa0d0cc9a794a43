// Test clock: every pause is only `scale` of what was asked (0: a yield),
// so a worker paced for a radio runs through its cycles quickly; the time
// asked for is summed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "transceiver_control/rig_clock.h"

namespace vantor {

class FastClock : public RigClock {
 public:
  explicit FastClock(double scale = 0.0) : scale_(scale) {}

  void SleepMs(int ms) override {
    asked_ms_ += static_cast<uint64_t>(ms);
    const auto real = std::chrono::microseconds(static_cast<int64_t>(ms * 1000 * scale_));
    if (real.count() > 0) std::this_thread::sleep_for(real);
    else std::this_thread::yield();
  }
  uint64_t AskedMs() const { return asked_ms_.load(); }

 private:
  const double scale_;
  std::atomic<uint64_t> asked_ms_{0};
};

}  // namespace vantor
