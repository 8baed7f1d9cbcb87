#pragma once
// Line ends of any kind ("\r\n", a lone "\r" or "\n") as "\n".
#include <string>
#include <string_view>

namespace text {

std::string unixLineEnds(std::string_view s);

}  // namespace text
