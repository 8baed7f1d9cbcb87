/*
 * Builds the text of two customer budget SELECT statements from fixed array names, the shared join
 * clause kJoins and the caller's access condition. Every range or code value stays a named
 * parameter for the caller to bind. AccumulatedBudgetSql chains eight SUM expressions, each twelve
 * month terms closed by "+ 0", and groups by every plain column. CustomerBudgetReportSql lists 130
 * month columns and appends a per-row filter chosen by valueKind before its ORDER BY.
 */
#include "library/budget_statements.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

// Starts and ends with a space, so it can sit between a column list and WHERE with no further
// separator. A is the budget row, and B to F are reached by left outer joins on it.
const char* const kJoins =
    " FROM CUSTOMERBUDGET a LEFT OUTER JOIN REPCUSTOMERS B ON B.CUSTOMERCODE = A.CUSTOMER LEFT OUTER JOIN REPITEMCODE C "
    "ON C.ITEMCODE = A.ITEMCODE LEFT OUTER JOIN REPICCATEGORY D ON D.ICCODE = C.ICCODE LEFT OUTER JOIN REPSALESMASTER E "
    "ON E.SALESCODE = B.SALESCODE LEFT OUTER JOIN REPCATEGORIES F ON F.CATCODE = B.CATEGORY ";

// "A.X[1] + A.X[2] + ... + A.X[12] + "
std::string terms(const std::string& array) {
    // Every term, the last included, is followed by " + ", so the caller must append an operand.
    // For "X" this gives "A.X[1] + ... + A.X[12] + ".
    std::string s;
    for (int m = 1; m <= 12; ++m) s += "A." + array + "[" + std::to_string(m) + "] + ";
    return s;
}

}  // namespace

std::string AccumulatedBudgetSql(const std::string& accessCondition) {
    // Paired with closing by index. The same four arrays appear twice, the second time under the
    // PERIOD aliases.
    const std::vector<std::string> arrays = {"ACTUALQTY", "ACTUALTHIS", "THISQTY", "THISYEAR",
                                             "ACTUALQTY", "ACTUALTHIS", "THISQTY", "THISYEAR"};
    // Each text supplies the trailing 0 operand, closes the SUM and names it. Every text but the
    // last opens the next SUM, so the two vectors must keep the same length and order.
    const std::vector<std::string> closing = {
        " 0 ) as QTYACTUAL, SUM( ",         " 0 ) as VALUEACTUAL, SUM( ",     " 0 ) as QTYBUDGET, SUM( ",
        " 0 ) as VALUEBUDGET, SUM( ",       " 0 ) as PERIODQTYACTUAL, SUM( ", " 0 ) AS PERIODVALUEACTUAL, SUM( ",
        " 0 ) AS PERIODQTYBUDGET, SUM( ",   " 0 ) AS PERIODVALUEBUDGET "};
    // Only the first SUM is opened here, because each closing text opens the following one. For i
    // = 0 this yields "SUM( A.ACTUALQTY[1] + ... + A.ACTUALQTY[12] + 0 ) as QTYACTUAL, SUM( ".
    std::string sums = "SUM( ";
    for (size_t i = 0; i < arrays.size(); ++i) sums += terms(arrays[i]) + closing[i];
    // accessCondition is pasted after AND as text, so it must be a complete Boolean expression;
    // the default "1 = 1" adds no restriction. The GROUP BY repeats every selected non-aggregate
    // column.
    return "SELECT A.CUSTOMER, A.ITEMCODE, A.STORE, A.DESCRIPTION, B.CATEGORY, B.SALESCODE, C.ICCODE, D.ICDESCRIPTION, "
           "E.SALESNAME, B.CUSTOMERDESC, F.CATNAME, " +
           sums + std::string(kJoins) +
           "WHERE A.CUSTOMER >= :CUSTOMERSTART AND A.CUSTOMER <= :CUSTOMEREND AND A.ITEMCODE >= :ITEMSTART AND "
           "A.ITEMCODE <= :ITEMEND AND B.CATEGORY >= :CATEGORYSTART AND B.CATEGORY <= :CATEGORYEND AND B.SALESCODE >= "
           ":SALESCODESTART AND B.SALESCODE <= :SALESCODEEND AND C.ICCODE >= :ICCODESTART AND C.ICCODE <= :ICCODEEND "
           "AND " + accessCondition + " GROUP BY B.SALESCODE, A.CUSTOMER, A.ITEMCODE, A.STORE, A.DESCRIPTION, B.CATEGORY, C.ICCODE, "
           "D.ICDESCRIPTION, E.SALESNAME, B.CUSTOMERDESC, F.CATNAME ";
}

