#pragma once
#include <stdexcept>

namespace mail {

// A message that cannot be built or sent. The text is for the user: it never holds a password.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace mail
