#include "records/opportunity_costs.h"

#include "library/display_formats.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/opportunity_amounts.h"
#include "records/user_session.h"
#include "platform/numbers/decimal.h"

#include <Poco/String.h>

#include <charconv>
#include <cmath>
#include <cstdio>

using numbers::Decimal;

namespace {
namespace sql {
constexpr const char* costAmounts =
    "SELECT ORGCOST, REVCOST, EXCHRATE, SELLPRICE, ANNUALFEE, QTECLIENTPROJECT, QTECLIENTLIC, AMTINVOICED, AMTPAID, "
    "QTEEXTERNAL, AMTPAIDEXT FROM OPPCOST WHERE OPPID = :OPPID";
}  // namespace sql

Decimal amountOf(const std::string& text) {
    const auto v = ParseCostAmount(text);
    return v ? Decimal::fromDouble(*v) : Decimal{};
}

}  // namespace

std::optional<double> ParseCostAmount(const std::string& text) {
    std::string t = Poco::trim(text);
    if (t.empty()) return std::nullopt;
    const char sep = ServerDecimalSeparator();
    if (sep != '.') {
        if (t.find('.') != std::string::npos && t.find(sep) != std::string::npos) return std::nullopt;
        for (char& c : t)
            if (c == sep) c = '.';
    }
    double v = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::string> CostSellingPrice(const std::string& originalCost, const std::string& exchangeRate,
                                            const std::string& markUp) {
    const auto cost = ParseCostAmount(originalCost);
    const auto rate = ParseCostAmount(exchangeRate);
    const Decimal base = cost && rate ? Decimal::fromDouble(*cost) * Decimal::fromDouble(*rate) : Decimal{};
    const Decimal percent = amountOf(markUp);
    Decimal price;
    try {
        price = base + base.scaled(-2) * percent;
    } catch (const std::overflow_error&) {
        // More than 38 digits, exactly: far beyond the field, or parts far below a cent beside
        // whole amounts (1e-320). Worked out again with the base at 21 significant digits (its
        // product with the mark-up then fits) and both parts at 20 decimals, where what is left
        // is too large only when the price is.
        try {
            const Decimal part = base.roundedToSignificant(21).scaled(-2) * percent;
            price = base.roundedAt(-20) + part.roundedAt(-20);
        } catch (const std::overflow_error&) {
            return std::nullopt;
        }
    }
    // Stored as the grid shows it (no "-0" for a negative amount that rounds to nothing).
    price = price.roundedAt(-kCostAmountDecimals);
    if (price.isZero()) price = Decimal{};
    if (price.abs().toDouble() > numbers::largestExact(kCostAmountDecimals)) return std::nullopt;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", price.toDouble());
    return buf;
}

double OppCostTotals::column(const std::string& name) const {
    for (const auto& [field, sum] : columns)
        if (field == name) return sum;
    return 0;
}

OppCostTotals GetOppCostTotals(TIWUserSession& s) {
    std::vector<Decimal> sums(std::size(kOppCostAmountColumns));
    Decimal cost, selling;
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::costAmounts, s.transcrmupdate};
    for (q.param("OPPID", s.SalesID).open(); !q.eof(); q.next()) {
        for (size_t i = 0; i < sums.size(); ++i) sums[i] = sums[i] + OppAmount(q[kOppCostAmountColumns[i]]);
        cost = cost + OppAmount(q["ORGCOST"]) * OppAmount(q["EXCHRATE"]);
        selling = selling + OppAmount(q["SELLPRICE"]);
    }
    OppCostTotals t;
    for (size_t i = 0; i < sums.size(); ++i) t.columns.emplace_back(kOppCostAmountColumns[i], sums[i].toDouble());
    t.cost = cost.toDouble();
    t.selling = selling.toDouble();
    auto& h = s.tblOppHeader;
    const int currency = h.active() ? h["CURRCODE"].asInteger() : 0;
    const double rate = h.active() ? h["EXCHRATE"].asDouble() : 1;
    t.foreignCost = ConvertOppAmount(true, currency, rate, t.cost);
    t.foreignSelling = ConvertOppAmount(true, currency, rate, t.selling);
    return t;
}
