// The report generator's names for the shared byte-string helpers
// (platform/text.h).
#pragma once

#include "platform/text.h"

namespace report_text {

using platform::Contains;
using platform::ContainsAfterFirst;
using platform::ReplaceAll;

}  // namespace report_text
