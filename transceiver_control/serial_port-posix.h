// The POSIX serial port with the device for a port number chosen by the
// caller (tests and native tools put a pty or a named device behind COM<n>).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transceiver_control/serial_port.h"

namespace vantor {

// POSIX port whose device path for a port number comes from `path_for`.
std::unique_ptr<SerialPort> NewPosixSerialPort(std::function<std::string(int)> path_for);
// The default rule: $VANTOR_COM<n>, else /dev/ttyS<n-1>.
std::string DefaultPosixPortPath(int number);

}  // namespace vantor
