// Real HTTP servers for native tests, run as child processes on 127.0.0.1:
// python3's http.server serving a directory (and answering POST, see
// http_server_post.py), and Debian's tinyproxy as an HTTP gateway. Each is stopped (and reaped) by Stop or the destructor.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // False when the program is missing or did not come up within a few
  // seconds.
  bool StartPythonHttpServer(const std::string& directory);
  bool StartTinyproxy(const std::string& work_directory);
  void Stop();
  int port() const { return port_; }

  // The program's path on PATH, or "".
  static std::string Find(const std::string& program);

 private:
  bool Spawn(const std::string& program, const char* const* argv, bool capture_stdout);
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
