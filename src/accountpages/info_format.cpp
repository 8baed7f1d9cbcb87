#include "accountpages/info_format.h"

#include "library/display_formats.h"
#include "platform/report/value.h"

std::string PlainNumber(double value) { return report::numberToText(value, ServerDecimalSeparator()); }
