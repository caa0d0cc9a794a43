#include "report_generator/data_sources/fuzz_support.h"

namespace fuzz_support {
namespace {

// Records read per input: the first ones and the last two, which pass
// every branch of the readers (a table's middle reads like its start)
// while an input stays cheap whatever record count its header claims.
constexpr int kFirstRecords = 24;
const char* const kFormats[] = {"", "%FS", "%s", "%JPG", "%lg1", "%dts", "%$.2f"};
constexpr size_t kFormatCount = sizeof kFormats / sizeof *kFormats;

}  // namespace

std::string WriteInput(platform::MemEnv& env, const std::string& name, const uint8_t* data,
                       size_t size) {
  env.SetFile(name, std::string(reinterpret_cast<const char*>(data), size));
  return name;
}

void DriveSource(CDataSource& source, const char* const* names, size_t count) {
  std::string out;
  source.GoTo(1);
  int records = source.RecordCount();
  for (long long r = 1; r <= records; ++r) {
    if (r > kFirstRecords && r < records - 1) r = records - 1;
    source.GoTo(static_cast<int>(r));
    if (source.IsEnd()) break;
    source.IsDeleted();
    for (size_t i = 0; i < count; ++i) {
      // One format per field and record: every pairing within seven records.
      source.GetFieldText(names[i], out, kFormats[(r + i) % kFormatCount]);
      source.GetFieldNumber(names[i]);
    }
    source.GetFieldText("A*2+IF(B>1;C;D)", out, "");
    source.GetFieldText("_DATE_", out, "");
  }
}

}  // namespace fuzz_support
