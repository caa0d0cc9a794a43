// The report generator's names for the shared byte-string helpers
// (platform/text.h).
#pragma once

#include "platform/text.h"

namespace report_text {

using text_util::Contains;
using text_util::ContainsAfterFirst;
using text_util::ReplaceAll;

}  // namespace report_text
