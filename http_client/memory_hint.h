// A hint for the large response block: on Linux, ask for transparent huge
// pages, so that filling hundreds of megabytes costs few page faults.
#pragma once

#include <cstddef>

namespace wirelet {

void HintLargeBlock(void* block, std::size_t size);

}  // namespace wirelet
