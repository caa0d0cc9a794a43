// The host of real runs: message boxes and the shell on Windows; messages on
// stderr (UTF-8), a progress line on a terminal and xdg-open elsewhere.
#pragma once

#include <string>

#include "report_generator/report_host.h"

class SystemReportHost : public ReportHost {
 public:
  ~SystemReportHost() override;
  void ShowMessage(const std::string& text) override;
  int OpenDocument(const std::string& path) override;
  void ShowProgress() override;
  void SetProgressRange(int high) override;
  void SetProgressText(const std::string& text) override;
  void SetProgressPosition(int position) override;
  void CloseProgress() override;

 private:
  bool progress_shown_ = false;
  int progress_high_ = 0;
  int progress_position_ = -1;
  std::string progress_text_;
  void* window_ = nullptr;  // Windows: the progress dialog
};
