// ICOM CI-V: framed commands FE FE <radio> E0 <cmd> <data> FD. The bus
// echoes every byte sent, so each reply is read behind a six-byte echo of
// its request.
#include <cstring>

#include "transceiver_control/conversions.h"
#include "transceiver_control/rig_family.h"

namespace vantor {

namespace {

constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kController = 0xE0;
constexpr uint8_t kEnd = 0xFD;
constexpr uint8_t kCmdReadFreq = 0x03;
constexpr uint8_t kCmdReadMode = 0x04;
constexpr uint8_t kCmdSetMode = 0x06;
constexpr uint8_t kCmdSelectVfo = 0x07;
constexpr uint8_t kCmdSplit = 0x0F;
constexpr uint8_t kCmdPtt = 0x1C;
constexpr int kEchoLength = 6;
constexpr int kStepMs = 10;

// What each rig id accepts beyond frequency and mode.
struct IcomCaps {
  uint32_t rigId;
  bool vfo;           // select VFO (and select it before setting a frequency)
  bool split;
  bool ptt;
  bool modeFilter;    // set-mode carries a trailing 01 (receivers)
};

const IcomCaps kCaps[] = {
    {2, true, true, true, false},      {2271, false, false, true, false},
    {2275, true, false, true, false},  {2706, true, true, true, false},
    {2725, true, true, true, false},   {2728, true, true, true, false},
    {2735, true, false, true, false},  {2820, true, true, true, false},
    {2910, true, true, true, false},   {2970, true, true, true, false},
    {27000, false, false, false, true},
};

const IcomCaps& CapsFor(uint32_t rig_id) {
  for (const auto& caps : kCaps)
    if (caps.rigId == rig_id) return caps;
  static const IcomCaps kNothing = {0, false, false, false, false};
  return kNothing;
}

int SendFrame(RigConnection& c, uint8_t command, const uint8_t* data, size_t count) {
  uint8_t frame[16] = {kPreamble, kPreamble, c.civAddress, kController, command};
  std::memcpy(frame + 5, data, count);
  frame[5 + count] = kEnd;
  return WritePort(c, frame, 6 + count);
}

// Checks the answer part of a reply read behind the echo.
bool AnswerOk(const RigConnection& c, int length, uint8_t command) {
  const uint8_t* r = c.receive;
  return r[kEchoLength] == kPreamble && r[kEchoLength + 1] == kPreamble &&
         r[kEchoLength + 2] == kController && r[kEchoLength + 3] == c.civAddress &&
         r[kEchoLength + 4] == command && r[length - 1] == kEnd;
}

class Icom : public RigFamily {
 public:
  bool PollStatus(RigConnection& c, PolledStatus* out) const override {
    const RigProfile& p = c.profile;
    if (p.pollLength == 0) return false;
    if (!WritePort(c, p.pollCommand, p.pollLength)) return false;
    if (ReadPort(c, p.pollReplyLength) != p.pollReplyLength ||
        !AnswerOk(c, p.pollReplyLength, kCmdReadFreq))
      return false;
    out->freqA = DecodeFrequencyBytes(c.receive, kReceiveBufferSize, p.freqOffsetA, p,
                                      c.freqFormat);
    if (!c.KeepGoing()) return true;
    SleepMs(kStepMs);
    if (WritePort(c, p.modeCommand, p.modeCommandLength) &&
        ReadPort(c, p.modeReplyLength) == p.modeReplyLength &&
        AnswerOk(c, p.modeReplyLength, kCmdReadMode))
      out->modeA = ModeName(c.receive[p.modeOffsetA], p);
    return true;
  }

  int SendFrequency(RigConnection& c, std::string_view text, int vfo) const override {
    if (!c.open || c.profile.setFreqLength == 0) return 0;
    if (!EncodeFrequency(text, c.profile)) return 0;
    if (CapsFor(c.rigId).vfo) {
      // The frequency goes to the VFO the request names.
      if (!SendVfo(c, vfo)) return 0;
      SleepMs(kStepMs);
    }
    return WritePort(c, c.profile.setFreqCommand, c.profile.setFreqLength);
  }

  int SendMode(RigConnection& c, int index, int) const override {
    if (!c.open || index < 0 || index >= kModeCount) return 0;
    uint8_t code = c.profile.setModeCodes[index];
    if (code == kNoModeCode) return 0;
    const uint8_t data[2] = {code, 0x01};
    return SendFrame(c, kCmdSetMode, data, CapsFor(c.rigId).modeFilter ? 2 : 1);
  }

  int SendVfo(RigConnection& c, int vfo) const override {
    if (!c.open || !CapsFor(c.rigId).vfo) return 0;
    const uint8_t data = vfo ? 0x01 : 0x00;
    return SendFrame(c, kCmdSelectVfo, &data, 1);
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
    if (!CapsFor(c.rigId).split) return 0;
    const uint8_t data = on ? 0x01 : 0x00;
    return SendFrame(c, kCmdSplit, &data, 1);
  }

  int SendPttCommand(RigConnection& c, int on) const override {
    if (!c.open || !CapsFor(c.rigId).ptt) return 0;
    const uint8_t data[2] = {0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)};
    return SendFrame(c, kCmdPtt, data, 2);
  }

  int SendSpecialText(RigConnection& c, std::string_view text) const override {
    return SendHexText(c, text);
  }
};

}  // namespace

const RigFamily& IcomFamily() {
  static const Icom kIcom;
  return kIcom;
}

}  // namespace vantor
