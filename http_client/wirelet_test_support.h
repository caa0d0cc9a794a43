// Shared by the engine tests: a notification recorder installed as the
// notify sink, a fresh current directory per test (responses are saved
// there), and worker threads for the C front end on std::thread.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_client/notify.h"
#include "http_client/wirelet_module.h"

namespace wirelet_test {

struct Note {
  std::uintptr_t window;
  unsigned code;
  std::intptr_t value;
  bool operator==(const Note& o) const {
    return window == o.window && code == o.code && value == o.value;
  }
};

class Recorder {
 public:
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  static void Sink(std::uintptr_t window, unsigned code, std::intptr_t value) {
    Recorder& r = Get();
    std::lock_guard<std::mutex> hold(r.lock_);
    r.notes_.push_back({window, code, value});
    r.changed_.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    notes_.clear();
  }
  std::vector<unsigned> Codes() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<unsigned> codes;
    for (const Note& n : notes_) codes.push_back(n.code);
    return codes;
  }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> hold(lock_);
    return notes_;
  }
  // Codes sent to one window.
  std::vector<unsigned> CodesFor(std::uintptr_t window) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<unsigned> codes;
    for (const Note& n : notes_)
      if (n.window == window) codes.push_back(n.code);
    return codes;
  }
  // Waits (bounded) until `count` notifications with `code` arrived.
  bool WaitFor(unsigned code, int timeout_ms, int count = 1) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
      int seen = 0;
      for (const Note& n : notes_) seen += n.code == code;
      return seen >= count;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Note> notes_;
};

// Each test runs in a directory of its own, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wirelet_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    wirelet::SetNotifySink(&Recorder::Sink);
    Recorder::Get().Clear();
  }
  void TearDown() override {
    wirelet::SetNotifySink(nullptr);
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  static bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> Files() {
    std::vector<std::string> names;
    FILE* p = popen("ls -A", "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      names.push_back(s);
    }
    if (p) pclose(p);
    return names;
  }

  std::string dir_;
  std::string old_dir_;
};

// The C front end's workers on detached std::threads; WaitIdle says when
// every one has returned.
class StdThreads : public wirelet::WorkerThreads {
 public:
  bool Start(void (*body)(void*), void* arg, wirelet::WorkerHandle* started) override {
    ++running_;
    std::thread([this, body, arg] {
      body(arg);
      --running_;
    }).detach();
    started->id = ++started_;
    return true;
  }
  bool HasEnded(const wirelet::WorkerHandle&) override { return false; }
  void Terminate(const wirelet::WorkerHandle&) override {}
  void Release(const wirelet::WorkerHandle&) override {}
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Waits (bounded) until every worker thread has returned.
  bool WaitIdle(int timeout_ms) {
    for (int waited = 0; running_ > 0; waited += 10) {
      if (waited > timeout_ms) return false;
      SleepMs(10);
    }
    return true;
  }
  std::atomic<int> running_{0};
  unsigned long started_ = 0;
};

}  // namespace wirelet_test
