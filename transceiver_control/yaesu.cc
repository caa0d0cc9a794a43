// Yaesu: fixed five-byte blocks P1 P2 P3 P4 opcode, unframed fixed-length
// status blocks. The profile carries where a block's fields lie; this file
// carries which operations each rig id has and how its commands look.
#include <string>

#include "transceiver_control/conversions.h"
#include "transceiver_control/rig_family.h"

namespace vantor {

namespace {

constexpr int kBlock = 5;
constexpr int kStepMs = 10;

enum class ModeForm {
  kP4Opcode0C,  // 00 00 00 mm 0C
  kP1Opcode07,  // mm 00 00 00 07 (FT-736R, FT-817/897, FT-847)
  kP4Opcode0A,  // 00 00 00 mm 0A (FT-767, FT-980)
};

struct YaesuCaps {
  uint32_t rigId;
  ModeForm mode;
  bool fullSet;       // VFO 05, split 01, PTT 0F
  bool vfoFirst;      // SendFrequency selects the VFO first
  bool vfoBOpcode;    // VFO B frequency by opcode 8A
  bool ft817;         // toggle VFO 81, split 02/82, PTT 08/88
};

const YaesuCaps kCaps[] = {
    {1100, ModeForm::kP4Opcode0C, false, false, false, false},
    {1736, ModeForm::kP1Opcode07, false, false, false, false},
    {1747, ModeForm::kP4Opcode0C, false, false, false, false},
    {1757, ModeForm::kP4Opcode0C, false, false, false, false},
    {1767, ModeForm::kP4Opcode0A, false, false, false, false},
    {1817, ModeForm::kP1Opcode07, false, false, false, true},
    {1840, ModeForm::kP4Opcode0C, true, true, false, false},
    {1847, ModeForm::kP1Opcode07, false, false, false, false},
    {1890, ModeForm::kP4Opcode0C, true, true, false, false},
    {1900, ModeForm::kP4Opcode0C, true, true, false, false},
    {1920, ModeForm::kP4Opcode0C, true, false, true, false},
    {1980, ModeForm::kP4Opcode0A, false, false, false, false},
    {1990, ModeForm::kP4Opcode0C, true, true, false, false},
    {11000, ModeForm::kP4Opcode0C, true, false, true, false},
    {11001, ModeForm::kP4Opcode0C, true, false, true, false},
    {11002, ModeForm::kP4Opcode0C, true, false, true, false},
    {11003, ModeForm::kP4Opcode0C, true, false, true, false},
    {11004, ModeForm::kP4Opcode0C, true, false, true, false},
};

const YaesuCaps* CapsFor(uint32_t rig_id) {
  for (const auto& caps : kCaps)
    if (caps.rigId == rig_id) return &caps;
  return nullptr;
}

int SendBlock(RigConnection& c, uint8_t p1, uint8_t p4, uint8_t opcode) {
  const uint8_t block[kBlock] = {p1, 0, 0, p4, opcode};
  return WritePort(c, block, kBlock);
}

// Sends a request and reads its fixed-length answer; true when all came.
bool Ask(RigConnection& c, const uint8_t* request, int reply_length) {
  return WritePort(c, request, kBlock) && ReadPort(c, reply_length) == reply_length;
}

class Yaesu : public RigFamily {
 public:
  bool PollStatus(RigConnection& c, PolledStatus* out) const override {
    const RigProfile& p = c.profile;
    if (p.pollLength == 0 || !Ask(c, p.pollCommand, p.pollReplyLength)) return false;
    const int format = c.freqFormat;
    const uint8_t* r = c.receive;
    out->freqA = DecodeFrequencyBytes(r, kReceiveBufferSize, p.freqOffsetA, p, format);
    const bool b_in_block = p.freqOffsetB != 0 && p.pollReplyLength2 == 0;
    if (p.modeCommandLength == 0) out->modeA = ModeName(r[p.modeOffsetA], p);
    if (b_in_block) {
      out->freqB = DecodeFrequencyBytes(r, kReceiveBufferSize, p.freqOffsetB, p, format);
      out->modeB = ModeName(r[p.modeOffsetB], p);
    }
    if (p.modeCommandLength != 0 && c.KeepGoing()) {
      // FT-767, FT-980: the mode comes from a second block.
      SleepMs(kStepMs);
      if (Ask(c, p.modeCommand, p.modeReplyLength)) out->modeA = ModeName(r[p.modeOffsetA], p);
    }
    if (p.pollReplyLength2 != 0 && c.KeepGoing()) {
      // FT-1000MP1: VFO B from the second block.
      SleepMs(kStepMs);
      if (Ask(c, p.pollCommand2, p.pollReplyLength2)) {
        out->freqB = DecodeFrequencyBytes(r, kReceiveBufferSize, p.freqOffsetB, p, format);
        out->modeB = ModeName(r[p.modeOffsetB], p);
      }
    }
    return true;
  }

