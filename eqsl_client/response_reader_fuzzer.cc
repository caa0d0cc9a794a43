// Fuzz target for the response reader: arbitrary bytes, cut into receives at
// points the input chooses, with closes, failures and Break among them, run
// through the whole exchange (no sockets). Nothing may crash or touch memory
// outside its areas, and the reader must end.
//
// Input: the first byte seeds the cut lengths; then the data. A cut length
// of 0 stands for a close, 255 for a failure, 254 for Break.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "eqsl_client/ambrel_constants.h"
#include "eqsl_client/exchange.h"

namespace {

class NullSink : public ambrel::HostSink {
 public:
  void StringMessage(const char* text) override { sink_ += std::strlen(text); }
  void IntMessage(int code) override { sink_ += static_cast<std::size_t>(code); }
  void ResponseMessage(const char* text) override { sink_ += std::strlen(text); }
  void CopyData(unsigned long, const char* data, std::size_t size) override {
    if (size) sink_ += static_cast<unsigned char>(data[size - 1]);
  }
  void ShowMessageBox(const char* text) override { sink_ += std::strlen(text); }

 private:
  std::size_t sink_ = 0;
};

// Receives cut from the input.
class InputSockets : public platform::SocketApi {
 public:
  InputSockets(const std::uint8_t* data, std::size_t size, std::atomic<bool>* keep_going)
      : keep_going_(keep_going) {
    if (size == 0) return;
    seed_ = data[0];
    data_.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  platform::SocketHandle OpenTcp() override { return 3; }
  bool SetAbortiveClose(platform::SocketHandle) override { return true; }
  bool SetTimeouts(platform::SocketHandle, int, int) override { return true; }
  bool Bind(platform::SocketHandle, const platform::Ipv4SocketAddress&) override { return true; }
  bool Resolve(const char*, std::uint32_t*) override { return true; }
  bool Connect(platform::SocketHandle, const platform::Ipv4SocketAddress&) override { return true; }
  std::ptrdiff_t Send(platform::SocketHandle, const void*, std::size_t size) override {
    return static_cast<std::ptrdiff_t>(size);
  }
  std::ptrdiff_t Receive(platform::SocketHandle, void* buffer, std::size_t size) override {
    if (at_ >= data_.size()) return 0;
    seed_ = seed_ * 1103515245u + 12345u;
    unsigned cut = (seed_ >> 16) & 0xFF;
    if (cut == 0) return 0;
    if (cut == 255) return -1;
    if (cut == 254) keep_going_->store(false);
    // Mostly short receives; now and then the largest.
    std::size_t n = cut >= 240 ? size : cut;
    if (n > size) n = size;
    if (n > data_.size() - at_) n = data_.size() - at_;
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  void Shutdown(platform::SocketHandle) override {}
  void Close(platform::SocketHandle) override {}

 private:
  std::string data_;
  std::size_t at_ = 0;
  unsigned seed_ = 0;
  std::atomic<bool>* keep_going_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NullSink sink;
  std::atomic<bool> popups(true), keep_going(true);
  ambrel::Reporter reporter(&sink, &popups);
  InputSockets sockets(data, size, &keep_going);
  const char kRequest[] = "POST / HTTP/1.1 \r\n\r\n";
  // The response file goes nowhere that matters.
  ambrel::RunExchange(sockets, {"127.0.0.1", 80}, kRequest, sizeof kRequest - 1, keep_going, reporter,
                      "/dev/null/eqslresp.txt");
  return 0;
}
