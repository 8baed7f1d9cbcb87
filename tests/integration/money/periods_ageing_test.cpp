// Ledger periods of a date, ageing start dates and titles, terms in words and the ageing buckets.
#include "library/display_formats.h"
#include "library/periods_ageing.h"
#include "money_fixture.h"
#include "platform/data/query.h"


using namespace money_test;

namespace {

// Builds the expected "until" date with the same short-date formatter the settlement text uses, so
// the expectations follow whatever local date format is in force.
std::string localShortDate(int y, int m, int d) { return FormatShortDate(data::Date{y, m, d}); }

// The session routine and the connection routine must agree in every case. With 13 periods in use,
// a date outside the year gives 12, and with 10 in use it gives 10. The year-end day counts as
// period 13 only when 13 periods are in use.
TEST_F(MoneyTest, PeriodOfADateAtYearEndsAndWithFewerPeriodsInUse) {
    login("admin");
    struct Case {
        data::Timestamp date;
        int periodsInUse, expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {at(2026, 1, 1), 12, 1},
             {at(2026, 3, 15), 12, 3},
             {at(2026, 12, 30), 12, 12},
             {at(2026, 12, 31), 13, 13},    // period 13, the year-end day
             {at(2026, 12, 31), 12, 12},    // period 13 with 12 periods in use
             {at(2025, 12, 31), 13, 12},    // before the first period
             {at(2027, 1, 1), 13, 12},      // after the last one
             {at(2027, 1, 1), 10, 10},
             {at(2026, 11, 10), 10, 10},
             {at(2026, 3, 15), 10, 3},
         }) {
        // The first statement sets the periods in use for this case. The second puts 12 back, so
        // one case's setting does not carry into the next.
        Changed used("UPDATE LedgerParameters SET NumberPeriodsThis = " + std::to_string(c.periodsInUse),
                     "UPDATE LedgerParameters SET NumberPeriodsThis = 12");
        // Labels each failure with the date and the number of periods under test.
        const std::string what = data::format::timestamp(c.date) + " with " + std::to_string(c.periodsInUse);
        EXPECT_EQ(GetPastelPeriod(c.date), c.expected) << what;
        EXPECT_EQ(PastelPeriod(con(), c.date), c.expected) << what;
    }
}

TEST_F(MoneyTest, OnlyTheConnectionRoutineLetsTheTimeOfDayLeaveAPeriod) {
    login("admin");
    // 31 January 10:00 is after the stored end of period 1 (its midnight) and before period 2
    EXPECT_EQ(GetPastelPeriod(at(2026, 1, 31, 10)), 1);
    // The connection routine compares the full timestamp. 10:00 lies past period 1's stored
    // midnight end and matches no period, so the result falls back to 12. The session routine at
    // 44 ignores the time of day.
    EXPECT_EQ(PastelPeriod(con(), at(2026, 1, 31, 10)), 12);
    EXPECT_EQ(PastelPeriod(con(), at(2026, 1, 31)), 1);
    // A connection that cannot be read gives 0 rather than throwing.
    EXPECT_EQ(PastelPeriod(broken(), at(2026, 1, 31)), 0);
}

// A broken connection and an unknown code both give 0, the same as code 0 ("no terms"). A caller
// cannot tell the three apart.
TEST_F(MoneyTest, TermDaysAndAgeStartDates) {
    EXPECT_EQ(PastelTermDays(con(), 3), 30);
    EXPECT_EQ(PastelTermDays(con(), 0), 0);
    EXPECT_EQ(PastelTermDays(con(), 100), 0);   // no such column: the failure value
    EXPECT_EQ(PastelTermDays(broken(), 3), 0);

    struct Case {
        int terms;
        const char* flag;
        data::Timestamp date, expected;
    };
    // With flag "0" or empty, the start is the 1st of the date's month, or the previous month's
    // 1st when the date is already a 1st. With "1", the term days are subtracted and the time of
    // day is kept: 31 March minus 30 is 1 March. With 0 terms, one day is subtracted.
    for (const Case& c : std::initializer_list<Case>{
             {3, "0", at(2026, 3, 1), at(2026, 2, 1)},      // calendar month: the 1st gives the previous month
             {3, "0", at(2026, 3, 15, 9), at(2026, 3, 1)},
             {3, "", at(2026, 1, 1), at(2025, 12, 1)},
             {3, "1", at(2026, 3, 31), at(2026, 3, 1)},     // terms days: 30
             {0, "1", at(2026, 3, 31), at(2026, 3, 30)},    // no terms: one day
             {3, "1", at(2026, 3, 31, 14), at(2026, 3, 1, 14)},
         })
        EXPECT_EQ(PastelAgeStartDate(con(), c.terms, c.flag, c.date), c.expected)
            << c.terms << " '" << c.flag << "' " << data::format::timestamp(c.date);
}

