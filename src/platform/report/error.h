#pragma once
#include <stdexcept>

namespace report {

// A failure the caller of the report engine cannot ignore (a layout that cannot be read,
// an export that cannot be written, an expression that cannot be parsed).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A print beyond the report's limits (Report::setLimits): "The report is larger than 256 MB".
class LimitError : public Error {
public:
    using Error::Error;
};

}  // namespace report
