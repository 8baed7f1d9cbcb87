#pragma once
// The JSON string rule of escape.cpp, apart from escape.h so that the few writers of JSON text
// include only it.
#include <string>
#include <string_view>

namespace web {

// The body of a JSON string (no quotes added); bytes that are not UTF-8 become U+FFFD.
void appendJson(std::string& out, std::string_view text);

}  // namespace web
