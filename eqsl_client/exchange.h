// One SOAP exchange on the worker: connect, send the request, read the
// response with ResponseReader and hand it over, reporting every step.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "eqsl_client/notifications.h"
#include "platform/socket.h"

namespace ambrel {

struct ExchangeTarget {
  const char* host;  // dotted IPv4 address or a name to look up
  unsigned port;
};

// 1 when the response was handed over, 0 when the exchange ended on an
// error. `keep_going` is tested before each receive; once cleared (Break)
// the connection is closed and the receive counts as failed.
int RunExchange(platform::SocketApi& sockets, const ExchangeTarget& target, const char* request,
                std::size_t request_size, const std::atomic<bool>& keep_going,
                const Reporter& reporter, const std::string& response_path);

}  // namespace ambrel
