// Latency of the worker against the radio simulator (IC-706MKIIG on a pty):
// the time from SetFrequency to its set-frequency command arriving at the
// radio, and the interval between status polls. Not a test: it prints
// median and worst over N requests (default 300).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/radio_sim/radio_sim.h"
#include "transceiver_control/rig_control.h"
#include "transceiver_control/serial_port-posix.h"

using namespace std::chrono;

namespace {

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s n=%zu  median %.1f ms  p90 %.1f ms  worst %.1f ms\n", what, ms.size(),
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 300;
  radiosim::RadioSim sim(radiosim::NewIcomProtocol({0x58, 5, true}));
  if (!sim.Start()) return 1;
  vantor::CRigControl rig(vantor::NewPosixSerialPort([&](int) { return sim.Path(); }));
  int stage = 0;
  if (!rig.RigControlInitialize(3, 9600, "n", 8, 1, 0, 0, "IC-706MKIIG", 0, "", 0, &stage))
    return 1;

  std::mt19937 random(7);
  std::vector<double> latency, first_byte;
  for (int i = 0; i < requests; ++i) {
    // Requests land anywhere in the worker's cycle.
    std::this_thread::sleep_for(milliseconds(random() % 300));
    char text[16];
    std::snprintf(text, sizeof text, "%d.5", 7000 + i);
    sim.ClearLog();
    auto start = radiosim::Clock::now();
    rig.SetFrequency(text, 0);
    bool came = sim.WaitFor([](const radiosim::Bytes& b) { return b.size() == 11 && b[4] == 0x05; },
                            3000);
    if (!came) {
      std::printf("request %d never arrived\n", i);
      continue;
    }
    // The request's first command is the VFO selection, 10 ms before the
    // frequency itself.
    for (const auto& c : sim.Log())
      if (c.bytes.size() == 7 && c.bytes[4] == 0x07) {
        first_byte.push_back(duration<double, std::milli>(c.time - start).count());
        break;
      }
    for (const auto& c : sim.Log())
      if (c.bytes.size() == 11 && c.bytes[4] == 0x05) {
        latency.push_back(duration<double, std::milli>(c.time - start).count());
        break;
      }
  }
  // Status refresh: the interval between read-frequency requests.
  sim.ClearLog();
  std::this_thread::sleep_for(seconds(20));
  std::vector<double> refresh;
  radiosim::Clock::time_point last{};
  for (const auto& c : sim.Log()) {
    if (c.bytes.size() != 6 || c.bytes[4] != 0x03) continue;
    if (last != radiosim::Clock::time_point{})
      refresh.push_back(duration<double, std::milli>(c.time - last).count());
    last = c.time;
  }
  rig.ClosePort();
  Report("setter to its first command", first_byte);
  Report("setter to the frequency command", latency);
  Report("status refresh interval", refresh);
  return 0;
}
