// One radio family's protocol (ICOM CI-V, Kenwood, Yaesu, Ten-Tec): the
// status poll and the commands the worker carries out. Families hold no
// state; everything they need is in the connection and its profile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transceiver_control/rig_connection.h"

namespace vantor {

// The seven values of one status poll, before publishing cuts them.
struct PolledStatus {
  std::string freqA, offsetA, modeA, freqB, offsetB, modeB;
  int activeVfo = 0;
};

class RigFamily {
 public:
  virtual ~RigFamily() = default;
  // True when the poll produced values to publish.
  virtual bool PollStatus(RigConnection& c, PolledStatus* out) const = 0;
  // Each command returns 1 sent, 0 refused or failed.
  virtual int SendFrequency(RigConnection& c, std::string_view text, int vfo) const = 0;
  virtual int SendMode(RigConnection& c, int index, int receiver) const = 0;
  virtual int SendVfo(RigConnection& c, int vfo) const = 0;
  virtual int SendSplit(RigConnection& c, int on, std::string_view freq_a,
                        std::string_view freq_b) const = 0;
  // Keying by radio command; keying by a modem line is done before this.
  virtual int SendPttCommand(RigConnection& c, int on) const = 0;
  virtual int SendSpecialText(RigConnection& c, std::string_view text) const = 0;
};

// The family of the connection's rig id; a family that refuses everything
// for ids without one (HamComm, none chosen).
const RigFamily& FamilyFor(uint32_t rig_id);

// PTT as every family does it: by the RTS/DTR line when the connection's
// PTT line says so, else by the family's command.
int SendPtt(RigConnection& c, int on);

// Shared by the byte-oriented families: sends the hex pairs of `text`.
int SendHexText(RigConnection& c, std::string_view text);

// Refuses every command and never polls.
const RigFamily& RefusingFamily();

const RigFamily& IcomFamily();
const RigFamily& KenwoodFamily();
const RigFamily& YaesuFamily();
const RigFamily& TenTecFamily();

}  // namespace vantor
