#include "report_generator/data_sources/sql_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/upper1251.h"

namespace {

// "Файл базы данных не найден" (the database file was not found).
constexpr char kMissingDatabaseText[] =
    "\xD4\xE0\xE9\xEB \xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5 "
    "\xED\xE0\xE9\xE4\xE5\xED";
// The operating system's "file not found" (ENOENT, ERROR_FILE_NOT_FOUND).
constexpr unsigned long kFileNotFoundCode = 2;
constexpr char kOwnSource[] = "Quorvel";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string BuildSqlErrorText(const SqlError& error) {
  char code[32];
  std::snprintf(code, sizeof code, "%08lx", error.code);
  std::string text = "Error:\n";
  text += "Code = ";
  text += code;
  text += "\nCode meaning = ";
  text += error.meaning;
  text += "\nSource = ";
  text += error.has_source ? error.source : "(null)";
  text += "\nDescription = ";
  text += error.has_description ? error.description : "(null)";
  if (text.size() > kSqlMaxErrorText) text.resize(kSqlMaxErrorText);
  return text;
}

namespace sql_connection {

std::string Value(const std::string& connection_string, const std::string& key) {
  const std::string wanted = platform::Upper1251(key);
  size_t at = 0;
  const size_t n = connection_string.size();
  while (at < n) {
    size_t equals = connection_string.find('=', at);
    size_t semicolon = connection_string.find(';', at);
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
      if (semicolon == std::string::npos) break;
      at = semicolon + 1;  // a piece without "=": skipped
      continue;
    }
    size_t name_begin = at, name_end = equals;
    while (name_begin < name_end && IsBlank(connection_string[name_begin])) ++name_begin;
    while (name_end > name_begin && IsBlank(connection_string[name_end - 1])) --name_end;
    std::string name = platform::Upper1251(
        std::string_view(connection_string).substr(name_begin, name_end - name_begin));
    size_t value_begin = equals + 1;
    while (value_begin < n && IsBlank(connection_string[value_begin])) ++value_begin;
    std::string value;
    if (value_begin < n && connection_string[value_begin] == '{') {
      // A braced value may hold ";"; "}}" inside it stands for "}".
      size_t i = value_begin + 1;
      while (i < n) {
        if (connection_string[i] == '}') {
          if (i + 1 < n && connection_string[i + 1] == '}') {
            value += '}';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += connection_string[i++];
      }
      semicolon = connection_string.find(';', i);
    } else {
      size_t value_end = semicolon == std::string::npos ? n : semicolon;
      while (value_end > value_begin && IsBlank(connection_string[value_end - 1])) --value_end;
      value = connection_string.substr(value_begin, value_end - value_begin);
    }
    if (name == wanted) return value;
    if (semicolon == std::string::npos) break;
    at = semicolon + 1;
  }
  return "";
}

bool NamesSqliteDriver(const std::string& connection_string) {
  return platform::Upper1251(Value(connection_string, "Driver")).find("SQLITE") !=
         std::string::npos;
}

bool PrepareForConnect(const std::string& connection_string, std::string& prepared,
                       SqlError& error) {
  prepared = connection_string;
  if (!NamesSqliteDriver(connection_string)) return true;
  const std::string database = Value(connection_string, "Database");
  // In-memory databases and URI names are the driver's business.
  const bool is_file = !database.empty() && database != ":memory:" &&
                       database.compare(0, 5, "file:") != 0;
  if (is_file) {
    errno = 0;
    std::FILE* file = std::fopen(database.c_str(), "rb");
    // Any other failure (no access, say) is left for the driver to report.
    if (!file && errno == ENOENT) {
      error = SqlError{};
      error.code = kFileNotFoundCode;
      error.meaning = kMissingDatabaseText;
      error.has_source = true;
      error.source = kOwnSource;
      error.has_description = true;
      error.description = database;
      return false;
    }
    if (file) std::fclose(file);
  }
  // Without StepAPI the driver reads the whole result into memory before
  // the first row; stepping keeps memory flat in the row count.
  for (const char* option : {"NoCreat=1", "StepAPI=1"}) {
    const std::string key(option, std::strchr(option, '=') - option);
    if (!Value(connection_string, key).empty()) continue;
    if (!prepared.empty() && prepared.back() != ';') prepared += ';';
    prepared += option;
  }
  return true;
}

}  // namespace sql_connection
