#include "transceiver_control/rig_family.h"

#include "transceiver_control/conversions.h"
#include "transceiver_control/rig_models.h"

namespace vantor {

namespace {

class NoFamily : public RigFamily {
 public:
  bool PollStatus(RigConnection&, PolledStatus*) const override { return false; }
  int SendFrequency(RigConnection&, std::string_view, int) const override { return 0; }
  int SendMode(RigConnection&, int, int) const override { return 0; }
  int SendVfo(RigConnection&, int) const override { return 0; }
  int SendSplit(RigConnection&, int, std::string_view, std::string_view) const override {
    return 0;
  }
  int SendPttCommand(RigConnection&, int) const override { return 0; }
  int SendSpecialText(RigConnection&, std::string_view) const override { return 0; }
};

}  // namespace

const RigFamily& RefusingFamily() {
  static const NoFamily kNone;
  return kNone;
}

const RigFamily& FamilyFor(uint32_t rig_id) {
  const RigFamily& kNone = RefusingFamily();
  switch (FamilyOfRig(rig_id)) {
    case RigFamilyKind::kIcom: return IcomFamily();
    case RigFamilyKind::kKenwood: return KenwoodFamily();
    case RigFamilyKind::kYaesu: return YaesuFamily();
    case RigFamilyKind::kTenTec: return TenTecFamily();
    default: return kNone;
  }
}

int SendPtt(RigConnection& c, int on) {
  if (!c.open) return 0;
  if (c.pttLine != kPttByCommand) return KeyLine(c, on);
  return FamilyFor(c.rigId).SendPttCommand(c, on);
}

int SendHexText(RigConnection& c, std::string_view text) {
  if (!c.open) return 0;
  std::vector<uint8_t> bytes = DecodeHexText(text);
  if (bytes.empty()) return 1;  // a one-character text sends nothing
  return WritePort(c, bytes.data(), bytes.size());
}

}  // namespace vantor
