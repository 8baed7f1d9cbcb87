#include "library/rounding.h"

#include "library/decimal.h"
#include "library/pastel_query.h"
#include "platform/data/query.h"

#include <Poco/Logger.h>

#include <cfenv>

namespace {

namespace sql {
constexpr const char* pastelDecimals = "Select QtyDecimals, SellDecimals, CostDecimals from InventoryParameters";
constexpr const char* connectionDecimals = "SELECT QtyDecimals, CostDecimals, SellDecimals from InventoryParameters";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// Sets the thread's floating-point rounding mode upward for its lifetime and restores the mode
// it found, also when the scope is left by an exception.
class UpwardRounding {
public:
    UpwardRounding() : saved_(std::fegetround()) { std::fesetround(FE_UPWARD); }
    ~UpwardRounding() { std::fesetround(saved_); }
    UpwardRounding(const UpwardRounding&) = delete;
    UpwardRounding& operator=(const UpwardRounding&) = delete;

private:
    int saved_;
};

Decimal cascade(int fromDecimals, int toDecimals, const Decimal& value) {
    Decimal v = value.abs();
    for (int d = fromDecimals; d >= toDecimals; --d) v = v.roundedAt(-d);
    return v.withSignOf(value.negative());
}

}  // namespace

Decimal RoundSignedDecimal(int power, const Decimal& value) {
    return value.abs().roundedAt(power).withSignOf(value.negative());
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
    const char* column = kind == kQuantityDecimals ? "QtyDecimals" : kind == kSellingDecimals ? "SellDecimals" : "CostDecimals";
    return p.q[column].asInteger();
}

int PastelDecimals(data::Connection& con, int kind) {
    try {
        data::Query q{con, sql::connectionDecimals};
        q.open();
        const char* column = kind == kQuantityDecimals ? "QtyDecimals" : kind == kSellingDecimals ? "SellDecimals" : "CostDecimals";
        return q[column].asInteger();
    } catch (const std::exception& e) {
        log().warning(std::string("PastelDecimals: ") + e.what());
        return 2;
    }
}