std::string CustomerBudgetReportSql(int valueKind, const std::string& accessCondition) {
    // Ten arrays times thirteen months give 130 columns, while the value-kind filter below sums
    // only months 1 to 12.
    const std::array<const char*, 10> arrays = {"THISYEAR", "LASTYEAR", "FUTURE", "ACTUALTHIS", "ACTUALLAST",
                                                "THISQTY",  "LASTQTY",  "FUTUREQTY", "ACTUALQTY", "ACTUALLASTQTY"};
    std::string sql = " SELECT a.CUSTOMER, a.ITEMCODE, a.STORE, a.DESCRIPTION, ";
    for (const char* a : arrays)
        for (int m = 1; m <= 13; ++m) {
            char alias[32];
            // Two-digit zero padding: THISYEAR with m = 1 gives THISYEAR01. The longest alias,
            // ACTUALLASTQTY13, has 15 characters and fits the buffer.
            std::snprintf(alias, sizeof alias, "%s%02d", a, m);
            sql += std::string("A.") + a + "[" + std::to_string(m) + "] AS " + alias + ", ";
        }
    // The sales code must match exactly, unlike the customer and item ranges.
    sql += "B.CATEGORY, B.SALESCODE, C.ICCODE, D.ICDESCRIPTION, E.SALESNAME, B.CUSTOMERDESC, F.CATNAME" +
           std::string(kJoins) +
           "WHERE A.CUSTOMER >= :CUSTOMERSTART AND A.CUSTOMER <= :CUSTOMEREND AND A.ITEMCODE >= :ITEMSTART AND "
           "A.ITEMCODE <= :ITEMEND AND B.SALESCODE = :SALESCODE AND " + accessCondition + "\n";
    // The value-kind condition is a sum over the months of one row: the statement has no GROUP BY,
    // so it is written per row with the element terms.
    const auto rowSum = [](const char* a) {
        std::string s = "(";
        for (int m = 1; m <= 12; ++m) s += std::string("A.") + a + "[" + std::to_string(m) + "] + ";
        return s + "0) <> 0";
    };
    // Kinds 0 to 5 add one AND clause ending in a newline before ORDER BY. Any other value adds
    // nothing, so every row in the ranges is returned.
    switch (valueKind) {
        case 0: sql += "AND (" + rowSum("THISYEAR") + " OR " + rowSum("ACTUALTHIS") + ")\n"; break;
        case 1: sql += "AND (" + rowSum("LASTYEAR") + " OR " + rowSum("ACTUALLAST") + ")\n"; break;
        case 2: sql += "AND " + rowSum("FUTURE") + "\n"; break;
        case 3: sql += "AND (" + rowSum("THISQTY") + " OR " + rowSum("ACTUALQTY") + ")\n"; break;
        case 4: sql += "AND (" + rowSum("LASTQTY") + " OR " + rowSum("ACTUALLASTQTY") + ")\n"; break;
        case 5: sql += "AND " + rowSum("FUTUREQTY") + "\n"; break;
        default: break;
    }
    return sql + "ORDER BY A.CUSTOMER, A.ITEMCODE";
}


