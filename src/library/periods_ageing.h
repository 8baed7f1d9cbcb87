#pragma once
// Ledger periods of a date, ageing columns, settlement and payment terms, and a customer's ageing
// buckets, against the accounting database. All but GetPastelPeriod take the accounting
// connection; they bind their values and turn failures into the results named below (logged).
//
// A year has 13 periods bounded by LedgerParameters PerStartThisNN and PerEndThisNN, of which
// NumberPeriodsThis are in use. Terms codes 1 to 99 select the CustSuppParameters columns
// PTermDaysNN, TermPercentNN, TermDaysNN and TermInvPerNN.
#include "platform/data/connection.h"
#include "platform/data/value.h"

#include <string>

// Session routine. The first period whose bounds hold the day of the date (whole days); 12 when
// none does; never more than NumberPeriodsThis. Database errors reach the caller.
int GetPastelPeriod(const data::Timestamp& date);

// The same rule, comparing the date with its time of day against the stored bounds, so a time
// after midnight of a period's last day falls outside that period. A failure gives the value
// reached so far (0 when nothing was read).
int PastelPeriod(data::Connection& con, const data::Timestamp& date);

// Payment days of the terms code; 0 for code 0 (without a query) and on any failure.
int PastelTermDays(data::Connection& con, int terms);

// Start of an ageing column. Flag "1" (ageing by terms days): the date minus the terms days (0
// days count as 1). Any other flag (by calendar month): the first day of the month of the day
// before the date.
data::Timestamp PastelAgeStartDate(data::Connection& con, int terms, const std::string& ageingFlag,
                                   const data::Timestamp& date);

// Title of ageing column titleNo (1 current ... 5 oldest). Flag "1": n x terms days (1 when 0)
// followed by " Days", for title 5 (5 x days - 1) followed by "+ Days". Other flags: "Current",
// "30 days", "60 days", "90 days", "120+ days"; another title number leaves title as it was.
void PastelAgeingTermsText(data::Connection& con, int terms, int titleNo, const std::string& ageingFlag,
                           std::string& title);

// Stores the customer's ageing buckets (Ageing01 the oldest ... Ageing05 current) with the
// connection's automatic commit. False on any failure and when no customer has the code.
bool PastelSetAgeing(data::Connection& con, const std::string& customer, double current, double age30,
                     double age60, double age90, double age120);

// Settlement terms in words for a document date. Code 0: text empty, percent untouched. Else
// percent = TermPercentNN / 100000, and the text names the percent, the days, what they count
// from and the end date (short date of the process's locale). A failed read keeps what was
// read so far.
void PastelSettlementTerms(data::Connection& con, int terms, double& percent, const data::Timestamp& documentDate,
                           std::string& text);

// Payment terms in words: codes 30, 60, 90 and 120 as "<code> day(s)"; other codes 1 to 99 from
// PTermDaysNN and TermInvPerNN; code 0 and codes of 100 and above "No Terms". A failed read leaves
// text as it was.
void PastelPaymentTerms(data::Connection& con, int terms, std::string& text);
