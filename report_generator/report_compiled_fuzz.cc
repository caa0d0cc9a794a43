// Fuzz target for the compiled writer: an input is a kind byte (which
// template extension), the template, a NUL byte and the bytes of the table
// T.DBF that the template may name. The report is written by the compiled
// writer and by substitution; the documents and messages must be equal.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "report_generator/report.h"
#include "report_generator/report_host.h"

namespace {

class QuietHost : public ReportHost {
 public:
  void ShowMessage(const std::string&) override {}
  int OpenDocument(const std::string&) override { return 42; }
};

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/report_compiled_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) abort();
    static std::string to_remove = made;
    atexit([] { std::filesystem::remove_all(to_remove); });
    return std::string(made) + "/";
  }();
  return folder;
}

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, (std::streamsize)size);
}

// The document and the message of one run.
std::string Run(const std::string& path, bool compiled) {
  QuietHost host;
  auto report = std::make_unique<CReport>(path, RF_TEMPLATE_FOLDER | RF_NO_PROGRESS | RF_NO_OPEN,
                                          "", &host);
  if (!report->ok || !report->Parse()) return "-";
  const int done = compiled ? report->Execute() : report->ExecuteBySubstitution();
  std::ifstream in(report->output_path, std::ios::binary);
  std::string document((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(report->output_path);
  return std::to_string(done) + report->error_text + "\n" + document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"r.txs", "r.sab", "r.sbx", "r.txh", "r.rtf"};
  if (size < 1) return 0;
  const std::string name = Folder() + kExtensions[data[0] % 5];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t rest_size = size - 1;
  const size_t split = std::string(rest, rest_size).find('\0');
  const size_t template_size = split == std::string::npos ? rest_size : split;
  Write(name, rest, template_size);
  const size_t table_start = split == std::string::npos ? rest_size : split + 1;
  Write(Folder() + "T.DBF", rest + table_start, rest_size - table_start);
  // A template that prints the time may see the minute change between the
  // runs: they are run again then.
  for (int attempt = 0;; ++attempt) {
    if (Run(name, false) == Run(name, true)) return 0;
    if (attempt == 1) abort();
  }
}
