// Reader throughput: writes a table of 1,000,000 QSO records (or the count
// given as the first argument) and reads every field of every record the way
// the executor does, then prints records/s, table MB/s and peak memory.
// A benchmark, not a test: run it by hand from a release build.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "report_generator/data_sources/dbf_source.h"
#include "report_generator/data_sources/test_files.h"

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::vector<DbfField> fields = {{"CALL", 'C', 10},  {"BAND", 'C', 5},
                                        {"MODE", 'C', 4},   {"FREQ", 'N', 10, 4},
                                        {"POWER", 'N', 5},  {"QSO_DATE", 'D', 8},
                                        {"NAME", 'C', 20}, {"CONFIRMED", 'L', 1}};
  TempDir dir;
  std::string path = dir.Path("BENCH.DBF");
  {
    // The header and descriptors from the builder, then the records streamed.
    DbfBuilder header(fields);
    header.ClaimRecords(uint32_t(records));
    std::string head = header.Table();
    head.pop_back();  // the end-of-file mark goes after the records
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), std::streamsize(head.size()));
    const char* bands[] = {"160M", "80M", "40M", "20M", "15M", "10M"};
    for (int i = 0; i < records; ++i) {
      char rec[128];
      int n = std::snprintf(rec, sizeof rec, " %-10s%-5s%-4s%10.4f%5d%s%-20s%c",
                            ("K" + std::to_string(i % 99991)).c_str(),
                            bands[i * 6LL / records], "CW", 14.0 + (i % 350) / 1000.0,
                            100, "20240115", "Ivan Petrov", i % 3 ? 'T' : 'F');
      out.write(rec, n);
    }
    out.put('\x1a');
  }

  const char* names[] = {"CALL", "BAND", "MODE", "FREQ", "POWER", "QSO_DATE", "NAME",
                         "CONFIRMED"};
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double cpu_before = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  auto start = std::chrono::steady_clock::now();
  CDbfSource source;
  if (!source.Open(path.c_str())) return 1;
  source.GoTo(1);
  std::string out;
  size_t bytes = 0;
  for (int r = 1; r <= source.RecordCount(); ++r) {
    source.GoTo(r);
    if (source.IsDeleted()) continue;
    for (const char* name : names) {
      source.GetFieldText(name, out, "");
      bytes += out.size();
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &usage);
  std::ifstream table(path, std::ios::binary | std::ios::ate);
  double table_mb = double(table.tellg()) / 1e6;
  // CPU time as well: wall time on a shared machine says little.
  double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
               usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6 - cpu_before;
  std::printf("%d records, %zu text bytes: wall %.3f s (%.0f records/s, %.1f table MB/s), "
              "CPU %.3f s (%.0f records/s), peak RSS %.1f MB\n",
              source.RecordCount(), bytes, seconds, source.RecordCount() / seconds,
              table_mb / seconds, cpu, source.RecordCount() / cpu,
              usage.ru_maxrss / 1024.0);
  return 0;
}
