#include "library/currencies.h"

#include "library/pastel_query.h"
#include "library/periods_ageing.h"
#include "library/rounding.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/numbers/decimal.h"

#include <Poco/Logger.h>

namespace {

namespace sql {
constexpr const char* customerCurrency = "Select CurrencyCode from CustomerMaster where CustomerCode = :CUSTOMERCODE";
constexpr const char* entryMethod = "SELECT Ascii(EntryMethod) as EntryMethod from CurrencyFile where CurrCode = :CURRCODE";
constexpr const char* exchangeRate = "SELECT %s from CurrencyFile where CurrCode = :CURRCODE";
constexpr const char* pastelEntryMethod =
    "SELECT ascii( EntryMethod ) as EntryMethod from CurrencyFile where CurrCode = :CurrCode";
constexpr const char* pastelExchangeRate = "SELECT %s From CurrencyFile where CurrCode = :CurrCode";
constexpr const char* currencySymbol =
    "Select CurrCode, Substring( FieldFormat,3, 3) as FieldFormat from currencyFile where CurrCode = :CurrCode";
constexpr const char* homeCurrencySymbol =
    "select substring( HomeCurrencyFormat,3, 3) as FieldFormat from LedgerParameters";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

std::string rateColumn(int period) { return NumberedColumn("RateThis", period, 1, 13); }

// The amount multiplied (true) or divided by the rate, with a rate of 0 counting as 1, from the
// decimal values of both, rounded once half away from zero at 10 to the power `power`.
double applyRate(int currency, double amount, double rate, bool multiply, int power) {
    if (rate == 0) {
        log().warning("no exchange rate for currency " + std::to_string(currency) + "; the amount is converted at par");
        rate = 1;
    }
    const auto a = numbers::Decimal::fromDouble(amount), r = numbers::Decimal::fromDouble(rate);
    return (multiply ? (a * r).roundedAt(power) : a.dividedAt(r, power)).toDouble();
}

// The session converters: toForeign selects the arithmetic of ConvertToForeign.
double sessionConvert(int currency, bool reverse, double amount, double rate, bool toForeign, bool* failed) {
    if (failed) *failed = false;
    const int power = -GetPastelDecimals(kSellingDecimals);
    if (!(toForeign && currency <= 0)) {
        int method = 0;
        bool known = true;
        try {
            method = GetCurrencyEntryMethod(currency);
        } catch (const std::exception& e) {
            known = false;
            if (failed) *failed = true;
            log().warning("entry method of currency " + std::to_string(currency) +
                          " could not be read; the amount is not converted: " + e.what());
        }
        if (known) {
            // ConvertFromForeign multiplies for (flag, method 0) = (true, 0) or (false, not 0);
            // ConvertToForeign in the other two cases.
            const bool multiply = (reverse == (method == 0)) != toForeign;
            return applyRate(currency, amount, rate, multiply, power);
        }
    }
    return RoundSigned(power, amount);
}

}  // namespace

// ---- session routines ----

int GetCustomerCurrency(const std::string& customer) {
    PastelQuery p(sql::customerCurrency);
    p.q.param("CUSTOMERCODE", customer).open();
    return p.q.field(0).asInteger();
}

int GetCurrencyEntryMethod(int currency) {
    PastelQuery p(sql::entryMethod);
    p.q.param("CURRCODE", currency).open();
    return p.q.field(0).asInteger();
}

double GetExchangeRate(int currency, const data::Timestamp& date, bool* readFailed) {
    if (readFailed) *readFailed = false;
    if (currency == 0) return 1;
    try {
        int period = GetPastelPeriod(date);
        if (period == 0) period = 1;
        PastelQuery p(StatementWithColumn(sql::exchangeRate, rateColumn(period)));
        p.q.param("CURRCODE", currency).open();
        return p.q.field(0).asDouble();
    } catch (const std::exception& e) {
        log().warning("exchange rate of currency " + std::to_string(currency) +
                      " could not be read; 1 is used: " + e.what());
        if (readFailed) *readFailed = true;
        return 1;
    }
}

double ConvertFromForeign(int currency, bool reverse, double amount, double rate, bool* failed) {
    return sessionConvert(currency, reverse, amount, rate, false, failed);
}

double ConvertToForeign(int currency, bool reverse, double amount, double rate, bool* failed) {
    return sessionConvert(currency, reverse, amount, rate, true, failed);
}

// ---- connection routines ----

int PastelEntryMethod(data::Connection& con, int currency) {
    try {
        data::Query q{con, sql::pastelEntryMethod};
        q.param("CurrCode", currency).open();
        return q.field(0).asInteger();
    } catch (const std::exception& e) {
        log().warning(std::string("PastelEntryMethod: ") + e.what());
        return 0;
    }
}

double PastelExchangeRate(data::Connection& con, int currency, const data::Timestamp& date) {
    if (currency == 0) return 1;
    data::Query q{con, StatementWithColumn(sql::pastelExchangeRate, rateColumn(PastelPeriod(con, date)))};
    q.param("CurrCode", currency).open();
    return q.field(0).asDouble();
}

double PastelConvertCurrency(data::Connection& con, int currency, bool reverse, double amount, double rate) {
    double value = amount;
    if (currency > 0) {
        const bool multiply = reverse != (PastelEntryMethod(con, currency) == 0);
        const int decimals = PastelDecimals(con, kSellingDecimals);
        // Exact at one decimal more, which the cascade then rounds as it would the exact value.
        return CascadeRoundUp(decimals + 1, decimals, applyRate(currency, amount, rate, multiply, -(decimals + 1)));
    }
    const int decimals = PastelDecimals(con, kSellingDecimals);
    return CascadeRoundUp(decimals + 1, decimals, value);
}

void PastelCurrencySymbol(data::Connection& con, int currency, std::string& symbol) {
    if (currency == 0) return PastelHomeCurrencySymbol(con, symbol);
    if (currency == 99) {
        symbol = "€";
        return;
    }
    try {
        data::Query q{con, sql::currencySymbol};
        q.param("CurrCode", currency).open();
        symbol = q["FieldFormat"].asString();
    } catch (const std::exception& e) {
        log().warning(std::string("PastelCurrencySymbol: ") + e.what());
        symbol.clear();
    }
}

void PastelHomeCurrencySymbol(data::Connection& con, std::string& symbol) {
    try {
        data::Query q{con, sql::homeCurrencySymbol};
        q.open();
        symbol = q["FieldFormat"].asString();
    } catch (const std::exception& e) {
        log().warning(std::string("PastelHomeCurrencySymbol: ") + e.what());
        symbol.clear();
    }
}
