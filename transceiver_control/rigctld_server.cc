#include "transceiver_control/rigctld_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vantorctl {

namespace {

constexpr const char* kLocalOnly = "127.0.0.1";

struct Client {
  int fd;
  std::string pending;  // bytes after the last complete line
  std::unique_ptr<CRigctldSession> session;
};

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Serves the complete lines that arrived; false when the client is done
// (closed, asked to quit, or sent an endless line).
bool ServeInput(Client& c) {
  char buf[512];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  c.pending.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = c.pending.find('\n')) != std::string::npos) {
    std::string line = c.pending.substr(0, eol);
    c.pending.erase(0, eol + 1);
    bool quit = false;
    std::string reply = c.session->Handle(line, &quit);
    if (!reply.empty() && !SendAll(c.fd, reply)) return false;
    if (quit) return false;
  }
  return c.pending.size() <= kMaxCommandLine;
}

}  // namespace

bool ParseListenAddress(const std::string& address, std::string* host, std::string* port) {
  std::string h, p;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return false;
    h = address.substr(1, close - 1);
    p = address.substr(close + 2);
  } else {
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
      p = address;
    } else {
      h = address.substr(0, colon);
      p = address.substr(colon + 1);
    }
  }
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (std::atoi(p.c_str()) > 65535) return false;
  *host = h.empty() ? kLocalOnly : h;
  *port = p;
  return true;
}

CRigctldServer::~CRigctldServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool CRigctldServer::Listen(const std::string& address, std::string* error) {
  std::string host, port;
  if (!ParseListenAddress(address, &host, &port)) {
    *error = "bad listening address '" + address + "' (want [ADDR:]PORT)";
    return false;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot listen on " + address + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
    *error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(found);
    return false;
  }
  ::freeaddrinfo(found);
  listen_fd_ = fd;
  return true;
}

std::string CRigctldServer::BoundAddress() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return "";
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&addr);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  port = ntohs(a->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

void CRigctldServer::Run(const std::atomic<bool>& stop) {
  std::vector<Client> clients;
  while (!stop) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), kStopCheckMs);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    // Clients first: their indexes in `fds` are still those of `clients`.
    for (size_t i = clients.size(); i-- > 0;) {
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!ServeInput(clients[i])) {
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
      }
    }
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (clients.size() >= static_cast<size_t>(kMaxClients)) {
        ::close(fd);
        continue;
      }
      clients.push_back({fd, "", std::make_unique<CRigctldSession>(radio_)});
    }
  }
  for (auto& c : clients) ::close(c.fd);
}

}  // namespace vantorctl
