#pragma once
// Plain number text of the information pages, where a figure is shown as it stands rather than
// with a fixed number of decimals (display_formats.h has the fixed-point form).
#include <string>

// A number as plain text: up to 15 significant digits, no trailing zeros ("12", "11.25").
std::string PlainNumber(double value);
