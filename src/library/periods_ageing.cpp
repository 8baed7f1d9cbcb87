/*
 * Reads ledger period bounds and terms parameters from the accounting database and writes a
 * customer's ageing buckets. Both period lookups share periodOf, which walks the 13 start and end
 * pairs of the LedgerParameters row with a comparison the caller supplies. Column names for terms
 * codes come from termsColumn. The routines that query a given connection catch std::exception and
 * log it under their own name through failed; GetPastelPeriod lets errors through.
 */
#include "library/periods_ageing.h"

#include "library/display_formats.h"
#include "library/pastel_query.h"
#include "library/sql_text.h"
#include "platform/data/error.h"
#include "platform/data/query.h"

#include <Poco/Logger.h>
#include <Poco/String.h>


namespace {

namespace sql {
// periodOf reads this row by position, so adding or reordering columns shifts which field it takes
// as a start, an end or the count in use.
constexpr const char* periodBounds =
    "SELECT PerStartThis01, PerStartThis02, PerStartThis03, PerStartThis04, PerStartThis05, PerStartThis06, "
    "PerStartThis07, PerStartThis08, PerStartThis09, PerStartThis10, PerStartThis11, PerStartThis12, PerStartThis13, "
    "PerEndThis01, PerEndThis02, PerEndThis03, PerEndThis04, PerEndThis05, PerEndThis06, PerEndThis07, "
    "PerEndThis08, PerEndThis09, PerEndThis10, PerEndThis11, PerEndThis12, PerEndThis13, NumberPeriodsThis "
    "from LedgerParameters";
constexpr const char* termDays = "Select %s from CustSuppParameters";
constexpr const char* setAgeing =
    "UPDATE CustomerMaster Set Ageing01 = :Age120, Ageing02 = :Age90, Ageing03 = :Age60, Ageing04 = :Age30, "
    "Ageing05 = :Current where CustomerCode = :CustomerCode";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

void failed(const char* routine, const std::exception& e) { log().warning(std::string(routine) + ": " + e.what()); }

// The column of terms code `terms` (1 to 99) of a family: PTermDays07. Other codes throw
// data::Error, as a statement naming an unknown column would.
std::string termsColumn(const char* stem, int terms) { return NumberedColumn(stem, terms, 1, 99); }

// Bounds are fields 0-12 (starts) and 13-25 (ends), NumberPeriodsThis field 26.
template <class Inside>
int periodOf(data::Query& q, Inside inside, int& result) {
    // Written through the reference as the loop goes, so when a read throws, PastelPeriod's caught
    // result is what was reached: 0 before a match, or the matched period when only field 26
    // fails.
    result = 0;
    // The loop stops at the first pair that matches, so overlapping periods resolve to the lower
    // number.
    for (int n = 1; n <= 13 && result == 0; ++n)
        if (inside(q.field(static_cast<size_t>(n - 1)).value(), q.field(static_cast<size_t>(n + 12)).value()))
            result = n;
    if (result == 0) result = 12;
    const int used = q.field(26).asInteger();
    // The cap also applies to the fallback. With NumberPeriodsThis 10, no match gives 10 and a
    // match in period 13 gives 10 too; a count of 0 gives 0.
    if (used < result) result = used;
    return result;
}

data::Timestamp startOfDay(const data::Date& d) { return data::Timestamp{d, {}}; }


}  // namespace

int GetPastelPeriod(const data::Timestamp& date) {
    PastelQuery p(sql::periodBounds);
    p.open();
    const data::Date day = date.date;
    int result = 0;
    return periodOf(
        p.q, [&](const data::Value& start, const data::Value& end) { return start.asDate() <= day && day <= end.asDate(); },
        result);
}

int PastelPeriod(data::Connection& con, const data::Timestamp& date) {
    int result = 0;
    try {
        data::Query q{con, sql::periodBounds};
        q.open();
        periodOf(
            q,
            [&](const data::Value& start, const data::Value& end) {
                return start.asTimestamp() <= date && date <= end.asTimestamp();
            },
            result);
    } catch (const std::exception& e) {
        failed("PastelPeriod", e);
    }
    return result;
}

int PastelTermDays(data::Connection& con, int terms) {
    if (terms == 0) return 0;
    try {
        data::Query q{con, StatementWithColumn(sql::termDays, termsColumn("PTermDays", terms))};
        q.open();
        return q.field(0).asInteger();
    } catch (const std::exception& e) {
        failed("PastelTermDays", e);
        return 0;
    }
}

data::Timestamp PastelAgeStartDate(data::Connection& con, int terms, const std::string& ageingFlag,
                                   const data::Timestamp& date) {
    if (ageingFlag == "1") {
        int days = PastelTermDays(con, terms);
        // A code of 0 and a failed read both give 0 days here, raised to 1 so the start still
        // moves back.
        if (days == 0) days = 1;
        // The time of date is kept. With 30 days, the 31st of a 31-day month gives the 1st of the
        // same month.
        return data::Timestamp{date.date.addDays(-static_cast<int64_t>(days)), date.time};
    }
    // The 1st of a month steps back into the previous month and so gives that month's 1st. Any
    // later day gives the 1st of its own month, at midnight.
    data::Date d = date.date.addDays(-1);
    d.day = 1;
    return startOfDay(d);
}

void PastelAgeingTermsText(data::Connection& con, int terms, int titleNo, const std::string& ageingFlag,
                           std::string& title) {
    int days = PastelTermDays(con, terms);
    if (ageingFlag != "1") {
        static const char* const titles[] = {"Current", "30 days", "60 days", "90 days", "120+ days"};
        if (titleNo >= 1 && titleNo <= 5) title = titles[titleNo - 1];
        return;
    }
    if (days == 0) days = 1;
    const long long d = days;
    // With 30 days, title 2 reads "60 Days" and title 5 reads "149+ Days" (5 x 30 - 1); the
    // products are taken in long long.
    title = titleNo == 5 ? std::to_string(5 * d - 1) + "+ Days" : std::to_string(titleNo * d) + " Days";
}

bool PastelSetAgeing(data::Connection& con, const std::string& customer, double current, double age30,
                     double age60, double age90, double age120) {
    try {
        data::Query q{con, sql::setAgeing};
        q.param("Age120", age120).param("Age90", age90).param("Age60", age60).param("Age30", age30);
        q.param("Current", current).param("CustomerCode", customer);
        if (q.execute() > 0) return true;
        log().warning("PastelSetAgeing: no customer " + customer + "; nothing stored");
    } catch (const std::exception& e) {
        failed("PastelSetAgeing", e);
    }
    return false;
}

void PastelSettlementTerms(data::Connection& con, int terms, double& percent, const data::Timestamp& documentDate,
                           std::string& text) {
    if (terms == 0) {
        text.clear();
        return;
    }
    // These are the values when the read fails. With nothing read, days stays 0 and kind is not
    // "P", so the end date is the document date itself and the text is still built.
    int days = 0;
    std::string kind;
    try {
        const std::string statement = "SELECT " + termsColumn("TermPercent", terms) + ", " +
                                      termsColumn("TermDays", terms) + ", " + termsColumn("TermInvPer", terms) +
                                      " from CustSuppParameters";
        data::Query q{con, statement};
        q.open();
        percent = q.field(0).asDouble() / 100000;
        days = q.field(1).asInteger();
        kind = q.field(2).asString();
    } catch (const std::exception& e) {
        failed("PastelSettlementTerms", e);
    }
    data::Timestamp end;
    if (kind == "P") {
        // The last moment of the document date's month, plus the days.
        data::Date last{documentDate.date.year, documentDate.date.month, 1};
        last = (last.month == 12 ? data::Date{last.year + 1, 1, 1} : data::Date{last.year, last.month + 1, 1}).addDays(-1);
        // For kind "P", a document on the 10th of a 30-day month with 7 days ends on the 7th of
        // the next month at 23:59:59.
        end = data::Timestamp{last.addDays(days), data::Time{23, 59, 59, 9990}};
    } else {
        end = data::Timestamp{documentDate.date.addDays(days), documentDate.time};
    }
    text = FormatFixed(percent, 2) + "% within " + std::to_string(days) + " days from " +
           (kind == "P" ? " period end date %s " : " invoice date %s ") + " until " + FormatShortDate(end.date);
}

void PastelPaymentTerms(data::Connection& con, int terms, std::string& text) {
    // These four codes are answered from the code itself without a query, so codes 30, 60 and 90
    // never read their own PTermDays columns.
    if (terms == 30 || terms == 60 || terms == 90 || terms == 120) {
        text = std::to_string(terms) + " day(s)";
        return;
    }
    if (terms < 1 || terms > 99) {
        text = "No Terms";
        return;
    }
    try {
        data::Query q{con, "Select " + termsColumn("PTermDays", terms) + ", " + termsColumn("TermInvPer", terms) +
                               " FROM CustSuppparameters"};
        q.open();
        const std::string days = q.field(0).asString();
        // TermInvPer is trimmed, and only "I" reads as invoice date; anything else, blank
        // included, reads as end of period.
        const std::string kind = Poco::trim(q.field(1).asString());
        text = days + " day(s) from " + (kind == "I" ? "invoice date" : " end of Period");
    } catch (const std::exception& e) {
        failed("PastelPaymentTerms", e);
    }
}
