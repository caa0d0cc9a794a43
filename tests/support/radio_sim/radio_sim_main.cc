// radio_sim: a simulated radio on a pty, driven from the command line.
//
//   radio_sim [--family icom|kenwood|yaesu|tentec] [--model RIG-ID]
//             [--civ HEX] [--freq-bytes 4|5] [--no-echo] [--link PATH]
//
// --model takes the library's rig id (RigID), e.g. 1817 for an FT-817 or
// 5565 for an Orion; it picks the Yaesu and Ten-Tec models' replies.
// Prints the pty's path (and makes PATH a symlink to it), logs every command
// on stderr with a time stamp, and takes one instruction per line on stdin:
//   freq HZ [B]      set VFO A's (or B's) frequency
//   mode HEX         set the current VFO's raw mode code (Kenwood, Ten-Tec:
//                    the digit's code, e.g. 32 for "2")
//   silent 0|1       answer nothing
//   garbage 0|1      answer noise of the right length
//   late MS          answer MS milliseconds late (0: on time)
//   send HEX...      send bytes unasked
//   state            print the state
//   vanish           close the pty
//   reappear         open a new pty after vanish (prints its path, moves
//                    the --link symlink)
//   quit
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/radio_sim/radio_sim.h"

using namespace radiosim;

int main(int argc, char** argv) {
  IcomOptions icom;
  std::string link, family = "icom";
  uint32_t model = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--civ") icom.address = static_cast<uint8_t>(std::strtoul(next().c_str(), nullptr, 16));
    else if (a == "--freq-bytes") icom.freqBytes = std::atoi(next().c_str());
    else if (a == "--no-echo") icom.echo = false;
    else if (a == "--link") link = next();
    else if (a == "--family") family = next();
    else if (a == "--model") model = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
    else {
      std::fprintf(stderr,
                   "usage: radio_sim [--family icom|kenwood|yaesu|tentec] [--model RIG-ID]\n"
                   "                 [--civ HEX] [--freq-bytes 4|5] [--no-echo] [--link PATH]\n");
      return 2;
    }
  }
  RadioSim sim(NewProtocol(family, model, icom));
  if (!sim.Start()) {
    std::perror("radio_sim: pty");
    return 1;
  }
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(sim.Path().c_str(), link.c_str()) != 0) std::perror("radio_sim: link");
  }
  std::printf("%s\n", sim.Path().c_str());
  std::fflush(stdout);

  const auto start = Clock::now();
  size_t shown = 0;
  auto show_log = [&] {
    auto log = sim.Log();
    for (; shown < log.size(); ++shown) {
      double t = std::chrono::duration<double>(log[shown].time - start).count();
      std::fprintf(stderr, "%10.3f  %s\n", t, HexText(log[shown].bytes).c_str());
    }
  };
  // Log printer: stdin may stay quiet for the whole session.
  std::atomic<bool> done{false};
  std::thread printer([&] {
    while (!done) {
      show_log();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    RigState s = sim.State();
    if (cmd == "freq") {
      uint64_t hz = 0;
      std::string vfo;
      in >> hz >> vfo;
      s.freqHz[vfo == "B" ? 1 : 0] = hz;
      sim.SetState(s);
    } else if (cmd == "mode") {
      std::string hex;
      in >> hex;
      s.mode[s.vfo] = static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16));
      sim.SetState(s);
    } else if (cmd == "silent" || cmd == "garbage" || cmd == "late") {
      int v = 0;
      in >> v;
      if (cmd == "silent") sim.SetSilent(v != 0);
      else if (cmd == "garbage") sim.SetGarbage(v != 0);
      else sim.SetLateMs(v);
    } else if (cmd == "send") {
      std::string rest;
      std::getline(in, rest);
      sim.SendUnsolicited(ParseHex(rest));
    } else if (cmd == "state") {
      std::printf("A %llu  B %llu  mode %02X/%02X  vfo %c  split %d  ptt %d\n",
                  static_cast<unsigned long long>(s.freqHz[0]),
                  static_cast<unsigned long long>(s.freqHz[1]), s.mode[0], s.mode[1],
                  "ABM"[s.vfo % 3], s.split, s.ptt);
      std::fflush(stdout);
    } else if (cmd == "vanish") {
      sim.Vanish();
    } else if (cmd == "reappear") {
      if (!sim.Reappear()) std::perror("radio_sim: pty");
      if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(sim.Path().c_str(), link.c_str()) != 0) std::perror("radio_sim: link");
      }
      std::printf("%s\n", sim.Path().c_str());
      std::fflush(stdout);
    } else if (cmd == "quit") {
      break;
    } else if (!cmd.empty()) {
      std::fprintf(stderr, "radio_sim: unknown instruction %s\n", cmd.c_str());
    }
  }
  done = true;
  printer.join();
  show_log();
  if (!link.empty()) ::unlink(link.c_str());
  return 0;
}
