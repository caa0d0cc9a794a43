// Test helper: a temporary folder of the running test
// (%TEMP%\<prefix>_<pid>_<test name>\) that is the working directory while
// the test runs and is emptied and removed afterwards.
#pragma once

#include <windows.h>

#include <string>

class ScratchFolder {
 public:
  void Enter(const std::string& prefix);
  void Leave();
  // Ends with a backslash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char saved_cwd_[MAX_PATH] = {};
};
