// The one connection to the radio: the port, the receive buffer, the chosen
// model and its profile, and the port operations every family uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "transceiver_control/rig_clock.h"
#include "transceiver_control/rig_profile.h"
#include "transceiver_control/serial_port.h"

namespace vantor {

struct RigModel;

constexpr size_t kReceiveBufferSize = 2048;
constexpr int kDefaultFreqFormat = 4;
constexpr int kPttByCommand = 0;
constexpr int kPttByRts = 1;

struct RigConnection {
  explicit RigConnection(std::unique_ptr<SerialPort> serial_port,
                         RigClock& rig_clock = RealClock());

  // Set while the port is open and configured; read by the worker each step.
  std::atomic<bool> open{false};
  std::unique_ptr<SerialPort> port;
  RigClock* clock;
  uint8_t receive[kReceiveBufferSize] = {};
  // Kept across close; RigID reads it from any host thread at any time.
  std::atomic<uint32_t> rigId{0};
  const RigModel* model = nullptr;  // the rig id's capability row
  uint8_t civAddress = 0;
  int pttLine = kPttByCommand;  // 0 command, 1 RTS, other DTR
  std::atomic<int> freqFormat{kDefaultFreqFormat};
  RigProfile profile;
  // Raised by StopWorker; long exchanges give up between their steps.
  std::atomic<bool> stopRequested{false};

  // True while the worker should carry on talking to the radio.
  bool KeepGoing() const { return open.load() && !stopRequested.load(); }
  void Pause(int ms) { clock->SleepMs(ms); }
};

// 1 open and configured; 0 failure with nothing left open.
int OpenConnection(RigConnection& c, int port_number, int baud_rate,
                   const char* parity, int data_bits, int stop_bits,
                   int rts_flag, int dtr_flag);
// Sends the model's closing command, if it has one, then closes.
int CloseConnection(RigConnection& c);
// 1 sent; 0 not open or the send could not start.
int WritePort(RigConnection& c, const uint8_t* data, size_t count);
// Reads into the start of the receive buffer; returns the bytes read.
int ReadPort(RigConnection& c, size_t count);
// One request and its fixed-length answer, read into the receive buffer:
// true when the request went out and exactly `reply_length` bytes came.
bool Exchange(RigConnection& c, const uint8_t* request, size_t request_length,
              int reply_length);
// Keys the transmitter by the connection's PTT line (RTS for 1, DTR for any
// other non-zero line). 0 when not open or the line refused.
int KeyLine(RigConnection& c, int on);

}  // namespace vantor
