// A loopback HTTP server for tests, running on threads of the test process
// (Winsock or BSD sockets): it records every request byte for byte and
// answers with a canned response, a generated body of any size, a response
// that stalls until the client goes away, or a reply scripted per request
// with faults (cut short, reset, sent slowly, held open). Listens on
// 127.0.0.1 only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackHttpServer {
 public:
  enum class Mode {
    kCanned,     // send `response`, then close
    kGenerated,  // a 200 header, then `generated_bytes` bytes of text lines
    kStall,      // send `response`, then keep the connection open until the
                 // client closes it or `stall_ms` pass
    kScripted,   // send what `script` returns for the request
  };
  // One scripted reply: the first `send` bytes of `bytes` (in pieces of
  // `piece` bytes with `pause_ms` before each, when `piece` > 0), then the
  // connection held open for `hold_ms` (or until the client goes), then
  // ended with FIN or with a reset.
  struct Reply {
    enum class End { kClose, kReset };
    std::string bytes;
    std::size_t send = SIZE_MAX;
    std::size_t piece = 0;
    int pause_ms = 0;
    int hold_ms = 0;
    End end = End::kClose;
  };
  struct Options {
    Mode mode = Mode::kCanned;
    std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello\nworld\n";
    std::uint64_t generated_bytes = 0;
    int stall_ms = 10000;
    // kScripted: called on a server thread with the request's bytes.
    std::function<Reply(const std::string& request)> script;
  };

  LoopbackHttpServer() = default;
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Listens on 127.0.0.1 at a free port; false when that failed.
  bool Start(const Options& options);
  void Stop();
  int port() const { return port_; }

  // The requests received so far (each as the bytes of one connection).
  std::vector<std::string> Requests();
  // Waits (bounded) until `count` requests were recorded.
  bool WaitForRequests(std::size_t count, int timeout_ms);
  // Connections whose client has gone away (stall mode).
  int ClosedByClient() const { return closed_by_client_.load(); }

  // The body the generated mode sends: numbered text lines, LF-terminated.
  static std::string GeneratedBody(std::uint64_t bytes);

 private:
  void AcceptLoop();
  void Serve(std::uintptr_t client);
  // Returns false when the connection was reset (no FIN to send).
  bool ServeScripted(std::uintptr_t client, const std::string& request);
  // Holds the connection until `ms` pass or the client goes away.
  void Hold(std::uintptr_t client, int ms);
  std::string ReadRequest(std::uintptr_t client);
  // Marks the calling connection thread as done; AcceptLoop joins it.
  void Finished();
  void ReapFinished();

  Options options_;
  std::uintptr_t listener_ = ~std::uintptr_t{0};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> closed_by_client_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;
};

}  // namespace testing_support
