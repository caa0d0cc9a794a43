// Time as the engine sees it: the pauses between commands and worker steps,
// and a monotonic reading to bound waits. The real clock is the default;
// tests pass one that runs faster or counts what was asked of it.
#pragma once

#include <cstdint>

namespace vantor {

class RigClock {
 public:
  virtual ~RigClock() = default;
  virtual void SleepMs(int ms) = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual uint64_t NowMs() = 0;
};

// The process's steady clock; shared, stateless.
RigClock& RealClock();

}  // namespace vantor
