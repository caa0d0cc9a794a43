// Ten-Tec: "*" sets and "?" queries ended by CR; answers start with "@".
// Frequencies travel as 4-byte big-endian numbers in Hz, modes as digits.
#include <cstring>
#include <string>

#include "transceiver_control/conversions.h"
#include "transceiver_control/rig_family.h"

namespace vantor {

namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kAnswer = 0x40;  // "@"
constexpr int kStepMs = 10;
constexpr uint32_t kRx320 = 5320, kRx350 = 5350, kArgonaut = 5516, kJupiter = 5538,
                   kPegasus = 5550, kOrion = 5565;

int Send(RigConnection& c, const std::string& text) {
  return WritePort(c, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Sends a request and checks the answer's "@" and letters and final CR.
bool Ask(RigConnection& c, const uint8_t* request, int request_length, const char* head,
         int reply_length) {
  if (!WritePort(c, request, request_length) || ReadPort(c, reply_length) != reply_length)
    return false;
  const uint8_t* r = c.receive;
  if (r[0] != kAnswer || r[reply_length - 1] != kCR) return false;
  return std::memcmp(r + 1, head, std::strlen(head)) == 0;
}

class TenTec : public RigFamily {
 public:
  bool PollStatus(RigConnection& c, PolledStatus* out) const override {
    const RigProfile& p = c.profile;
    if (p.pollLength == 0 || !Ask(c, p.pollCommand, p.pollLength, "A", p.pollReplyLength))
      return false;
    const uint8_t* r = c.receive;
    const int format = c.freqFormat;
    out->freqA = DecodeFrequencyBytes(r, kReceiveBufferSize, p.freqOffsetA, p, format);

    auto step = [&] {
      if (!c.KeepGoing()) return false;
      SleepMs(kStepMs);
      return true;
    };
    auto ask_b = [&] {
      if (step() && Ask(c, p.pollCommand2, p.pollLength, "B", p.pollReplyLength2))
        out->freqB = DecodeFrequencyBytes(r, kReceiveBufferSize, p.freqOffsetA, p, format);
    };
    if (c.rigId == kOrion) {
      if (step() && Ask(c, p.modeCommand, p.modeCommandLength, "RMM", p.modeReplyLength))
        out->modeA = ModeName(r[p.modeOffsetA], p);
      ask_b();
      if (step() && Ask(c, p.modeCommand2, p.modeCommandLength, "RSM", p.modeReplyLength))
        out->modeB = ModeName(r[p.modeOffsetB], p);
      const uint8_t kv[4] = {'?', 'K', 'V', kCR};
      if (step() && Ask(c, kv, 4, "KV", 7) && r[5] == 'B') out->activeVfo = 1;
      return true;
    }
    if (step() && Ask(c, p.modeCommand, p.modeCommandLength, "M", p.modeReplyLength)) {
      out->modeA = ModeName(r[p.modeOffsetA], p);
      out->modeB = ModeName(r[p.modeOffsetB], p);
    }
    ask_b();
    if (c.rigId == kRx350 || c.rigId == kArgonaut) {
      const uint8_t e[3] = {'?', 'E', kCR};
      if (step() && WritePort(c, e, 3) && ReadPort(c, 4) == 4 && r[0] == kAnswer && r[1] == 'E') {
        if (r[2] == 'V' && r[3] == 'B') out->activeVfo = 1;
        else if (r[2] == 'M' && r[3] == kCR) out->activeVfo = 2;
      }
    }
    return true;
  }

  int SendFrequency(RigConnection& c, std::string_view text, int vfo) const override {
    if (!c.open || c.profile.setFreqLength == 0 || !EncodeFrequency(text, c.profile)) return 0;
    c.profile.setFreqCommand[1] = vfo ? 'B' : 'A';
    return WritePort(c, c.profile.setFreqCommand, c.profile.setFreqLength);
  }

  int SendMode(RigConnection& c, int index, int receiver) const override {
    if (!c.open || index < 0 || index >= kModeCount) return 0;
    const uint8_t code = c.profile.setModeCodes[index];
    if (code == kNoModeCode) return 0;
    const char m = static_cast<char>(code);
    switch (c.rigId) {
      case kRx320: return Send(c, std::string("M") + m + '\r');
      case kPegasus: return Send(c, std::string("M") + m + m + '\r');
      case kOrion: return Send(c, std::string(receiver ? "*RSM" : "*RMM") + m + '\r');
      default: return Send(c, std::string("*M") + m + m + '\r');
    }
  }

  int SendVfo(RigConnection& c, int vfo) const override {
    if (!c.open) return 0;
    if (c.rigId == kRx350 || c.rigId == kArgonaut) return Send(c, vfo ? "*EVB\r" : "*EVA\r");
    if (c.rigId == kOrion) return Send(c, vfo ? "*KVABB\r" : "*KVABA\r");
    return 0;
  }

  int SendSplit(RigConnection& c, int on, std::string_view freq_a,
                std::string_view freq_b) const override {
    if (!c.open) return 0;
    if (on && !freq_a.empty() && !freq_b.empty() && c.profile.setFreqLength != 0) {
      SendFrequency(c, freq_b, 1);
      SleepMs(kStepMs);
      SendFrequency(c, freq_a, 0);
      SleepMs(kStepMs);
    }
    if (c.rigId == kArgonaut) {
      const uint8_t split[4] = {'*', 'O', static_cast<uint8_t>(on ? 1 : 0), kCR};
      return WritePort(c, split, 4);
    }
    if (c.rigId == kOrion) return Send(c, on ? "*KVABB\r" : "*KVABA\r");
    return 0;
  }

  int SendPttCommand(RigConnection& c, int on) const override {
    if (!c.open) return 0;
    if (c.rigId == kArgonaut) return Send(c, on ? "#1\r" : "#0\r");
    if (c.rigId == kOrion) return Send(c, on ? "*TK\r" : "*TU\r");
    return 0;
  }

  int SendSpecialText(RigConnection& c, std::string_view text) const override {
    if (!c.open) return 0;
    std::string command(text);
    command += '\r';
    return Send(c, command);
  }
};

}  // namespace

const RigFamily& TenTecFamily() {
  static const TenTec kTenTec;
  return kTenTec;
}

}  // namespace vantor
