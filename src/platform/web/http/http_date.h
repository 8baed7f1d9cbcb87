#pragma once
// The date form of HTTP headers (Expires, Last-Modified): "Sun, 06 Nov 1994 08:49:37 GMT".
#include <chrono>
#include <string>

namespace web {

std::string httpDate(std::chrono::system_clock::time_point t);

}  // namespace web
