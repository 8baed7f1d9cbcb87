#pragma once
// A secret generated once per installation and kept in a file that only this user can read.
#include <string>

namespace os {

// The secret in `path`; when the file does not exist it is created (mode 0600, its folder made
// when missing) with `bytes` random bytes as hex text. Processes that start together end up with
// the same secret. Throws std::runtime_error when the file can be neither read nor made.
std::string readOrCreateSecret(const std::string& path, std::size_t bytes = 32);

}  // namespace os
