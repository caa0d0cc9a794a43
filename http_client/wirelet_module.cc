#include "http_client/wirelet_module.h"

#include <cstring>
#include <new>

#include "http_client/notify.h"
#include "http_client/wirelet_constants.h"

namespace wirelet {
namespace {

// Texts longer than a slot's capacity are refused by the caller; the URL is
// kept one character over so the request reports code 2.
std::string SlotText(const char* text, std::size_t keep) {
  if (!text) return std::string();
  std::size_t n = 0;
  while (n < keep && text[n]) ++n;
  return std::string(text, n);
}

bool LongerThan(const char* text, std::size_t limit) {
  if (!text) return false;
  for (std::size_t n = 0; n <= limit; ++n)
    if (!text[n]) return false;
  return true;
}

}  // namespace

std::intptr_t WireletModule::InitSocket() {
  CWirelet* created = new (std::nothrow) CWirelet();
  if (!created) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  // An earlier instance is replaced, not destroyed: its address was handed
  // out and may still be in use.
  instance_ = created;
  return reinterpret_cast<std::intptr_t>(created);
}

void WireletModule::CloseSocket() {
  for (int step = 0; step < kCloseWaitSteps && (WorkerRunning(kGetRequest) || WorkerRunning(kPostRequest));
       ++step)
    threads_->SleepMs(kCloseWaitStepMs);
  CWirelet* closing;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing = instance_;
    instance_ = nullptr;
    if (!closing) return;
    if (users_[closing] > 0) {
      // A worker still uses it: cut its connection so that it ends soon,
      // and let the last worker destroy it.
      retired_[closing] = true;
      closing->Close();
      return;
    }
    users_.erase(closing);
  }
  delete closing;
}

int WireletModule::Break() {
  std::lock_guard<std::mutex> hold(lock_);
  return instance_ ? instance_->Close() : 0;
}

void WireletModule::SetGate(int port, const char* host, int mode) {
  std::lock_guard<std::mutex> hold(lock_);
  if (instance_) ConfigureGateway(instance_, port, host, mode);
}

int WireletModule::Get(const char* url, std::uintptr_t window, std::intptr_t value) {
  RequestSlots slots;
  slots.url = SlotText(url, kSlotChars + 1);
  slots.window = window;
  slots.value = value;
  return Start(kGetRequest, slots);
}

int WireletModule::Post(const char* url, const char* post_data, std::uintptr_t window,
                        std::intptr_t value, const char* file_stem) {
  // Post data and a stem that do not fit their slots are refused whole:
  // cut post data would be sent as a different form.
  if (LongerThan(post_data, kSlotChars) || LongerThan(file_stem, kSlotChars)) return 0;
  RequestSlots slots;
  slots.url = SlotText(url, kSlotChars + 1);
  slots.post_data = SlotText(post_data, kSlotChars);
  slots.file_stem = SlotText(file_stem, kSlotChars);
  slots.window = window;
  slots.value = value;
  return Start(kPostRequest, slots);
}

int WireletModule::Start(RequestKind kind, const RequestSlots& slots) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!instance_ || slots.window == 0 || InstancePort(instance_) == 0) return 0;
  Slot& slot = slots_[kind];
  if (slot.running) return 1;  // the running request keeps its slots
  WorkerJob* job = new (std::nothrow) WorkerJob{this, kind, instance_, slots.window, slots.value};
  if (!job) return 0;
  StoreSlots(kind, slots);
  // The worker takes lock_ before it touches its slot, so the handle is
  // recorded before the worker can clear it.
  if (!threads_->Start(WorkerBody, job, &slot.worker)) {
    delete job;
    slot.worker = WorkerHandle();
    return 0;
  }
  slot.running = true;
  ++users_[instance_];
  return 1;
}

void WireletModule::WorkerBody(void* arg) {
  WorkerJob* job = static_cast<WorkerJob*>(arg);
  WireletModule* module = job->module;
  if (job->kind == kGetRequest)
    job->instance->Get();
  else
    job->instance->Post();
  CWirelet* destroy = nullptr;
  {
    std::lock_guard<std::mutex> hold(module->lock_);
    Slot& slot = module->slots_[job->kind];
    WorkerHandle finished = slot.worker;
    slot = Slot();
    module->threads_->Release(finished);
    if (--module->users_[job->instance] == 0) {
      module->users_.erase(job->instance);
      if (module->retired_.erase(job->instance)) destroy = job->instance;
    }
  }
  // The slot is clear before 103 goes out, so the host may start the next
  // request of this kind from its handler.
  Notify(job->window, WN_WORKER_DONE, job->value);
  delete destroy;
  delete job;
}

void WireletModule::Unload() {
  for (int kind = 0; kind < 2; ++kind) {
    WorkerHandle worker;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!slots_[kind].running) continue;
      worker = slots_[kind].worker;
    }
    bool ended = false;
    for (int check = 0; check < kUnloadChecks && !(ended = threads_->HasEnded(worker)); ++check)
      threads_->SleepMs(kUnloadCheckMs);
    std::lock_guard<std::mutex> hold(lock_);
    if (!slots_[kind].running) continue;  // it finished and released itself
    if (!ended) threads_->Terminate(worker);
    threads_->Release(worker);
    slots_[kind] = Slot();
  }
}

bool WireletModule::WorkerRunning(RequestKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  return slots_[kind].running;
}

CWirelet* WireletModule::instance() {
  std::lock_guard<std::mutex> hold(lock_);
  return instance_;
}

}  // namespace wirelet
