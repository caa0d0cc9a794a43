// Time as the engine sees it: the pauses between commands, between the
// worker's steps and while StopWorker waits. The real clock is the default;
// tests pass one that runs faster.
#pragma once

namespace vantor {

class RigClock {
 public:
  virtual ~RigClock() = default;
  virtual void SleepMs(int ms) = 0;
};

// Real pauses of the calling thread; shared, stateless.
RigClock& RealClock();

}  // namespace vantor
