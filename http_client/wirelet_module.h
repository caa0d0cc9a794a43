// The C front end's state: the one shared CWirelet, one GET and one POST
// worker slot, and what each export does with them. Threads come through
// WorkerThreads (CreateThread in the DLL, std::thread in native tests).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "http_client/wirelet.h"
#include "http_client/wirelet_engine.h"

namespace wirelet {

struct WorkerHandle {
  void* handle = nullptr;
  unsigned long id = 0;
};

class WorkerThreads {
 public:
  virtual ~WorkerThreads() = default;
  // Starts body(arg) at once on a new thread; false when it did not start.
  virtual bool Start(void (*body)(void*), void* arg, WorkerHandle* started) = 0;
  virtual bool HasEnded(const WorkerHandle& worker) = 0;
  virtual void Terminate(const WorkerHandle& worker) = 0;
  virtual void Release(const WorkerHandle& worker) = 0;
  virtual void SleepMs(int ms) = 0;
};

class WireletModule {
 public:
  explicit WireletModule(WorkerThreads* threads) : threads_(threads) {}

  std::intptr_t InitSocket();
  void CloseSocket();
  int Break();
  void SetGate(int port, const char* host, int mode);
  int Get(const char* url, std::uintptr_t window, std::intptr_t value);
  int Post(const char* url, const char* post_data, std::uintptr_t window, std::intptr_t value,
           const char* file_stem);
  // Library unload: each worker still running gets a short grace period and
  // is then ended forcibly.
  void Unload();

  bool WorkerRunning(RequestKind kind);
  CWirelet* instance();

  static constexpr int kCloseWaitSteps = 10;
  static constexpr int kCloseWaitStepMs = 100;
  static constexpr int kUnloadChecks = 10;
  static constexpr int kUnloadCheckMs = 25;

 private:
  struct Slot {
    bool running = false;
    WorkerHandle worker;
  };
  struct WorkerJob {
    WireletModule* module;
    RequestKind kind;
    CWirelet* instance;
    std::uintptr_t window;
    std::intptr_t value;
  };
  static void WorkerBody(void* job);
  int Start(RequestKind kind, const RequestSlots& slots);

  WorkerThreads* threads_;
  std::mutex lock_;
  CWirelet* instance_ = nullptr;
  Slot slots_[2];
  // Workers using each instance; an instance closed while one still runs is
  // destroyed by its last worker.
  std::map<CWirelet*, int> users_;
  std::map<CWirelet*, bool> retired_;
};

}  // namespace wirelet
