#include "report_generator/data_sources/fuzz_support.h"

#include <algorithm>

namespace fuzz_support {
namespace {

// Records read per input: enough to pass every branch, bounded in time.
constexpr int kMaxRecords = 2000;
const char* const kFormats[] = {"", "%FS", "%s", "%JPG", "%lg1", "%dts", "%$.2f"};

}  // namespace

std::string WriteInput(platform::MemEnv& env, const std::string& name, const uint8_t* data,
                       size_t size) {
  env.SetFile(name, std::string(reinterpret_cast<const char*>(data), size));
  return name;
}

void DriveSource(CDataSource& source, const char* const* names, size_t count) {
  std::string out;
  source.GoTo(1);
  int records = std::min(source.RecordCount(), kMaxRecords);
  for (int r = 1; r <= records; ++r) {
    source.GoTo(r);
    if (source.IsEnd()) break;
    source.IsDeleted();
    for (size_t i = 0; i < count; ++i) {
      for (const char* format : kFormats) source.GetFieldText(names[i], out, format);
      source.GetFieldNumber(names[i]);
    }
    source.GetFieldText("A*2+IF(B>1;C;D)", out, "");
    source.GetFieldText("_DATE_", out, "");
  }
}

}  // namespace fuzz_support
