#include "eqsl_client/exchange.h"

#include <cstring>

#include "eqsl_client/ambrel_constants.h"
#include "eqsl_client/hand_over.h"
#include "eqsl_client/response_reader.h"

namespace ambrel {
namespace {

// Closes the socket once, whichever way the exchange ends.
class Connection {
 public:
  Connection(platform::SocketApi& sockets, platform::SocketHandle socket) : sockets_(sockets), socket_(socket) {}
  ~Connection() { Close(); }
  void Close() {
    if (socket_ != platform::kNoSocket) sockets_.Close(socket_);
    socket_ = platform::kNoSocket;
  }
  bool open() const { return socket_ != platform::kNoSocket; }
  platform::SocketHandle handle() const { return socket_; }

 private:
  platform::SocketApi& sockets_;
  platform::SocketHandle socket_;
};

// The whole request: a blocking send normally takes it at once; a short
// count is continued rather than leaving the server with half a request.
bool SendAll(platform::SocketApi& sockets, platform::SocketHandle socket, const char* data, std::size_t size) {
  while (size > 0) {
    std::ptrdiff_t n = sockets.Send(socket, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int RunExchange(platform::SocketApi& sockets, const ExchangeTarget& target, const char* request,
                std::size_t request_size, const std::atomic<bool>& keep_going,
                const Reporter& reporter, const std::string& response_path) {
  platform::Ipv4SocketAddress server;
  std::memset(&server, 0, sizeof server);
  server.family = platform::kAddressFamilyIpv4;
  server.port_be = static_cast<std::uint16_t>(((target.port & 0xFF) << 8) | ((target.port >> 8) & 0xFF));
  if (!platform::ParseDottedIpv4(target.host, &server.address_be) &&
      !sockets.Resolve(target.host, &server.address_be)) {
    reporter.Report(AN_HOST_NOT_FOUND);
    return 0;
  }
  Connection connection(sockets, sockets.OpenTcp());
  if (!connection.open()) {
    reporter.Report(AN_NO_SOCKET);
    return 0;
  }
  if (!sockets.Connect(connection.handle(), server)) {
    reporter.Report(AN_CONNECT_FAILED);
    return 0;
  }
  reporter.Report(AN_CONNECTED);
  if (!SendAll(sockets, connection.handle(), request, request_size)) {
    reporter.Report(AN_SEND_FAILED);
    return 0;
  }

  ResponseReader reader(&reporter);
  ReaderNext next = ReaderNext::kReceive;
  char block[kReceiveMax];
  while (next == ReaderNext::kReceive) {
    if (!keep_going.load() || !connection.open()) {
      if (connection.open()) {
        reporter.Report(AN_INTERRUPTED);
        connection.Close();
      }
      next = reader.OnFailed();
      continue;
    }
    std::ptrdiff_t n = sockets.Receive(connection.handle(), block, sizeof block);
    if (n > 0)
      next = reader.OnBlock(block, static_cast<std::size_t>(n));
    else if (n == 0)
      next = reader.OnClosed();
    else
      next = reader.OnFailed();
  }
  if (next != ReaderNext::kHandOver) return 0;
  HandOver(reader.body(), reporter, response_path);
  reporter.ReportLogAndCode(AN_CLOSED_OK);
  return 1;
}

}  // namespace ambrel
