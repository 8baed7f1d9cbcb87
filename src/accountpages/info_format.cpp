#include "accountpages/info_format.h"

#include "platform/report/decimal.h"
#include "platform/report/value.h"

#include <cmath>

std::string FixedText(double value, int decimals, int precision) {
    if (!std::isfinite(value)) return "0";
    report::DecimalDigits d = report::DecimalDigits::of(value);
    d.roundToSignificant(precision);
    d.roundToDecimals(decimals);
    const std::string digits = d.fixed(decimals);
    return value < 0 && !d.isZero() ? "-" + digits : digits;
}

std::string PlainNumber(double value) { return report::numberToText(value); }

web::Html Cell(const std::string& text) { return web::raw("<td>") + web::Html(text) + web::raw("</td>"); }

web::Html RightCell(const std::string& text) {
    return web::raw("<td style=\"text-align:right\">") + web::Html(text) + web::raw("</td>");
}
