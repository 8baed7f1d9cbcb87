#pragma once
// Number texts of the opportunity pages: fixed notation with a given number of decimals, no
// thousands separator, and the opportunity's account shown by its type.
#include <string>

// The value in fixed notation with `decimals` decimals ("1234.50" for 2).
std::string FixedText(double value, int decimals);
