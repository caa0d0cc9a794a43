// Fuzz target for the template parser and the executor. An input is a kind
// byte (which template extension), the template, a NUL byte and the bytes of
// the table T.DBF that the template may name; both live in memory (MemEnv)
// and are run as a report and as a structure preview. Nothing touches the
// disk or the working directory, so a run costs microseconds.
#include <cstdint>
#include <string>

#include "platform/mem_env.h"
#include "report_generator/report.h"
#include "report_generator/report_fuzz_input.h"
#include "report_generator/report_host.h"
#include "report_generator/run_frame.h"

namespace {

class QuietHost : public ReportHost {
 public:
  explicit QuietHost(platform::Env& files) : files_(files) {}
  void ShowMessage(const std::string&) override {}
  int OpenDocument(const std::string&) override { return 42; }
  platform::Env& env() override { return files_; }

 private:
  platform::Env& files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemEnv env;
  const std::string name = PutReportFuzzInput(data, size, env);
  if (name.empty()) return 0;
  QuietHost host(env);
  ExecuteReport(name, RF_TEMPLATE_FOLDER | RF_NO_PROGRESS | RF_NO_OPEN, "", host);
  TestReport(name, host);
  return 0;
}
