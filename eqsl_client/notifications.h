// How the client talks to its host: the sink (window messages and message
// boxes on Windows, trace lines in the native tool, a recorder in tests) and
// the report forms built on it.
#pragma once

#include <atomic>
#include <cstddef>

namespace ambrel {

// One host. Texts are valid only during the call.
class HostSink {
 public:
  virtual ~HostSink() = default;
  virtual void StringMessage(const char* text) = 0;     // "eQSLStringMessage"
  virtual void IntMessage(int code) = 0;                // "eQSLIntMessage"
  virtual void ResponseMessage(const char* text) = 0;   // "eQSLResponseMessage"
  virtual void CopyData(unsigned long kind, const char* data, std::size_t size) = 0;
  virtual void ShowMessageBox(const char* text) = 0;        // waits until dismissed
};

// The report forms of the notification table over one sink; popups are shown
// only while `popups` is on.
class Reporter {
 public:
  Reporter(HostSink* sink, const std::atomic<bool>* popups) : sink_(sink), popups_(popups) {}

  // A text: a log line, the request text or a block of received data.
  void Text(const char* text) const;
  // Log text (when the code has one), the code, then its popup when on.
  void Report(int code) const;
  void ReportLogAndCode(int code) const;
  void ReportCode(int code) const;
  // Closing form: log text, log text of code 18, the code, code 18, then the
  // popup (`popup` replaces the table's text; the table's when nullptr).
  void ReportClosing(int code, const char* popup = nullptr) const;
  // Response message, then WM_COPYDATA with the same text.
  void Response(const char* text, std::size_t size) const;
  // A message box, when popups are on.
  void Popup(const char* text) const;

  bool popups_on() const { return popups_ && popups_->load(); }

 private:
  HostSink* sink_;
  const std::atomic<bool>* popups_;
};

}  // namespace ambrel
