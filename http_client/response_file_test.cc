#include "http_client/response_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace wirelet {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveResponseFile, EveryLineFeedBecomesCrLfAcrossBlocks) {
  // Line feeds at the edges of the 64 KiB translation blocks, runs of them,
  // CR LF already present and bytes of every value.
  std::string data(3 * 65536 + 7, 'x');
  data[0] = data[65535] = data[65536] = data[2 * 65536 - 1] = '\n';
  data[100] = '\r';
  data[101] = '\n';
  for (int b = 0; b < 256; ++b) data[1000 + b] = static_cast<char>(b);
  data.back() = '\n';
  std::string expected;
  for (char c : data) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  char name[] = "/tmp/wirelet_save_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(SaveResponseFile(name, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  EXPECT_TRUE(Read(name) == expected);
  ASSERT_TRUE(SaveResponseFile(name, nullptr, 0));  // replaced by an empty file
  EXPECT_EQ(Read(name), "");
  unlink(name);
  EXPECT_FALSE(SaveResponseFile("/nonexistent-dir/x.htm", nullptr, 0));
}

}  // namespace
}  // namespace wirelet
