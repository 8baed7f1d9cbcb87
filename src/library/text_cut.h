#pragma once
// Cutting UTF-8 text by characters rather than bytes.
#include <string>

// The first `count` characters (not bytes) of a UTF-8 text.
std::string LeftChars(const std::string& text, size_t count);
