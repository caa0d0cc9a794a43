// Fuzz target for the compiled writer: an input is a kind byte (which
// template extension), the template, a NUL byte and the bytes of the table
// T.DBF that the template may name, all in memory (MemEnv, whose clock
// stands still). The report is written by the compiled writer and by
// substitution; the documents and messages must be equal.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/mem_env.h"
#include "report_generator/report.h"
#include "report_generator/report_fuzz_input.h"
#include "report_generator/report_host.h"

namespace {

class QuietHost : public ReportHost {
 public:
  explicit QuietHost(platform::MemEnv& files) : files_(files) {}
  void ShowMessage(const std::string&) override {}
  int OpenDocument(const std::string&) override { return 42; }
  platform::Env& env() override { return files_; }

 private:
  platform::MemEnv& files_;
};

// The document and the message of one run.
std::string Run(platform::MemEnv& env, const std::string& path, bool compiled) {
  QuietHost host(env);
  auto report = std::make_unique<CReport>(path, RF_TEMPLATE_FOLDER | RF_NO_PROGRESS | RF_NO_OPEN,
                                          "", &host);
  if (!report->ok || !report->Parse()) return "-";
  const int done = compiled ? report->Execute() : report->ExecuteBySubstitution();
  std::string document;
  env.GetFile(report->output_path, &document);
  env.RemoveFile(report->output_path);
  return std::to_string(done) + report->error_text + "\n" + document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemEnv env;
  const std::string name = PutReportFuzzInput(data, size, env);
  if (name.empty()) return 0;
  if (Run(env, name, false) != Run(env, name, true)) abort();
  return 0;
}
