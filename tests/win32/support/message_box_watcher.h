// Test helper: watches the current process for message boxes, records each
// one's caption and text (UTF-8) and dismisses it, so that a test never
// hangs on a modal box. A message box is a "#32770" window with a static
// text of id 0xFFFF.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct CaughtBox {
  std::string caption;
  std::string text;
};

class MessageBoxWatcher {
 public:
  // `answer` is the command posted to each box (IDOK, IDYES, IDNO, ...).
  explicit MessageBoxWatcher(int answer = IDOK);
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

  void SetAnswer(int answer) { answer_ = answer; }
  // The next box not returned before, waiting at most `timeout_ms`.
  std::optional<CaughtBox> WaitForBox(int timeout_ms);
  // Every box seen so far.
  std::vector<CaughtBox> Boxes() const;

 private:
  void Run();
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM self);
  void Handle(HWND hwnd);

  std::atomic<int> answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<CaughtBox> boxes_;
  size_t returned_ = 0;
  std::set<HWND> handled_;
  std::thread thread_;
};

// UTF-16 to UTF-8 for assertions.
std::string WideToUtf8(const std::wstring& text);
