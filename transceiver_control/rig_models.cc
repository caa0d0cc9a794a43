#include "transceiver_control/rig_models.h"

#include <cstring>
#include <string>

#include "transceiver_control/conversions.h"

namespace vantor {

namespace {

const ModelEntry kModels[] = {
    // ICOM CI-V.
    {"IC-703", 2, 0x68}, {"IC-707", 2, 0x3E}, {"IC-718", 2, 0x5E},
    {"IC-729", 2, 0x3A}, {"IC-736", 2, 0x40}, {"IC-737", 2, 0x3C},
    {"IC-738", 2, 0x44}, {"IC-746", 2, 0x56}, {"IC-746PRO", 2, 0x66},
    {"IC-756", 2, 0x50}, {"IC-756PRO", 2, 0x5C}, {"IC-756PROII", 2, 0x64},
    {"IC-756PROIII", 2, 0x6E}, {"IC-765", 2, 0x2C}, {"IC-775", 2, 0x46},
    {"IC-78", 2, 0x62}, {"IC-780", 2, 0x26}, {"IC-781", 2, 0x26},
    {"IC-821H", 2, 0x4C},
    {"IC-271", 2271, 0x20}, {"IC-471", 2271, 0x22}, {"IC-751A", 2271, 0x1C},
    {"IC-761", 2271, 0x1E}, {"IC-1271", 2271, 0x24},
    {"IC-275H", 2275, 0x10}, {"IC-375", 2275, 0x12}, {"IC-475", 2275, 0x14},
    {"IC-575H", 2275, 0x16}, {"IC-1275", 2275, 0x18},
    {"IC-706", 2706, 0x48}, {"IC-706MKII", 2706, 0x4E}, {"IC-706MKIIG", 2706, 0x58},
    {"IC-725", 2725, 0x28}, {"IC-726", 2725, 0x30},
    {"IC-728", 2728, 0x38},
    {"IC-731", 2735, 0x04}, {"IC-735", 2735, 0x04},
    {"IC-820", 2820, 0x42},
    {"IC-910H", 2910, 0x60},
    {"IC-970H", 2970, 0x2E},
    {"IC-R7000", 27000, 0x08}, {"IC-R7100", 27000, 0x34}, {"IC-R71", 27000, 0x1A},
    {"IC-R72", 27000, 0x32}, {"IC-R75", 27000, 0x5A}, {"IC-R8500", 27000, 0x4A},
    {"IC-R9000", 27000, 0x2A}, {"IC-R10", 27000, 0x52},
    // Yaesu.
    {"FT-100", 1100, 0}, {"FT-736R", 1736, 0}, {"FT-747GX", 1747, 0},
    {"FT-757", 1757, 0}, {"FT-767", 1767, 0}, {"FT-817", 1817, 0},
    {"FT-897", 1817, 0}, {"FT-840", 1840, 0}, {"FT-847", 1847, 0},
    {"FT-890", 1890, 0}, {"FT-900", 1900, 0}, {"FT-920", 1920, 0},
    {"FT-980", 1980, 0}, {"FT-990", 1990, 0}, {"FT-1000", 11000, 0},
    {"FT-1000D", 11001, 0}, {"FT-1000M", 11002, 0}, {"FT-1000MP", 11003, 0},
    {"FT-1000MP1", 11004, 0},
    // Kenwood.
    {"KENWOOD", 3, 0}, {"TS-850-950", 3850, 0},
    // Serial PTT interface: no commands, no status.
    {"HamComm", kRigHamComm, 0},
    // Ten-Tec.
    {"Ten-Tec RX-320", 5320, 0}, {"Ten-Tec RX-350", 5350, 0},
    {"Ten-Tec Argonaut", 5516, 0}, {"Ten-Tec Jupiter", 5538, 0},
    {"Ten-Tec Pegasus", 5550, 0}, {"Ten-Tec Orion", 5565, 0},
};

// Mode codes per mode index 0..12: "xx" set and read alike, "set/read",
// "-" none.
struct ModeCodeRow {
  uint32_t rigIds[9];
  const char* codes;
};

const ModeCodeRow kModeCodes[] = {
    {{2, 2271, 2275, 2725, 2728, 2735, 2820, 2970}, "00 01 03 07 02 - 05 - - 04 08 - -"},
    {{2706}, "00 01 03 07 02 - 05 06 - 04 08 - -"},
    {{2910}, "00 01 03 - - - 04 - - - - - -"},
    {{27000}, "00 01 03 07 02 - 05 06 - - - - -"},
    {{1100}, "00 01 02 03 04 - 06 07 08/05 - - - -"},
    {{1736}, "00 01 02 -/82 13/04 -/84 08 -/88 15/- - - - -"},
    {{1747}, "00/10 01/08 02/04 - 04/02 - 06/01 - 08/00 - - - -"},
    {{1757}, "00 01 02 03 04 - 05 - - - - - -"},
    {{1767}, "10/00 11/01 12/02 - 13/03 - 14/04 - 15/05 - - - -"},
    {{1817}, "00 01 02 03 04 - 08 -/06 - 0A 0A 0C 0C"},
    {{1840, 1890}, "00 01 02 - 04/03 - 06/04 - 08/05 - - - -"},
    {{1847}, "00 01 02 82 04 84 08 88 - - - - -"},
    {{1900}, "00 01 02 03/- 04/03 05/- 06/04 07/- - - - - -"},
    {{1920}, "00 01/40 02/01 03/41 04/02 05/- 06/03 07/43 - -/04 -/05 - -/06"},
    {{1980}, "10/00 11/01 12/02 13/03 14/04 15/05 17/07 - 16/06 - - - -"},
    {{1990, 11000, 11001, 11003, 11004}, "00 01 02 03/- 04/03 05/- 06/04 07/- - 08/05 09/- 0A/06 0B/-"},
    {{11002}, "00 01 02 - 04/03 - 06/04 - -/05 08/- - - -"},
    {{3, 3850}, "31 32 33 33 35 35 34 34 36 31 32 31 34"},
    {{5320}, "32 31 33 33 30 30 - - - - - - -"},
    {{5350}, "32 31 33 33 30 30 34 34 38 38 38 38 38"},
    {{5516, 5538, 5550}, "32 31 33 33 30 30 34 34 - - - - -"},
    {{5565}, "31 30 32 33 34 34 35 35 36 - - - -"},
};

// Yaesu status and set-frequency data; every request is 5 bytes.
struct YaesuRow {
  uint32_t rigId;
  uint8_t poll[5];      // first status request; all zero with reply 0: not polled
  int reply;
  uint8_t second[5];    // pollCommand2 (11004) or modeCommand (1767, 1980)
  int secondReply;
  int freqOffsetA, byteCount, radix;
  double factor;
  int freqOffsetB, modeOffsetA, modeOffsetB;
  uint8_t modeMask, userModeMask;
  uint8_t setOpcode;
  bool msbFirst;
};

const YaesuRow kYaesu[] = {
    {1100, {0, 0, 0, 0, 0x10}, 16, {}, 0, 1, 4, 16, 1.25, 0, 5, 0, 15, 0, 0x0A, false},
    {1736, {0, 0, 0, 0, 0x03}, 5, {}, 0, 0, 4, 10, 10.0, 0, 4, 0, 0, 0, 0x01, true},
    {1747, {0, 0, 0, 0, 0x10}, 25, {}, 0, 2, 4, 10, 1.0, 0, 24, 0, 31, 0, 0x0A, false},
    {1757, {0, 0, 0, 0, 0x10}, 11, {}, 0, -5, 4, 10, 10.0, 0, 9, 0, 0, 0, 0x0A, false},
    {1767, {0, 0, 0, 0, 0x00}, 86, {0, 0, 0, 1, 0}, 86, -81, 4, 10, 10.0, 0, 79, 0, 0, 0, 0x08, false},
    {1817, {0, 0, 0, 0, 0x03}, 5, {}, 0, 0, 4, 10, 10.0, 0, 4, 0, 0, 0, 0x01, true},
    {1840, {0, 0, 0, 2, 0x10}, 19, {}, 0, 2, 3, 16, 10.0, 11, 7, 16, 0, 0, 0x0A, false},
    {1847, {0, 0, 0, 0, 0x03}, 5, {}, 0, 0, 4, 10, 10.0, 0, 4, 0, 0, 0, 0x01, true},
    {1890, {0, 0, 0, 2, 0x10}, 19, {}, 0, 2, 3, 16, 10.0, 11, 7, 16, 0, 0, 0x0A, false},
    {1900, {0, 0, 0, 2, 0x10}, 19, {}, 0, 2, 3, 16, 10.0, 11, 7, 16, 0, 0, 0x0A, false},
    {1920, {0, 0, 0, 3, 0x10}, 28, {}, 0, 1, 4, 16, 1.0, 15, 7, 21, 71, 0, 0x0A, false},
    {1980, {0, 0, 0, 0, 0x00}, 148, {0, 0, 0, 1, 0}, 148, -143, 4, 10, 10.0, 0, 142, 0, 7, 0, 0x08, false},
    {1990, {0, 0, 0, 3, 0x10}, 32, {}, 0, 1, 3, 16, 10.0, 17, 7, 23, 0, 0, 0x0A, false},
    {11000, {0, 0, 0, 3, 0x10}, 32, {}, 0, 1, 3, 16, 10.0, 17, 7, 23, 0, 0, 0x0A, false},
    {11001, {}, 0, {}, 0, 0, 4, 16, 10.0, 0, 0, 0, 0, 0, 0x0A, false},
    {11002, {0, 0, 0, 0, 0x10}, 25, {}, 0, 5, 3, 16, 10.0, 0, 11, 0, 0, 0, 0x0A, false},
    {11003, {0, 0, 0, 3, 0x10}, 32, {}, 0, 1, 4, 16, 0.625, 17, 7, 23, 7, 128, 0x0A, false},
    {11004, {0, 0, 0, 2, 0x10}, 16, {0, 0, 0, 3, 0x10}, 32, 1, 4, 16, 0.625, 17, 7, 23, 7, 128, 0x0A, false},
};

constexpr uint8_t kCivController = 0xE0;
constexpr uint8_t kCivEnd = 0xFD;
constexpr uint8_t kCR = 0x0D;

int HexByte(const char* s) { return static_cast<int>(StrToUnsigned(std::string_view(s, 2), 16)); }

void FillModeCodes(uint32_t rig_id, RigProfile* p) {
  for (const auto& row : kModeCodes) {
    bool match = false;
    for (uint32_t id : row.rigIds) match |= id != 0 && id == rig_id;
    if (!match) continue;
    const char* s = row.codes;
    for (int i = 0; i < kModeCount && *s; ++i) {
      while (*s == ' ') ++s;
      uint8_t set = kNoModeCode, read = kNoModeCode;
      if (*s == '-') ++s; else { set = static_cast<uint8_t>(HexByte(s)); s += 2; }
      read = set;
      if (*s == '/') {
        ++s;
        read = kNoModeCode;
        if (*s == '-') ++s; else { read = static_cast<uint8_t>(HexByte(s)); s += 2; }
      }
      p->setModeCodes[i] = set;
      p->readModeCodes[i] = read;
    }
    return;
  }
}

void FillIcom(uint32_t rig_id, uint8_t aa, RigProfile* p) {
  const bool short_freq = rig_id == 2728 || rig_id == 2735;  // four BCD bytes
  const uint8_t poll[6] = {0xFE, 0xFE, aa, kCivController, 0x03, kCivEnd};
  const uint8_t mode[6] = {0xFE, 0xFE, aa, kCivController, 0x04, kCivEnd};
  std::memcpy(p->pollCommand, poll, 6);
  p->pollLength = 6;
  p->pollReplyLength = rig_id == 2735 ? 16 : 17;
  p->freqOffsetA = rig_id == 2735 ? -14 : -15;
  p->freqByteCount = rig_id == 2735 ? 4 : 5;
  p->freqRadix = 10;
  p->freqFactor = 1.0;
  std::memcpy(p->modeCommand, mode, 6);
  p->modeCommandLength = 6;
  p->modeReplyLength = 14;
  p->modeOffsetA = 11;
  const uint8_t set[5] = {0xFE, 0xFE, aa, kCivController, 0x05};
  std::memcpy(p->setFreqCommand, set, 5);
  p->setFreqDataOffset = 5;
  p->setFreqCommand[short_freq ? 9 : 10] = kCivEnd;
  p->setFreqLength = short_freq ? 10 : 11;
  p->setFreqIntDigits = short_freq ? 5 : 7;
  p->setFreqDecDigits = 3;
}

void FillYaesu(const YaesuRow& y, RigProfile* p) {
  if (y.reply != 0) {
    std::memcpy(p->pollCommand, y.poll, 5);
    p->pollLength = 5;
    p->pollReplyLength = y.reply;
  }
  if (y.rigId == 11004) {
    std::memcpy(p->pollCommand2, y.second, 5);
    p->pollReplyLength2 = y.secondReply;
  } else if (y.secondReply != 0) {
    std::memcpy(p->modeCommand, y.second, 5);
    p->modeCommandLength = 5;
    p->modeReplyLength = y.secondReply;
  }
  p->freqOffsetA = y.freqOffsetA;
  p->freqOffsetB = y.freqOffsetB;
  p->freqByteCount = y.byteCount;
  p->freqRadix = y.radix;
  p->freqFactor = y.factor;
  p->modeOffsetA = y.modeOffsetA;
  p->modeOffsetB = y.modeOffsetB;
  p->modeMask = y.modeMask;
  p->userModeMask = y.userModeMask;
  p->setFreqCommand[4] = y.setOpcode;
  p->setFreqDataOffset = 0;
  p->setFreqLength = 5;
  p->setFreqIntDigits = 6;
  p->setFreqDecDigits = 2;
  p->setFreqMsbFirst = y.msbFirst;
}

void FillKenwood(RigProfile* p) {
  std::memcpy(p->pollCommand, "IF;", 3);
  std::memcpy(p->pollCommand2, "FA;", 3);  // "FB;" when VFO A is active
  p->pollLength = 3;
  p->pollReplyLength = 38;
  p->pollReplyLength2 = 14;
  std::memcpy(p->setFreqCommand, "FA00000000000;", 14);
  p->setFreqDataOffset = 2;
  p->setFreqLength = 14;
  p->setFreqIntDigits = 8;
  p->setFreqDecDigits = 3;
}

void FillTenTec(uint32_t rig_id, RigProfile* p) {
  if (rig_id == 5320 || rig_id == 5550) return;  // neither polled nor tuned
  const uint8_t a[3] = {'?', 'A', kCR}, b[3] = {'?', 'B', kCR};
  std::memcpy(p->pollCommand, a, 3);
  std::memcpy(p->pollCommand2, b, 3);
  p->pollLength = 3;
  p->pollReplyLength = 7;
  p->pollReplyLength2 = 7;
  p->freqOffsetA = 2;
  p->freqByteCount = 4;
  p->freqRadix = 16;
  p->freqFactor = 1.0;
  if (rig_id == 5565) {
    const uint8_t main_mode[5] = {'?', 'R', 'M', 'M', kCR};
    const uint8_t sub_mode[5] = {'?', 'R', 'S', 'M', kCR};
    std::memcpy(p->modeCommand, main_mode, 5);
    std::memcpy(p->modeCommand2, sub_mode, 5);
    p->modeCommandLength = 5;
    p->modeReplyLength = 6;
    p->modeOffsetA = 4;
    p->modeOffsetB = 4;
  } else {
    const uint8_t mode[3] = {'?', 'M', kCR};
    std::memcpy(p->modeCommand, mode, 3);
    p->modeCommandLength = 3;
    p->modeReplyLength = 5;
    p->modeOffsetA = 2;
    p->modeOffsetB = 3;
  }
  const uint8_t set[7] = {'*', 'A', 0, 0, 0, 0, kCR};
  std::memcpy(p->setFreqCommand, set, 7);
  p->setFreqDataOffset = 2;
  p->setFreqLength = 7;
  p->setFreqIntDigits = 6;
  p->setFreqDecDigits = 3;
  p->setFreqBinary = true;
}

}  // namespace

const ModelEntry* ModelTable(size_t* count) {
  *count = sizeof kModels / sizeof kModels[0];
  return kModels;
}

const ModelEntry* FindModel(const char* text) {
  if (!text) return nullptr;
  for (const auto& m : kModels)
    if (std::strcmp(m.text, text) == 0) return &m;
  return nullptr;
}

RigFamilyKind FamilyOfRig(uint32_t rig_id) {
  if (rig_id == 3 || rig_id == 3850) return RigFamilyKind::kKenwood;
  if (rig_id == kRigHamComm) return RigFamilyKind::kHamComm;
  if (rig_id >= 5320 && rig_id <= 5565) return RigFamilyKind::kTenTec;
  for (const auto& y : kYaesu)
    if (y.rigId == rig_id) return RigFamilyKind::kYaesu;
  for (const auto& m : kModels)
    if (m.rigId == rig_id && m.civAddress != 0) return RigFamilyKind::kIcom;
  return RigFamilyKind::kNone;
}

bool FillProfile(uint32_t rig_id, uint8_t civ_address, RigProfile* p) {
  *p = RigProfile();
  switch (FamilyOfRig(rig_id)) {
    case RigFamilyKind::kIcom: FillIcom(rig_id, civ_address, p); break;
    case RigFamilyKind::kKenwood: FillKenwood(p); break;
    case RigFamilyKind::kTenTec: FillTenTec(rig_id, p); break;
    case RigFamilyKind::kYaesu:
      for (const auto& y : kYaesu)
        if (y.rigId == rig_id) FillYaesu(y, p);
      break;
    default: return false;
  }
  FillModeCodes(rig_id, p);
  return true;
}

int SelectModel(RigConnection& c, const char* model, int option,
                const char* civ_address, int ptt_line) {
  if (!c.open) return 0;
  const ModelEntry* m = FindModel(model);
  if (!m) return 0;
  c.rigId = m->rigId;
  const uint8_t option_byte = static_cast<uint8_t>(option);

  switch (FamilyOfRig(m->rigId)) {
    case RigFamilyKind::kIcom:
      c.civAddress = civ_address && *civ_address
                         ? static_cast<uint8_t>(StrToUnsigned(civ_address, 16))
                         : m->civAddress;
      break;
    case RigFamilyKind::kKenwood: {
      const char* ai = option_byte ? "AI1;" : "AI0;";
      if (!WritePort(c, reinterpret_cast<const uint8_t*>(ai), 4)) return 0;
      break;
    }
    case RigFamilyKind::kHamComm:
      c.pttLine = static_cast<uint8_t>(ptt_line);
      return 1;
    case RigFamilyKind::kYaesu:
      if (m->rigId == 1736 || m->rigId == 1817 || m->rigId == 1847) {
        static const uint8_t kCatOn[5] = {0, 0, 0, 0, 0};
        if (!WritePort(c, kCatOn, 5)) return 0;
      } else if (option_byte != 0 && m->rigId != 1100 && m->rigId != 1747 &&
                 m->rigId != 1757 && m->rigId != 1767 && m->rigId != 1980) {
        const uint8_t pacing[5] = {0, 0, 0, option_byte, 0x0E};
        if (!WritePort(c, pacing, 5)) return 0;
      }
      break;
    default:
      break;
  }
  c.pttLine = static_cast<uint8_t>(ptt_line);
  FillProfile(m->rigId, c.civAddress, &c.profile);
  return 1;
}

}  // namespace vantor