TEST_F(MoneyTest, AgeingTitlesByTermsDaysAndByMonth) {
    struct Case {
        int terms, title;
        const char* flag;
        const char* expected;
    };
    // By days, title n reads n times the term days, and title 5 reads (5 × days − 1)+. For
    // example, 30 days gives 149+ and 0 terms counts as 1 day, giving 4+. By month, the titles are
    // lower-case and "M" behaves like "0".
    for (const Case& c : std::initializer_list<Case>{
             {0, 1, "1", "1 Days"}, {0, 2, "1", "2 Days"}, {0, 3, "1", "3 Days"}, {0, 4, "1", "4 Days"},
             {0, 5, "1", "4+ Days"}, {3, 1, "1", "30 Days"}, {3, 4, "1", "120 Days"}, {3, 5, "1", "149+ Days"},
             {3, 1, "0", "Current"}, {3, 2, "0", "30 days"}, {3, 5, "M", "120+ days"}, {3, 6, "0", "kept"},
             {3, 0, "0", "kept"}}) {
        // Preset so that titles 0 and 6, which match no bucket, show the routine leaves the string
        // as it found it.
        std::string title = "kept";
        PastelAgeingTermsText(con(), c.terms, c.title, c.flag, title);
        EXPECT_EQ(title, c.expected) << c.terms << " " << c.title << " '" << c.flag << "'";
    }
}

// Codes 60 and 30 come out as plain day counts. Codes 2 and 3 take their stored texts, including
// the doubled space. Codes 0, 150 and −1 give "No Terms".
TEST_F(MoneyTest, PaymentTermsInWords) {
    for (auto [terms, expected] : std::initializer_list<std::pair<int, const char*>>{
             {60, "60 day(s)"},                          // even though code 60 has a row of its own
             {30, "30 day(s)"},
             {2, "14 day(s) from invoice date"},
             {3, "30 day(s) from  end of Period"},
             {0, "No Terms"},
             {150, "No Terms"},
             {-1, "No Terms"}}) {
        std::string text = "kept";
        PastelPaymentTerms(con(), terms, text);
        EXPECT_EQ(text, expected) << terms;
    }
    std::string text = "kept";
    // A failed read leaves the caller's text unchanged instead of writing "No Terms".
    PastelPaymentTerms(broken(), 2, text);
    EXPECT_EQ(text, "kept");
}

TEST_F(MoneyTest, SettlementTermsFromTheInvoiceDateAndFromThePeriodEnd) {
    double percent = -1;
    std::string text = "kept";
    PastelSettlementTerms(con(), 2, percent, at(2026, 3, 10), text);
    EXPECT_DOUBLE_EQ(percent, 2.5);
    // The literal "%s" stays in the text. The until date is the invoice date plus the term days:
    // 10 March plus 7 is 17 March.
    EXPECT_EQ(text, "2.50% within 7 days from  invoice date %s  until " + localShortDate(2026, 3, 17));

    PastelSettlementTerms(con(), 3, percent, at(2026, 2, 10), text);
    // Counted from the end of the date's period. 10 February falls in period 2, which ends on 28
    // February, and 28 February plus 10 days is 10 March.
    EXPECT_EQ(text, "2.50% within 10 days from  period end date %s  until " + localShortDate(2026, 3, 10));

    // The percent is written as every number shown to users: a half goes away from zero.
    accountingExecute("UPDATE CustSuppParameters SET TermPercent04 = 12500, TermDays04 = 5, TermInvPer04 = 'I'");
    // TermPercent04 = 12500 reads as 0.125%, which is written to two decimals as 0.13.
    PastelSettlementTerms(con(), 4, percent, at(2026, 3, 10), text);
    EXPECT_EQ(text, "0.13% within 5 days from  invoice date %s  until " + localShortDate(2026, 3, 15));

    percent = -1;
    // Code 0 clears the text and does not write the percent.
    PastelSettlementTerms(con(), 0, percent, at(2026, 3, 10), text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(percent, -1);   // untouched

    // Nothing read: the percent stays, no days, counted from the invoice date.
    percent = 1.5;
    PastelSettlementTerms(broken(), 2, percent, at(2026, 3, 10), text);
    EXPECT_EQ(text, "1.50% within 0 days from  invoice date %s  until " + localShortDate(2026, 3, 10));
}

TEST_F(MoneyTest, SetAgeingStoresTheBucketsOfAnExistingCustomerOnly) {
    EXPECT_TRUE(PastelSetAgeing(con(), "OBR001", 5, 4, 3, 2, 1));
    data::Query q{con(), "SELECT Ageing01, Ageing02, Ageing03, Ageing04, Ageing05 FROM CustomerMaster "
                         "WHERE CustomerCode = 'OBR001'"};
    q.open();
    // Ageing01 reads back 1 and Ageing05 reads back 5, so the first argument lands in Ageing05 and
    // the last in Ageing01.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(q.field(i).asDouble(), double(i + 1)) << "Ageing0" << i + 1;
    q.close();

    EXPECT_FALSE(PastelSetAgeing(con(), "NOBODY", 5, 4, 3, 2, 1));
    // A code with embedded quotes returns false, just like an unknown code.
    EXPECT_FALSE(PastelSetAgeing(con(), "x' OR '1'='1", 0, 0, 0, 0, 0));
    EXPECT_FALSE(PastelSetAgeing(broken(), "OBR001", 0, 0, 0, 0, 0));
}

}  // namespace
