// The model table: model texts to rig ids (which the host reads back through
// RigID) and default CI-V addresses, and the per-rig-id profile data.
// SelectModel turns the host's model text into the connection's profile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transceiver_control/rig_connection.h"

namespace vantor {

enum class RigFamilyKind { kNone, kIcom, kYaesu, kKenwood, kTenTec, kHamComm };

constexpr uint32_t kRigHamComm = 4;

struct ModelEntry {
  const char* text;
  uint32_t rigId;
  uint8_t civAddress;  // ICOM default bus address, else 0
};

// The whole table, in the order the host's model list gives it.
const ModelEntry* ModelTable(size_t* count);

// Exact, case-sensitive lookup; nullptr when the text is no model.
const ModelEntry* FindModel(const char* text);
RigFamilyKind FamilyOfRig(uint32_t rig_id);

// Fills `profile` for a rig id from the table (ICOM templates carry
// `civ_address`). False for ids without a profile (HamComm, unknown).
bool FillProfile(uint32_t rig_id, uint8_t civ_address, RigProfile* profile);

// Chooses the model on an open connection: rig id, CI-V address, PTT line,
// profile, and the model's opening command. 1 chosen, 0 refused.
int SelectModel(RigConnection& c, const char* model, int option,
                const char* civ_address, int ptt_line);

}  // namespace vantor
