// Per-model parameters of the chosen radio: status-poll requests and where
// the reply's fields lie, the set-frequency template, its digit widths and
// the family's encoder of the frequency field, and the two mode-code tables.
// Built by the model's family from its capability row when a model is chosen.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantor {

constexpr int kModeCount = 13;
constexpr uint8_t kNoModeCode = 0xFF;
constexpr int kFreqCommandSize = 16;

struct RigProfile;

// Writes the frequency digits (setFreqIntDigits + setFreqDecDigits decimal
// digits, the kHz part first) into a command's frequency field the way one
// family's radios take it. False when the digits do not fit the field.
using FrequencyEncoder = bool (*)(std::string_view digits, const RigProfile& profile,
                                  uint8_t* field);

struct RigProfile {
  uint8_t pollCommand[6] = {};
  uint8_t pollCommand2[6] = {};
  int pollLength = 0;  // 0: the model is never polled
  int pollReplyLength = 0;
  int pollReplyLength2 = 0;
  int freqOffsetA = 0;  // negative: bytes taken in descending order
  int freqOffsetB = 0;
  int freqByteCount = 4;
  int freqRadix = 16;
  double freqFactor = 10.0;  // decoded number to Hz

  uint8_t modeCommand[6] = {};
  uint8_t modeCommand2[6] = {};
  int modeCommandLength = 0;
  int modeReplyLength = 0;
  int modeOffsetA = 0;
  int modeOffsetB = 0;
  uint8_t modeMask = 0;
  uint8_t userModeMask = 0;
  uint8_t readModeCodes[kModeCount];
  uint8_t setModeCodes[kModeCount];

  uint8_t setFreqCommand[kFreqCommandSize] = {};
  int setFreqDataOffset = 0;
  int setFreqLength = 0;  // 0: frequency setting not supported
  int setFreqIntDigits = 6;
  int setFreqDecDigits = 2;
  bool setFreqMsbFirst = false;
  FrequencyEncoder encodeFrequency = nullptr;

  RigProfile() {
    for (int i = 0; i < kModeCount; ++i) readModeCodes[i] = setModeCodes[i] = kNoModeCode;
  }
};

}  // namespace vantor
