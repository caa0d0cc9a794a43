#include <gtest/gtest.h>
TEST(WireletDll, Placeholder) {}
