#include "report_generator/run_frame.h"

#include <memory>

#include "report_generator/messages.h"
#include "report_generator/report.h"
#include "report_generator/report_host.h"

namespace {

enum class Step { kExecute, kPreview };

int RunFrame(const std::string& template_path, int flags, const std::string& extra,
             ReportHost& host, Step step) {
  // The host's C run-time formats dates and classifies letters in code page
  // 1251 from now on, for the whole process.
  host.env().UseCodePage1251();
  // Large (fixed capacities): never on the caller's stack.
  auto report = std::make_unique<CReport>(template_path, flags, extra, &host);
  if (!report->ok) {
    host.ShowMessage(report_msg::kMsgTemplateOpen);
    return 0;
  }
  if (!report->Parse()) {
    host.ShowMessage(report->error_text);
    return 0;
  }
  int done = step == Step::kExecute ? report->Execute() : report->WriteTest();
  if (!done) host.ShowMessage(report->error_text);
  return done;
}

}  // namespace

int ExecuteReport(const std::string& template_path, int flags, const std::string& extra,
                  ReportHost& host) {
  RunFrame(template_path, flags, extra, host, Step::kExecute);
  return 1;
}

int TestReport(const std::string& template_path, ReportHost& host) {
  return RunFrame(template_path, 0, "", host, Step::kPreview);
}
