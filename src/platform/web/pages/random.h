#pragma once
#include <cstddef>
#include <string>

namespace web {
// Hex text of `bytes` bytes from the operating system's secure random source.
std::string randomToken(std::size_t bytes = 16);
// Comparison that takes the same time wherever the texts differ.
bool sameSecret(const std::string& a, const std::string& b);
}  // namespace web
