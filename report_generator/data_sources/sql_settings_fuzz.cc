// Fuzz target: an SQL group's settings file, read as the source reads it
// (both keys, each with its limit), and the connection string it names
// taken apart as the backends do before connecting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report_generator/data_sources/sql_access.h"
#include "report_generator/data_sources/sql_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string connection = sql_settings::FindProfileString(
      text, sql_settings::kSection, sql_settings::kConnectionStringKey,
      sql_settings::kMaxConnectionString);
  const std::string command = sql_settings::FindProfileString(
      text, sql_settings::kSection, sql_settings::kCommandKey, sql_settings::kMaxCommand);
  if (connection.size() > sql_settings::kMaxConnectionString ||
      command.size() > sql_settings::kMaxCommand)
    std::abort();
  for (const char* key : {"Driver", "Database", "DSN", "NoCreat", "PWD"}) {
    std::string value = sql_connection::Value(connection, key);
    if (value.size() > connection.size()) std::abort();
  }
  return 0;
}
