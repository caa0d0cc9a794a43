// A radio on a pseudo-terminal for tests and for trying the library by hand:
// it holds frequency, mode, VFO, split and PTT state, answers a family's
// status requests from it, logs every command it receives with a time
// stamp, and can misbehave on request (silent, garbage, late, unsolicited
// frames, vanishing).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radiosim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// What the radio is doing; shared by every family.
struct RigState {
  uint64_t freqHz[2] = {14074000, 7074000};  // VFO A, VFO B
  uint8_t mode[2] = {0x01, 0x00};            // family's raw mode codes
  uint8_t filter = 0x01;
  int vfo = 0;  // 0 A, 1 B, 2 memory
  int ritHz = 0;
  bool autoInfo = false;  // Kenwood: status lines sent unasked
  bool split = false;
  bool ptt = false;
};

struct LoggedCommand {
  Clock::time_point time;
  Bytes bytes;
};

// One family's wire protocol.
class Protocol {
 public:
  virtual ~Protocol() = default;
  // Length of the first complete command in `pending`, or 0 when more bytes
  // are needed. Bytes that can start no command may be given as one command.
  virtual size_t CommandLength(const Bytes& pending) const = 0;
  // The radio's answer to one command (empty: none); may change the state.
  virtual Bytes Answer(const Bytes& command, RigState& state) const = 0;
  // True when the line loops every sent byte back (the CI-V bus).
  virtual bool Echoes() const { return false; }
  // The family's power-on state (its own mode codes).
  virtual void InitState(RigState&) const {}
};

// The length of the first command in `pending` that ends with `terminator`
// (the text and CI-V families' framing); 0 when more bytes are needed. A run
// of more than `junk_limit` bytes without one is given as one command.
size_t LengthThrough(const Bytes& pending, uint8_t terminator,
                     size_t junk_limit = static_cast<size_t>(-1));

struct IcomOptions {
  uint8_t address = 0x58;
  int freqBytes = 5;  // 4 for the IC-731/IC-735 generation
  bool echo = true;
  int setFreqBytes = 0;  // when not freqBytes: 4 for the IC-728
};
std::unique_ptr<Protocol> NewIcomProtocol(const IcomOptions& options);
// Kenwood TS-850 style text commands ended by ";".
std::unique_ptr<Protocol> NewKenwoodProtocol();
// Yaesu five-byte blocks; `model` is the library's rig id of the radio
// (1100 FT-100 ... 11004 FT-1000MP Mark-V), choosing the status blocks.
std::unique_ptr<Protocol> NewYaesuProtocol(uint32_t model);
// Ten-Tec "*"/"?" commands ended by CR; `model` as the library's rig id
// (5320 RX-320 ... 5565 Orion).
std::unique_ptr<Protocol> NewTenTecProtocol(uint32_t model);
// By the library's rig id or family: "icom", "kenwood", "yaesu", "tentec".
std::unique_ptr<Protocol> NewProtocol(const std::string& family, uint32_t model,
                                      const IcomOptions& icom);

class RadioSim {
 public:
  explicit RadioSim(std::unique_ptr<Protocol> protocol);
  ~RadioSim();

  // Opens the pty and starts answering; false when no pty could be made.
  bool Start();
  void Stop();
  // The device the library opens (a new one after Reappear).
  std::string Path();

  RigState State();
  void SetState(const RigState& state);

  // Misbehaviour.
  void SetSilent(bool silent);        // answers nothing, not even the echo
  void SetGarbage(bool garbage);      // answers the right length of noise
  void SetLateMs(int ms);             // answers this long after the command
  void SendUnsolicited(const Bytes& bytes);
  // Writes `bytes` into the line as the controller would: they reach the
  // radio behind everything the controller wrote before (a test's barrier).
  bool SendFromController(const Bytes& bytes);
  // Changes every answer before it is sent (e.g. a broken terminator).
  void SetAnswerFilter(std::function<void(Bytes&)> filter);
  void Vanish();                      // closes the pty
  // After Vanish: a new pty (a new Path()) answering as before; the radio
  // keeps its state. False when no pty could be made.
  bool Reappear();

  std::vector<LoggedCommand> Log();
  void ClearLog();
  // Waits (bounded) until the log holds a command for which `match` holds;
  // true when one came.
  template <typename Match>
  bool WaitFor(Match match, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return logged_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& c : log_)
        if (match(c.bytes)) return true;
      return false;
    });
  }
  // Waits until the log holds at least `count` commands.
  bool WaitForCount(size_t count, int timeout_ms);

 private:
  void Run();
  void Write(const Bytes& bytes);
  bool OpenPty();  // with mutex_ held

  std::unique_ptr<Protocol> protocol_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the line stays raw and never hangs up
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanish_{false};
  uint64_t generation_ = 0;  // a new pty each time; with mutex_ held

  std::mutex mutex_;
  std::condition_variable logged_;
  RigState state_;
  std::vector<LoggedCommand> log_;
  bool silent_ = false, garbage_ = false;
  int late_ms_ = 0;
  std::function<void(Bytes&)> filter_;
  uint32_t noise_ = 12345;
};

// "FE FE 58" style text of bytes.
std::string HexText(const Bytes& bytes);
Bytes ParseHex(const std::string& text);

}  // namespace radiosim
