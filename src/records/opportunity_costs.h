#pragma once
// The arithmetic of the current opportunity's cost lines (OPPCOST): the selling price the cost
// dialog proposes, and the totals of the stored lines in the home currency and in the
// opportunity's currency. Exact in decimal, like the opportunity's lines (opportunity_amounts.h).
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TIWUserSession;

// The decimals of a cost line's amounts: those its fields take and its grid shows.
inline constexpr int kCostAmountDecimals = 2;

// The amount columns of a cost line that the cost grid totals, in the grid's order.
inline constexpr const char* kOppCostAmountColumns[] = {"ORGCOST",     "REVCOST",          "SELLPRICE",
                                                        "ANNUALFEE",   "QTECLIENTPROJECT", "QTECLIENTLIC",
                                                        "AMTINVOICED", "AMTPAID",          "QTEEXTERNAL",
                                                        "AMTPAIDEXT"};

// A number typed in the dialog: the server's decimal separator or ".", blanks around it allowed;
// nothing when the text is not a finite number.
std::optional<double> ParseCostAmount(const std::string& text);

// The selling price of a cost line from the texts of its dialog: base = original cost x exchange
// rate, then base + base / 100 x mark-up, rounded half away from zero to kCostAmountDecimals. A
// mark-up that is not a number counts 0; a cost or rate that is not a number makes the base 0
// (NaN and infinities are no numbers). Written in general number format: up to 15 significant
// digits, "." as the decimal point, no thousands separator ("180", "1437.5"). Nothing when the
// price is beyond what the selling price field takes (2 decimals within the 15 digits its column
// keeps: 9999999999999.99) either way.
std::optional<std::string> CostSellingPrice(const std::string& originalCost, const std::string& exchangeRate,
                                            const std::string& markUp);

struct OppCostTotals {
    // The sum of each column of kOppCostAmountColumns over the stored lines, in that order.
    std::vector<std::pair<std::string, double>> columns;
    // In the home currency: the lines' cost (original cost x the line's exchange rate) and their
    // selling prices.
    double cost = 0;
    double selling = 0;
    // The same in the opportunity's currency, converted at the rate the header holds; nothing
    // when that conversion failed (logged).
    std::optional<double> foreignCost, foreignSelling;

    double column(const std::string& name) const;
};

// The totals of the cost lines stored for the session's current opportunity (SalesID); 0 for an
// opportunity without lines. Read on the record queries' transaction, so lines just posted count.
OppCostTotals GetOppCostTotals(TIWUserSession& s);
