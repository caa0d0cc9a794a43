// Upper case in code page 1251 by table, the same on both targets (Latin,
// Russian, Ukrainian, Belarusian and Serbian/Macedonian letters).
#pragma once

#include <string>
#include <string_view>

namespace platform {

unsigned char ToUpper1251(unsigned char c);
std::string Upper1251(std::string_view text);

}  // namespace platform
