#include "library/rounding.h"

#include "library/pastel_query.h"
#include "platform/data/query.h"
#include "platform/numbers/decimal.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <cfenv>

using numbers::Decimal;

namespace {

namespace sql {
constexpr const char* pastelDecimals = "Select QtyDecimals, SellDecimals, CostDecimals from InventoryParameters";
constexpr const char* connectionDecimals = "SELECT QtyDecimals, CostDecimals, SellDecimals from InventoryParameters";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// RoundUpTo and CascadeRoundUp run with the thread's floating-point rounding mode set upward, as
// the accounting side's rounding does. This guard sets it for its lifetime and restores the mode
// it found, also when the scope is left by an exception. The rounding itself is decimal, so its
// results do not depend on the mode.
class UpwardRounding {
public:
    UpwardRounding() : saved_(std::fegetround()) { std::fesetround(FE_UPWARD); }
    ~UpwardRounding() { std::fesetround(saved_); }
    UpwardRounding(const UpwardRounding&) = delete;
    UpwardRounding& operator=(const UpwardRounding&) = delete;

private:
    int saved_;
};

// The column of a decimals kind; any other kind reads the cost decimals.
const char* decimalsColumn(int kind) {
    return kind == kQuantityDecimals ? "QtyDecimals" : kind == kSellingDecimals ? "SellDecimals" : "CostDecimals";
}

// Steps beyond 400 decimals either way change no double (nothing is that fine, and rounding at
// 10^400 already gives 0), so the range is clamped: any arguments give at most 801 steps.
constexpr int kDecimalsLimit = 400;

Decimal cascade(int fromDecimals, int toDecimals, const Decimal& value) {
    Decimal v = value.abs();
    const int from = std::min(fromDecimals, kDecimalsLimit);
    const int to = std::max(toDecimals, -kDecimalsLimit);
    for (int d = from; d >= to; --d) v = v.roundedAt(-d);
    return v.withSignOf(value.negative());
}

}  // namespace

Decimal RoundSignedDecimal(int power, const Decimal& value) {
    return value.roundedAt(power);   // the magnitude is rounded, the sign kept
}

Decimal CascadeRoundUpDecimal(int fromDecimals, int toDecimals, const Decimal& value) {
    UpwardRounding mode;
    return cascade(fromDecimals, toDecimals, value);
}

double RoundSigned(int power, double value) {
    return RoundSignedDecimal(power, Decimal::fromDouble(value)).toDouble();
}

double RoundUpTo(int power, double value) {
    Decimal result;
    try {
        const Decimal v = Decimal::fromDouble(value);
        UpwardRounding mode;
        result = v.roundedAt(power);
    } catch (const std::exception& e) {
        log().warning(std::string("RoundUpTo: ") + e.what());
        return 0;
    }
    return result.toDouble();   // in the caller's rounding mode: the nearest double
}

double CascadeRoundUp(int fromDecimals, int toDecimals, double value) {
    Decimal result;
    {
        UpwardRounding mode;
        result = cascade(fromDecimals, toDecimals, Decimal::fromDouble(value));
    }
    return result.toDouble();
}

bool DateBetween(const data::Timestamp& from, const data::Timestamp& to, const data::Timestamp& date) {
    return from.date <= date.date && date.date <= to.date;
}

int GetPastelDecimals(int kind) {
    PastelQuery p(sql::pastelDecimals);
    p.open();
    return p.q[decimalsColumn(kind)].asInteger();
}

int PastelDecimals(data::Connection& con, int kind) {
    try {
        data::Query q{con, sql::connectionDecimals};
        q.open();
        return q[decimalsColumn(kind)].asInteger();
    } catch (const std::exception& e) {
        log().warning(std::string("PastelDecimals: ") + e.what());
        return 2;
    }
}
