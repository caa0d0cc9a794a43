// Kenwood: ASCII commands ended by ";". The "IF;" status line carries the
// active side's frequency, RIT offset, mode and which side is active; the
// other side's frequency comes from "FA;" or "FB;".
#include <cstring>
#include <string>

#include "transceiver_control/conversions.h"
#include "transceiver_control/rig_family.h"

namespace vantor {

namespace {

constexpr uint32_t kTs850 = 3850;  // FR/FT instead of FN and SP
constexpr int kStatusLength = 38;
constexpr int kFreqReplyLength = 14;
constexpr int kFreqDigits = 11;
constexpr int kStepMs = 10;

int SendText(RigConnection& c, const char* text) {
  return WritePort(c, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The 11 digits at position 2 without leading zeros, formatted.
std::string FrequencyAt(const uint8_t* reply, int format) {
  std::string digits(reinterpret_cast<const char*>(reply) + 2, kFreqDigits);
  size_t first = digits.find_first_not_of('0');
  return FormatFrequency(first == std::string::npos ? "" : digits.substr(first), format);
}

class Kenwood : public RigFamily {
 public:
  bool PollStatus(RigConnection& c, PolledStatus* out) const override {
    const RigProfile& p = c.profile;
    if (p.pollLength == 0 || !WritePort(c, p.pollCommand, p.pollLength)) return false;
    const uint8_t* r = c.receive;
    if (ReadPort(c, p.pollReplyLength) != kStatusLength || r[0] != 'I' || r[1] != 'F' ||
        r[kStatusLength - 1] != ';')
      return false;
    const std::string freq = FrequencyAt(r, c.freqFormat);
    const std::string offset = {static_cast<char>(r[18]), static_cast<char>(r[19]), '.',
                                static_cast<char>(r[20]), static_cast<char>(r[21])};
    out->modeA = out->modeB = ModeName(r[29], p);
    const bool b_active = r[30] == '1' || r[30] == '2';  // VFO B or memory
    if (b_active) {
      out->freqB = freq;
      out->offsetB = offset;
      out->activeVfo = 1;
    } else {
      out->freqA = freq;
      out->offsetA = offset;
    }
    if (!c.KeepGoing()) return true;
    SleepMs(kStepMs);
    const char side = b_active ? 'A' : 'B';
    const uint8_t ask[3] = {'F', static_cast<uint8_t>(side), ';'};
    if (WritePort(c, ask, 3) && ReadPort(c, p.pollReplyLength2) == kFreqReplyLength &&
        r[0] == 'F' && r[1] == side && r[kFreqReplyLength - 1] == ';')
      (b_active ? out->freqA : out->freqB) = FrequencyAt(r, c.freqFormat);
    return true;
  }

  int SendFrequency(RigConnection& c, std::string_view text, int vfo) const override {
    if (!c.open || c.profile.setFreqLength == 0 || !EncodeFrequency(text, c.profile)) return 0;
    c.profile.setFreqCommand[1] = vfo ? 'B' : 'A';
    return WritePort(c, c.profile.setFreqCommand, c.profile.setFreqLength);
  }

  int SendMode(RigConnection& c, int index, int) const override {
    if (!c.open || index < 0 || index >= kModeCount) return 0;
    const uint8_t code = c.profile.setModeCodes[index];
    if (code == kNoModeCode) return 0;
    const uint8_t command[4] = {'M', 'D', code, ';'};
    return WritePort(c, command, 4);
  }

  int SendVfo(RigConnection& c, int vfo) const override {
    if (!c.open) return 0;
    if (c.rigId == kTs850) return SendText(c, vfo ? "FR1;" : "FR0;");
    return SendText(c, vfo ? "FN1;" : "FN0;");
  }

  int SendSplit(RigConnection& c, int on, std::string_view freq_a,
                std::string_view freq_b) const override {
    if (!c.open) return 0;
    if (on && !freq_a.empty() && !freq_b.empty()) {
      SendFrequency(c, freq_b, 1);
      SleepMs(kStepMs);
      SendFrequency(c, freq_a, 0);
      SleepMs(kStepMs);
    }
    if (c.rigId == kTs850) return SendText(c, on ? "FR0;FT1;" : "FR0;FT0;");
    return SendText(c, on ? "SP1;" : "SP0;");
  }

  int SendPttCommand(RigConnection& c, int on) const override {
    return c.open ? SendText(c, on ? "TX;" : "RX;") : 0;
  }

  int SendSpecialText(RigConnection& c, std::string_view text) const override {
    if (!c.open) return 0;
    return WritePort(c, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
};

}  // namespace

const RigFamily& KenwoodFamily() {
  static const Kenwood kKenwood;
  return kKenwood;
}

}  // namespace vantor
