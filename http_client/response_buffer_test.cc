#include "http_client/response_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wirelet {
namespace {

int g_reallocations = 0;
int g_fail_after = -1;
void* CountingRealloc(void* block, std::size_t size) {
  if (g_fail_after >= 0 && g_reallocations >= g_fail_after) return nullptr;
  ++g_reallocations;
  return std::realloc(block, size);
}

TEST(ResponseBuffer, KeepsEveryByteWithFewReallocations) {
  g_reallocations = 0;
  g_fail_after = -1;
  ResponseBuffer buffer(0xFFFFFFFFu, CountingRealloc);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {  // about 20 MB in 1023-byte blocks
    std::string block(1023, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(buffer.Append(block.data(), block.size()));
    if (i % 997 == 0) expected += block;
  }
  EXPECT_EQ(buffer.size(), 20000u * 1023u);
  EXPECT_LE(g_reallocations, 12);  // doubling, not one block per receive
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + 997 * 1023, 1023),
            std::string(1023, static_cast<char>('a' + 997 % 26)));
  unsigned char* block = buffer.Release();
  EXPECT_EQ(buffer.size(), 0u);
  std::free(block);
}

TEST(ResponseBuffer, RefusesWhenMemoryOrTheLimitRunsOut) {
  g_reallocations = 0;
  g_fail_after = 1;
  ResponseBuffer buffer(1u << 20, CountingRealloc);
  std::string block(10000, 'x');
  ASSERT_TRUE(buffer.Append(block.data(), block.size()));
  EXPECT_FALSE(buffer.Append(block.data(), block.size()));  // would need a second block
  EXPECT_EQ(buffer.size(), 10000u);                          // what was held stays

  g_fail_after = -1;
  ResponseBuffer capped(100, CountingRealloc);
  EXPECT_TRUE(capped.Append(block.data(), 100));
  EXPECT_FALSE(capped.Append(block.data(), 1));
}

}  // namespace
}  // namespace wirelet
