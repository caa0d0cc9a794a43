// Fuzz target for the template parser and the executor. An input is a kind
// byte (which template extension), the template, a NUL byte and the bytes of
// the table T.DBF that the template may name; both are written to a private
// folder and run as a report and as a structure preview.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "report_generator/report.h"
#include "report_generator/report_host.h"
#include "report_generator/run_frame.h"

namespace {

class QuietHost : public ReportHost {
 public:
  void ShowMessage(const std::string&) override {}
  int OpenDocument(const std::string&) override { return 42; }
};

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/report_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) abort();
    std::string f = made;
    if (chdir(f.c_str()) != 0) abort();  // the preview is written here
    static std::string to_remove = f;
    atexit([] { std::filesystem::remove_all(to_remove); });
    return f + "/";
  }();
  return folder;
}

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, (std::streamsize)size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"r.txs", "r.sab", "r.sbx", "r.txh", "r.rtf"};
  if (size < 1) return 0;
  const std::string name = Folder() + kExtensions[data[0] % 5];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  size_t rest_size = size - 1;
  size_t split = std::string(rest, rest_size).find('\0');
  size_t template_size = split == std::string::npos ? rest_size : split;
  Write(name, rest, template_size);
  size_t table_start = split == std::string::npos ? rest_size : split + 1;
  Write(Folder() + "T.DBF", rest + table_start, rest_size - table_start);
  QuietHost host;
  ExecuteReport(name, RF_TEMPLATE_FOLDER | RF_NO_PROGRESS | RF_NO_OPEN, "", host);
  TestReport(name, host);
  return 0;
}
