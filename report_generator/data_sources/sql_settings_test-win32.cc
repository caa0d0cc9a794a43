// Windows only: the portable settings reader (FindProfileString) against
// Windows' own profile functions, which ReadProfileString uses here.
#include "report_generator/data_sources/sql_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "report_generator/data_sources/test_files.h"

using sql_settings::FindProfileString;

namespace {

// The reader used off Windows gives what Windows' own profile functions
// give for the same files.
TEST(SqlSettings, NativeReaderAgreesWithGetPrivateProfileString) {
  const char* const texts[] = {
      "[Quorvel]\nCommand=SELECT 1\n",
      "[ quorvel ]\r\n  COMMAND  =   SELECT 1  \r\n",
      "[Quorvel]\nCommand=\"SELECT 'x'\"\n",
      "[Quorvel]\nCommand=\"a'\n",
      "[Other]\nCommand=no\n[Quorvel]\nCommandX=no\nCommand=yes\nCommand=later\n",
      "[Quorvel]\n[Other]\nCommand=no\n",
      "Command=outside\n[Quorvel]\n",
      "[Quorvel]\nCommand=\n",
      "[Quorvel]\nCommand=x",
      "[Quorvel]\r\nCommand = a = b ; c\r\n",
  };
  TempDir dir;
  int n = 0;
  for (const char* text : texts) {
    std::string path = dir.Write("P" + std::to_string(n++) + ".SQL", text);
    EXPECT_EQ(FindProfileString(text, "Quorvel", "Command", 100),
              sql_settings::ReadProfileString(path, "Quorvel", "Command", 100))
        << text;
  }
}

}  // namespace
