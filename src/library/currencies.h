#pragma once
// Currencies: an account's currency, exchange rates by ledger period, the converters and the
// currency symbols. Currency code 0 is the home currency. CurrencyFile keeps one rate per period
// of the current year (RateThis01 to RateThis13) and an EntryMethod whose character code, 0 or
// not, decides whether a conversion multiplies or divides by the rate.
//
// Session routines work on the session's accounting connection; the Pastel... routines take the
// accounting connection as their first argument. The two families follow different rules and
// are not interchangeable.
#include "platform/data/connection.h"
#include "platform/data/value.h"

#include <string>

// ---- session routines ----

// CustomerMaster CurrencyCode; 0 without a row; database errors reach the caller.
int GetCustomerCurrency(const std::string& customer);
// Character code of CurrencyFile EntryMethod; 0 without a row; database errors reach the caller.
int GetCurrencyEntryMethod(int currency);
// Rate of the currency in the ledger period of the date (GetPastelPeriod; period 0 counts as 1):
// 1 for currency 0 without a query, 0 without a CurrencyFile row. A failed read gives 1; it is
// logged, and `readFailed`, when given, is set to whether the read failed.
double GetExchangeRate(int currency, const data::Timestamp& date, bool* readFailed = nullptr);

// A foreign amount in the home currency (the flag true does the reverse arithmetic): with an
// entry method of 0 the amount is divided by the rate, otherwise multiplied; a rate of 0 counts
// as 1. Rounded half away from zero to the selling decimals (GetPastelDecimals kind 1). When the
// entry method cannot be read the amount is only rounded; `failed`, when given, says so.
// Converting at par because the rate or the entry method is missing is logged.
double ConvertFromForeign(int currency, bool reverse, double amount, double rate, bool* failed = nullptr);
// A home amount in the foreign currency: the arithmetic of ConvertFromForeign the other way
// round; a currency of 0 or below is not converted, only rounded.
double ConvertToForeign(int currency, bool reverse, double amount, double rate, bool* failed = nullptr);

// ---- connection routines ----

// Character code of EntryMethod; any failure gives 0.
int PastelEntryMethod(data::Connection& con, int currency);
// Rate of the currency in the ledger period of the date (PastelPeriod, compared with the time of
// day): 1 for currency 0; 0 without a row. Errors reach the caller, also for period 0.
double PastelExchangeRate(data::Connection& con, int currency, const data::Timestamp& date);
// As ConvertToForeign, with PastelEntryMethod and rounded by CascadeRoundUp from the selling
// decimals + 1 to the selling decimals (PastelDecimals kind 1).
double PastelConvertCurrency(data::Connection& con, int currency, bool reverse, double amount, double rate);
// Characters 3 to 5 of CurrencyFile FieldFormat; the home symbol for currency 0, "€" for 99;
// any failure gives "".
void PastelCurrencySymbol(data::Connection& con, int currency, std::string& symbol);
// Characters 3 to 5 of LedgerParameters HomeCurrencyFormat; any failure gives "".
void PastelHomeCurrencySymbol(data::Connection& con, std::string& symbol);
