#pragma once
// Number texts of the opportunity line grids' editable cells. What the user edits there is parsed
// back as typed (always with "."), so these cells are written with "." too; every other number
// the opportunity pages show goes through FormatFixed (library/display_formats.h).
#include <string>

// The value in fixed notation with `decimals` decimals ("1234.50" for 2), always with ".".
std::string FixedText(double value, int decimals);
