// The serial line to the radio, seen by the engine as one narrow interface:
// exclusive open by port number, line settings, purge-then-write, a read
// bounded by one 2-second deadline, and the RTS/DTR modem lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantor {

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };

struct LineSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  Parity parity = Parity::kNone;
  uint8_t stopBits = 1;  // 1 or 2
  bool rtsOn = false;    // raised for the whole connection
  bool dtrOn = false;
};

// Total time one read or write may take.
constexpr int kPortTimeoutMs = 2000;
// Driver queue sizes asked for at open.
constexpr int kPortQueueSize = 2048;

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens port `number` for exclusive use (only when it exists) and discards
  // both queues. False leaves nothing open.
  virtual bool Open(int number) = 0;
  // Time-outs, line settings, queue sizes and event mask on an open port.
  virtual bool Configure(const LineSettings& settings) = 0;
  // Drops RTS and DTR, discards both queues and closes; harmless if closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Clears the error state and any unread input, then sends all `count`
  // bytes. False when the send could not be started.
  virtual bool Write(const uint8_t* data, size_t count) = 0;
  // Reads until `count` bytes came or 2 seconds passed; returns how many came.
  virtual size_t Read(uint8_t* data, size_t count) = 0;

  virtual bool SetRts(bool on) = 0;
  virtual bool SetDtr(bool on) = 0;
};

// The platform's serial port: "COM<n>" on Windows; on POSIX the device named
// by the environment variable VANTOR_COM<n>, else /dev/ttyS<n-1>
// (serial_port-posix.h can map port numbers to other devices).
std::unique_ptr<SerialPort> NewPlatformSerialPort();

}  // namespace vantor
