#pragma once
// Rounding of amounts the way the accounting database expects them, its configured numbers of
// decimals, and a whole-day date range test.
//
// Simple rounding at a power of ten p (-2 hundredths, 0 units, 2 hundreds) takes halves away from
// zero. It is carried out in decimal on the value as written (the shortest decimal text of the
// double), so 2.45 rounds as 2.45 and 1.005 to hundredths gives 1.01.
#include "platform/data/connection.h"
#include "platform/data/value.h"

namespace numbers {
class Decimal;
}

// Decimals kinds of InventoryParameters.
enum DecimalsKind { kQuantityDecimals = 0, kSellingDecimals = 1, kCostDecimals = 2 };

// |value| rounded at 10^power, with the value's sign. Callers pass minus the number of decimals.
// Throws std::domain_error for NaN and infinities.
double RoundSigned(int power, double value);

// The value rounded at 10^power. Runs with the floating-point rounding mode set upward and puts
// the caller's mode back on return, on every path. Any failure (NaN, infinities) gives 0.
double RoundUpTo(int power, double value);

// Rounds |value| at 10^-d for d from fromDecimals down to toDecimals, each step rounding the
// result of the one before, and gives the result the value's sign: CascadeRoundUp(1, 0, 2.45) is
// 3. No step when toDecimals > fromDecimals. The rounding mode is set and restored as RoundUpTo
// does; NaN and infinities throw std::domain_error (with the mode restored).
double CascadeRoundUp(int fromDecimals, int toDecimals, double value);

// The same rules on exact decimals, for the money routines that compute in decimal.
numbers::Decimal RoundSignedDecimal(int power, const numbers::Decimal& value);
numbers::Decimal CascadeRoundUpDecimal(int fromDecimals, int toDecimals, const numbers::Decimal& value);

// True when the day of `from` is not after the day of `date` and that is not after the day of
// `to`; times of day are ignored.
bool DateBetween(const data::Timestamp& from, const data::Timestamp& to, const data::Timestamp& date);

// Session routine: QtyDecimals (kind 0), SellDecimals (1) or CostDecimals (2, also any other
// kind) of InventoryParameters; 0 without a row; database errors reach the caller.
int GetPastelDecimals(int kind);

// The same choice on the given accounting connection; any failure gives 2.
int PastelDecimals(data::Connection& con, int kind);
