// Kenwood TS-850 as it answers on its CAT port: text commands ended by ";",
// "IF;" a 38-character status line, "FA;"/"FB;" 14 characters, "?;" for
// anything it does not know. With auto-information on it also sends a
// status line after every change.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/radio_sim/radio_sim.h"

namespace radiosim {

namespace {

// No terminator in this many bytes: junk, given as one command.
constexpr size_t kJunkLimit = 64;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Digits11(uint64_t hz) {
  char b[16];
  std::snprintf(b, sizeof b, "%011llu", static_cast<unsigned long long>(hz % 100000000000ULL));
  return b;
}

class KenwoodProtocol : public Protocol {
 public:
  void InitState(RigState& s) const override { s.mode[0] = s.mode[1] = '2'; }

  size_t CommandLength(const Bytes& pending) const override {
    return LengthThrough(pending, ';', kJunkLimit);
  }

  Bytes Answer(const Bytes& command, RigState& s) const override {
    std::string c(command.begin(), command.end());
    const int side = s.vfo == 1 ? 1 : 0;
    bool changed = true;
    if (c == "IF;") return Text(Status(s));
    if (c == "FA;") return Text("FA" + Digits11(s.freqHz[0]) + ";");
    if (c == "FB;") return Text("FB" + Digits11(s.freqHz[1]) + ";");
    if (c == "MD;") return Text(std::string("MD") + static_cast<char>(s.mode[side]) + ";");
    if (c == "ID;") return Text("ID009;");
    if (c == "AI;") return Text(s.autoInfo ? "AI1;" : "AI0;");
    if (c == "FR;") return Text(s.vfo == 1 ? "FR1;" : "FR0;");
    if (c == "FT;") return Text((s.split ? s.vfo != 1 : s.vfo == 1) ? "FT1;" : "FT0;");
    if (c == "RX;" || c == "TX;") {
      s.ptt = c == "TX;";
    } else if (c.size() == 14 && (c[1] == 'A' || c[1] == 'B') && c[0] == 'F') {
      s.freqHz[c[1] == 'B'] = std::stoull(c.substr(2, 11));
    } else if (c.size() == 4 && c.compare(0, 2, "MD") == 0) {
      s.mode[side] = static_cast<uint8_t>(c[2]);
    } else if (c == "FN0;" || c == "FN1;" || c == "FR0;" || c == "FR1;") {
      s.vfo = c[2] == '1';
    } else if (c == "FT0;" || c == "FT1;") {
      s.split = (c[2] == '1') != (s.vfo == 1);
    } else if (c == "SP0;" || c == "SP1;") {
      s.split = c[2] == '1';
    } else if (c == "AI0;" || c == "AI1;") {
      s.autoInfo = c[2] == '1';
      changed = false;
    } else {
      return Text("?;");
    }
    return changed && s.autoInfo ? Text(Status(s)) : Bytes{};
  }

 private:
  static std::string Status(const RigState& s) {
    const int side = s.vfo == 1 ? 1 : 0;
    char rit[8];
    std::snprintf(rit, sizeof rit, "%c%04d", s.ritHz < 0 ? '-' : '+', std::abs(s.ritHz) % 10000);
    std::string line = "IF" + Digits11(s.freqHz[side]) + "     " + rit;
    line += s.ritHz ? "1" : "0";                   // 23 RIT on
    line += "0";                                   // 24 XIT
    line += "000";                                 // 25-27 memory channel
    line += s.ptt ? "1" : "0";                     // 28 transmitting
    line += static_cast<char>(s.mode[side]);       // 29 mode
    line += static_cast<char>('0' + s.vfo);        // 30 VFO A, B, memory
    line += "0";                                   // 31 scan
    line += s.split ? "1" : "0";                   // 32 split
    line += "000";                                 // 33-35 tone
    line += "0;";                                  // 36, 37
    return line;
  }
};

}  // namespace

std::unique_ptr<Protocol> NewKenwoodProtocol() { return std::make_unique<KenwoodProtocol>(); }

}  // namespace radiosim
