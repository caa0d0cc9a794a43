// What Winsock and BSD sockets do alike, written once: the local bind and
// the host-name lookup. socket-posix.cc and socket-win32.cc hold the rest.
#include "platform/socket_common.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

static_assert(sizeof(platform::Ipv4SocketAddress) == sizeof(sockaddr_in), "sockaddr_in layout");
static_assert(AF_INET == platform::kAddressFamilyIpv4, "AF_INET");

namespace platform {
namespace {

// SOCKET on Windows, int elsewhere: whatever socket() hands out.
using NativeSocket = decltype(::socket(0, 0, 0));

NativeSocket Native(SocketHandle socket) { return static_cast<NativeSocket>(socket); }

}  // namespace

bool BindIpv4(SocketHandle socket, const Ipv4SocketAddress& local) {
  sockaddr_in sa;
  std::memcpy(&sa, &local, sizeof sa);
  return ::bind(Native(socket), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool ResolveIpv4(const char* host, std::uint32_t* address_be) {
  if (!host || !*host) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *address_be = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace platform
