/*
 * Writes a number in fixed notation for the editable grid cells, with the decimals limited and
 * non-finite values written as 0.
 */
#include "activitypages/crm_sales_opp_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string FixedText(double value, int decimals) {
    // Decimals outside 0..10 are clamped; 12 becomes 10 and -3 becomes 0.
    decimals = std::clamp(decimals, 0, 10);
    if (!std::isfinite(value)) value = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // -0.001 at 2 decimals prints "-0.00". Every character is '-', '0' or '.', so the sign is
    // dropped and "0.00" is returned.
    if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);  // no "-0.00"
    return s;
}
