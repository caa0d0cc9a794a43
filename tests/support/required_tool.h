// Tests that need an outside tool (tinyproxy, rigctl, python's http.server)
// skip when it is missing on a developer's machine, but in CI (CI=true),
// where the install step provides every tool, a missing one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

inline bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace testing_support

// Use where a test would GTEST_SKIP() for want of a tool.
#define VC_SKIP_OR_FAIL_WITHOUT_TOOL(message)                              \
  do {                                                                     \
    if (::testing_support::InContinuousIntegration()) {                    \
      GTEST_FAIL() << message << " (CI=true: the install step provides it)"; \
    } else {                                                               \
      GTEST_SKIP() << message;                                             \
    }                                                                      \
  } while (0)