  int SendFrequency(RigConnection& c, std::string_view text, int vfo) const override {
    const YaesuCaps* caps = CapsFor(c.rigId);
    if (!c.open || !caps || c.profile.setFreqLength == 0) return 0;
    if (!EncodeFrequency(text, c.profile)) return 0;
    if (caps->vfoBOpcode) c.profile.setFreqCommand[4] = vfo ? 0x8A : 0x0A;
    if (caps->vfoFirst) {
      if (!SendVfo(c, vfo)) return 0;
      SleepMs(kStepMs);
    }
    return WritePort(c, c.profile.setFreqCommand, c.profile.setFreqLength);
  }

  int SendMode(RigConnection& c, int index, int) const override {
    const YaesuCaps* caps = CapsFor(c.rigId);
    if (!c.open || !caps || index < 0 || index >= kModeCount) return 0;
    const uint8_t code = c.profile.setModeCodes[index];
    if (code == kNoModeCode) return 0;
    switch (caps->mode) {
      case ModeForm::kP1Opcode07: return SendBlock(c, code, 0, 0x07);
      case ModeForm::kP4Opcode0A: return SendBlock(c, 0, code, 0x0A);
      default: return SendBlock(c, 0, code, 0x0C);
    }
  }

  int SendVfo(RigConnection& c, int vfo) const override {
    const YaesuCaps* caps = CapsFor(c.rigId);
    if (!c.open || !caps) return 0;
    if (caps->ft817) return SendBlock(c, 0, 0, 0x81);  // toggles, whatever the number
    if (caps->fullSet) return SendBlock(c, 0, vfo ? 1 : 0, 0x05);
    return 0;
  }

  int SendSplit(RigConnection& c, int on, std::string_view freq_a,
                std::string_view freq_b) const override {
    const YaesuCaps* caps = CapsFor(c.rigId);
    if (!c.open || !caps) return 0;
    const bool both = on && !freq_a.empty() && !freq_b.empty();
    if (caps->ft817) {
      if (!on) return SendBlock(c, 0, 0, 0x82);
      if (both) {
        SendVfo(c, 1);
        SleepMs(kStepMs);
        SendFrequency(c, freq_b, 1);
        SleepMs(kStepMs);
        SendVfo(c, 0);
        SleepMs(kStepMs);
        SendFrequency(c, freq_a, 0);
        SleepMs(kStepMs);
      }
      return SendBlock(c, 0, 0, 0x02);
    }
    if (both) {
      SendFrequency(c, freq_b, 1);
      SleepMs(kStepMs);
      SendFrequency(c, freq_a, 0);
      SleepMs(kStepMs);
    }
    return caps->fullSet ? SendBlock(c, 0, on ? 1 : 0, 0x01) : 0;
  }

  int SendPttCommand(RigConnection& c, int on) const override {
    const YaesuCaps* caps = CapsFor(c.rigId);
    if (!c.open || !caps) return 0;
    if (caps->ft817) return SendBlock(c, 0, 0, on ? 0x08 : 0x88);
    if (caps->fullSet) return SendBlock(c, 0, on ? 1 : 0, 0x0F);
    return 0;
  }

  int SendSpecialText(RigConnection& c, std::string_view text) const override {
    return SendHexText(c, text);
  }
};

}  // namespace

const RigFamily& YaesuFamily() {
  static const Yaesu kYaesu;
  return kYaesu;
}

}  // namespace vantor
