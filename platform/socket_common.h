// The socket calls that read the same on Winsock and BSD sockets, shared by
// socket-posix.cc and socket-win32.cc (defined in socket.cc).
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace platform {

// Binds `socket` to `local` (an IPv4 address and port).
bool BindIpv4(SocketHandle socket, const Ipv4SocketAddress& local);
// The first IPv4 address of a host name or dotted address; false for an
// empty or unknown name.
bool ResolveIpv4(const char* host, std::uint32_t* address_be);

}  // namespace platform
