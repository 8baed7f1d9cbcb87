#pragma once
// What the server learns from a browser's user agent when a session starts.
#include <string>

// A phone or tablet by its user agent (iPad, iPhone, iPod, Android), without regard to case.
bool IsMobileUserAgent(const std::string& userAgent);
