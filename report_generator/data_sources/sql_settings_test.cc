#include "report_generator/data_sources/sql_settings.h"

#include <gtest/gtest.h>

#include "report_generator/data_sources/test_files.h"

namespace {

using sql_settings::FindProfileString;

struct ProfileCase {
  const char* text;
  const char* key;
  const char* expected;
};

TEST(SqlSettings, FollowsTheProfileRules) {
  const ProfileCase cases[] = {
      {"[Quorvel]\nCommand=SELECT 1\n", "Command", "SELECT 1"},
      // Names without regard to case, trimmed; the value trimmed.
      {"[ quorvel ]\r\n  COMMAND  =   SELECT 1  \r\n", "Command", "SELECT 1"},
      {"[Quorvel]\rCommand=a\rConnectionString=b\r", "ConnectionString", "b"},
      // One pair of enclosing quotes is removed.
      {"[Quorvel]\nCommand=\"SELECT 'x'\"\n", "Command", "SELECT 'x'"},
      {"[Quorvel]\nCommand='a'\n", "Command", "a"},
      {"[Quorvel]\nCommand=\"a'\n", "Command", "\"a'"},
      // The value is everything after the first "=".
      {"[Quorvel]\nConnectionString=Driver=SQLite3;Database=/a=b.db\n", "ConnectionString",
       "Driver=SQLite3;Database=/a=b.db"},
      // Other sections and keys are not read; the first key wins.
      {"[Other]\nCommand=no\n[Quorvel]\nCommandX=no\nCommand=yes\nCommand=later\n", "Command",
       "yes"},
      {"[Quorvel]\n[Other]\nCommand=no\n", "Command", ""},
      {"Command=outside\n[Quorvel]\n", "Command", ""},
      {"[Quorvel]\nCommand\n", "Command", ""},
      {"[Quorvel]\nCommand=\n", "Command", ""},
      {"", "Command", ""},
      // A UTF-8 file with its mark reads as code page 1251.
      {"\xEF\xBB\xBF[Quorvel]\nCommand=\xD0\x96\n", "Command", "\xC6"},
      // The last line needs no line end.
      {"[Quorvel]\nCommand=x", "Command", "x"},
  };
  for (const ProfileCase& c : cases)
    EXPECT_EQ(c.expected, FindProfileString(c.text, "Quorvel", c.key, 100)) << c.text;
}

TEST(SqlSettings, CutsValuesAtTheLimit) {
  std::string command(6000, 'x');
  std::string text = "[Quorvel]\nCommand=" + command + "\nConnectionString=" + command + "\n";
  EXPECT_EQ(sql_settings::kMaxCommand,
            FindProfileString(text, "Quorvel", "Command", sql_settings::kMaxCommand).size());
  TempDir dir;
  std::string path = dir.Write("LONG.SQL", text);
  EXPECT_EQ(sql_settings::kMaxConnectionString,
            sql_settings::ReadProfileString(path, "Quorvel", "ConnectionString",
                                            sql_settings::kMaxConnectionString)
                .size());
}

TEST(SqlSettings, MissingFileGivesEmptyValue) {
  TempDir dir;
  EXPECT_EQ("", sql_settings::ReadProfileString(dir.Path("NONE.SQL"), "Quorvel", "Command",
                                                sql_settings::kMaxCommand));
  std::string path = dir.Write("Q.SQL", "[QUORVEL]\ncommand = SELECT 2\n");
  EXPECT_EQ("SELECT 2", sql_settings::ReadProfileString(path, "Quorvel", "Command",
                                                        sql_settings::kMaxCommand));
}

}  // namespace
