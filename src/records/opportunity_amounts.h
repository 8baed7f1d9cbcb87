#pragma once
// The arithmetic of opportunity amounts that the line events and the creation of an opportunity
// from products share: stored amounts read as the decimals they were written as, and amounts
// converted with an opportunity's currency and rate.
#include "platform/data/query.h"
#include "platform/numbers/decimal.h"

#include <optional>

// A stored amount as the decimal it was written as (null counts as 0).
numbers::Decimal OppAmount(const data::Field& f);
numbers::Decimal OppAmount(double value);
// A line's value in the opportunity's currency, FUNITPRICE x QTY - FDISCOUNTAMOUNT of the
// current row, worked out exactly on the stored numbers (3 x 0.075 is 0.225, shown as 0.23).
numbers::Decimal OppLineValue(data::Query& lines);

// The amount converted with the opportunity's currency and rate: to the opportunity's currency
// (toForeign) or from it to the home currency. Nothing when the conversion failed for a foreign
// currency (for the home currency the amount itself is right); failures are logged.
std::optional<double> ConvertOppAmount(bool toForeign, int currency, double rate, double value);
