// A TCP server for the rigctld protocol: one listening socket, any number of
// clients (up to a limit) served in turn by one thread, so the radio sees
// one request at a time.
#pragma once

#include <atomic>
#include <string>

#include "transceiver_control/rigctld_protocol.h"

namespace vantorctl {

constexpr int kMaxClients = 16;
// How often the serving loop looks at the stop flag.
constexpr int kStopCheckMs = 200;

class CRigctldServer {
 public:
  explicit CRigctldServer(RadioBackend& radio) : radio_(radio) {}
  ~CRigctldServer();
  CRigctldServer(const CRigctldServer&) = delete;
  CRigctldServer& operator=(const CRigctldServer&) = delete;

  // "[ADDR:]PORT" ("[::1]:PORT" for IPv6); without an address only this
  // machine may connect (127.0.0.1). Port 0 takes a free port. False with
  // a message when the address is bad or cannot be bound.
  bool Listen(const std::string& address, std::string* error);
  // The address actually bound, "127.0.0.1:4532".
  std::string BoundAddress() const;

  // Serves clients until `stop` becomes true.
  void Run(const std::atomic<bool>& stop);

 private:
  RadioBackend& radio_;
  int listen_fd_ = -1;
};

// Splits "[ADDR:]PORT"; false when the port is no number 0..65535.
bool ParseListenAddress(const std::string& address, std::string* host, std::string* port);

}  // namespace vantorctl
