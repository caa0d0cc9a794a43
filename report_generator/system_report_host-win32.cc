#include "report_generator/system_report_host.h"

#include "platform/message_box.h"
#include "platform/shell_open.h"

// The progress dialog comes with the report dialogs; until then a run shows
// no progress window.
SystemReportHost::~SystemReportHost() { CloseProgress(); }

void SystemReportHost::ShowMessage(const std::string& text) {
  platform::ShowMessageBox(text, "Quorvel");
}

int SystemReportHost::OpenDocument(const std::string& path) { return platform::ShellOpen(path); }

void SystemReportHost::ShowProgress() { progress_shown_ = true; }
void SystemReportHost::SetProgressRange(int high) { progress_high_ = high; }
void SystemReportHost::SetProgressText(const std::string& text) { progress_text_ = text; }
void SystemReportHost::SetProgressPosition(int position) { progress_position_ = position; }
void SystemReportHost::CloseProgress() { progress_shown_ = false; }
