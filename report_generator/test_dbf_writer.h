// Test helper: a small dBASE III table built in memory (code page 1251
// mark), for report runs over real DBF files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test_dbf {

struct Column {
  const char* name;
  char type;
  int length;
  int decimals;
};

// A small dBASE III table (code page 1251 mark); a row starting with "*"
// in its first value is a deleted record.
inline std::string MakeDbf(const std::vector<Column>& columns,
                    const std::vector<std::vector<std::string>>& rows) {
  auto le16 = [](std::string& s, int v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
  };
  int record_length = 1;
  for (const Column& c : columns) record_length += c.length;
  std::string dbf;
  dbf += '\x03';
  dbf += "\x7E\x0C\x0F";  // last update 2026-12-15
  uint32_t count = (uint32_t)rows.size();
  for (int i = 0; i < 4; ++i) dbf += (char)((count >> (8 * i)) & 0xFF);
  le16(dbf, 32 + 32 * (int)columns.size() + 1);
  le16(dbf, record_length);
  dbf += std::string(17, '\0');
  dbf += '\xC9';  // Windows 1251 text
  dbf += std::string(2, '\0');
  for (const Column& c : columns) {
    std::string d(32, '\0');
    d.replace(0, strlen(c.name), c.name);
    d[11] = c.type;
    d[16] = (char)c.length;
    d[17] = (char)c.decimals;
    dbf += d;
  }
  dbf += '\x0D';
  for (const auto& row : rows) {
    bool deleted = !row.empty() && !row[0].empty() && row[0][0] == '*';
    dbf += deleted ? '*' : ' ';
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string v = i < row.size() ? row[i] : "";
      if (i == 0 && deleted) v.erase(0, 1);
      v.resize(std::min<size_t>(v.size(), columns[i].length));
      std::string pad(columns[i].length - v.size(), ' ');
      dbf += columns[i].type == 'N' ? pad + v : v + pad;
    }
  }
  dbf += '\x1A';
  return dbf;
}

}  // namespace test_dbf
