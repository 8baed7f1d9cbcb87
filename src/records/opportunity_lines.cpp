// The lines of the current opportunity: the defaults of a new line, its discount and tax in the
// opportunity's currency and in the home currency, the renumbering after a delete, and the
// header's totals, kept equal to the sums of the stored lines.
#include "library/currencies.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "platform/web/pages/page.h"
#include "records/opportunity_amounts.h"
#include "records/record_queries.h"
#include "records/user_session.h"
#include "platform/numbers/decimal.h"

#include <Poco/String.h>

#include <optional>
#include <utility>

using numbers::Decimal;

namespace {

namespace sql {
// Computed columns come with each line. Example: UNITPRICE 10, QTY 3, DISCOUNTAMOUNT 3 and
// COSTPRICE 4 give EXTENDED 30, TOTALCOST 12, DISCVALUE 27 and PROFIT 15. Only the update table's
// columns are written; refreshRecord after a post brings these in.
constexpr const char* lines =
    "SELECT A.*, (A.FUNITPRICE * A.QTY ) AS FEXTENDED, (A.UNITPRICE * A.QTY ) AS EXTENDED, "
    "(A.COSTPRICE * A.QTY ) AS TOTALCOST, ((A.UNITPRICE * A.QTY)-A.DISCOUNTAMOUNT )-(A.COSTPRICE * A.QTY ) AS PROFIT, "
    "((A.UNITPRICE * A.QTY ) - A.DISCOUNTAMOUNT ) AS DISCVALUE, ((A.FUNITPRICE * A.QTY ) - A.FDISCOUNTAMOUNT ) AS FDISCVALUE "
    "FROM OPPLINES A WHERE PROJECTID = :ID ORDER BY A.LINENO";
// Selects ID as well so each row can be posted back through the OPPLINES key; the LINENO order
// keeps the lines' order when they are renumbered.
constexpr const char* lineNumbers = "SELECT LINENO, ID FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO";
// The amounts the totals are made of; summed exactly in decimal (an opportunity without lines sums to 0).
constexpr const char* lineAmounts = "SELECT CostPrice, Qty, UnitPrice, DiscountAmount FROM OppLines where ProjectID = :ID";
// The matrix rows of a line are keyed by the line's ID, so they are deleted by the ID kept before
// the delete.
constexpr const char* deleteMatrix = "DELETE FROM OPPLINEMATRIX WHERE LINEID = :LINEID";
}  // namespace sql

// The LINETYPE every new line starts with; lines of this type lose their discount when their
// product takes none.
constexpr int kInventoryLine = 4;

}  // namespace

Decimal OppAmount(const data::Field& f) { return Decimal::fromDouble(f.asDouble()); }
Decimal OppAmount(double value) { return Decimal::fromDouble(value); }

// The line's value in the opportunity's currency, the same as FDISCVALUE in the lines query.
// Example: FUNITPRICE 12.5, QTY 4 and FDISCOUNTAMOUNT 5 give 45.
Decimal OppLineValue(data::Query& lines) {
    return OppAmount(lines["FUNITPRICE"]) * OppAmount(lines["QTY"]) - OppAmount(lines["FDISCOUNTAMOUNT"]);
}

// A conversion fails either by the failed flag or by an exception, which is logged. On failure,
// currency 0 (the home currency, as new prospect opportunities get) keeps the amount unchanged;
// any other currency gives nothing, so callers refuse to store rather than store a foreign amount
// as a home one.
std::optional<double> ConvertOppAmount(bool toForeign, int currency, double rate, double value) {
    bool failed = false;
    double result = value;
    try {
        result = toForeign ? ConvertToForeign(currency, false, value, rate, &failed)
                           : ConvertFromForeign(currency, false, value, rate, &failed);
    } catch (const std::exception& e) {
        records::logFailure("converting an amount of currency " + std::to_string(currency), e);
        failed = true;
    }
    if (!failed) return result;
    if (currency != 0) return std::nullopt;
    return value;
}

// The lines follow dsOppHeader, so they reopen with the current opportunity's header.
void TIWUserSession::SetUpOpportunityLines() {
    records::setUp(tblOppLine, qorcrm, transcrmupdate, sql::lines, "OPPLINES", "ID");
    tblOppLine.setMasterSource(&dsOppHeader);
    tblOppLine.on.afterInsert = [this](data::Query& q) { tblOppLineAfterInsert(q); };
    tblOppLine.on.beforePost = [this](data::Query& q) { tblOppLineBeforePost(q); };
    tblOppLine.on.afterPost = [this](data::Query& q) { tblOppLineAfterPost(q); };
    tblOppLine.on.beforeDelete = [this](data::Query& q) { tblOppLineBeforeDelete(q); };
    tblOppLine.on.afterDelete = [this](data::Query& q) { tblOppLineAfterDelete(q); };
}

// Example: an extended value of 250 at 12.5 gives 2.5 x 12.5 = 31.25; the result is not rounded to
// cents.
double TIWUserSession::CalcOppDiscount(double aDiscount, double aExtendedValue) {
    if (aDiscount == 0) return 0;
    return (Decimal::fromDouble(aExtendedValue).scaled(-2) * Decimal::fromDouble(aDiscount)).toDouble();
}

double TIWUserSession::NewOppLineDiscount() {
    // The customer's discount is kept in hundredths of a percent.
    return ContactType == 1 ? GetCustomerDiscount(CustomerNo) / 100.0 : 0.0;
}

void TIWUserSession::tblOppLineAfterInsert(data::Query& line) {
    try {
        line["ID"] = NewGuidString();
        line["PROJECTID"] = SalesID;
        // Numbers the line after the rows the query holds; after a delete, RenumberOppLines makes
        // the stored numbers consecutive again.
        line["LINENO"] = line.recordCount() + 1;
        line["LINETYPE"] = kInventoryLine;
        std::string store;
        PastelUserStore(conPastel, CRMUser, store);
        line["STORE"] = store;
        line["QTY"] = 1;
        // The amounts start at zero, so the before-post arithmetic works on numbers even when the
        // user fills in nothing.
        for (const char* price : {"UNITPRICE", "FUNITPRICE", "COSTPRICE", "VAT"}) line[price] = 0;
        line["DISCOUNT"] = NewOppLineDiscount();
    } catch (...) {
        line.cancel();   // no half line stays pending
        throw;
    }
}

void TIWUserSession::tblOppLineBeforePost(data::Query& line) {
    // A cleared discount counts 0, both for the check below and for the amounts.
    if (line["DISCOUNT"].isNull()) line["DISCOUNT"] = 0;
    if (line["LINETYPE"].asInteger() == kInventoryLine && !ItemTakesLineDiscount(line["PRODUCT"].asString()))
        line["DISCOUNT"] = 0;
    const double discount = line["DISCOUNT"].asDouble();
    const Decimal qty = OppAmount(line["QTY"]);

    // In the opportunity's currency, as entered.
    const Decimal foreignExtended = qty * OppAmount(line["FUNITPRICE"]);
    // Example: QTY 3, FUNITPRICE 20 and DISCOUNT 10 give an extended 60, FDISCOUNTAMOUNT 6 and tax
    // worked out on 54 at the line's VAT code.
    const double foreignDiscount = CalcOppDiscount(discount, foreignExtended.toDouble());
    line["FDISCOUNTAMOUNT"] = foreignDiscount;
    line["FVATAMOUNT"] =
        CalcTaxAmount(line["VAT"].asInteger(), (foreignExtended - Decimal::fromDouble(foreignDiscount)).toDouble());

    // In the home currency. A foreign amount is never stored as a home amount.
    const int currency = tblOppHeader["CURRCODE"].asInteger();
    const double rate = tblOppHeader["EXCHRATE"].asDouble();
    const auto unitPrice = ConvertOppAmount(false, currency, rate, line["FUNITPRICE"].asDouble());
    const auto tax = ConvertOppAmount(false, currency, rate, line["FVATAMOUNT"].asDouble());
    // Thrown before anything is written, so PostOppLine finds the line still in edit mode and
    // leaves the input to the user.
    if (!unitPrice || !tax)
        throw web::UserError("The line was not stored: its amounts could not be converted from currency " +
                             std::to_string(currency) + " to the home currency.");
    line["UNITPRICE"] = *unitPrice;
    line["VATAMOUNT"] = *tax;
    // The home discount is worked out again from the converted unit price, not converted from the
    // foreign discount.
    line["DISCOUNTAMOUNT"] = CalcOppDiscount(discount, (qty * Decimal::fromDouble(*unitPrice)).toDouble());
}

// A failed re-read only costs the computed columns and is logged; the totals are still updated,
// and a failure there undoes the post.
void TIWUserSession::tblOppLineAfterPost(data::Query& line) {
    if (line.active()) {
        try {
            line.refreshRecord();   // the computed amounts follow
        } catch (const std::exception& e) {
            records::logFailure("reading the stored opportunity line again", e);
        }
    }
    UpdateOppTotals();
}

void TIWUserSession::UpdateOppTotals() {
    auto& h = tblOppHeader;
    if (!h.active()) h.open();
    // The first stored line stores a new header too.
    if (h.editing()) {
        try {
            h.post();
        } catch (const std::exception& e) {
            records::logFailure("storing the opportunity header", e);
        }
    }
    // With no header row, stored or pending, there are no totals to keep.
    if (h.isEmpty() && !h.editing()) return;

    Decimal sales, costs;
    // Reads on transcrmupdate, inside the transaction of PostOppLine or DeleteOppLine, so the
    // change not yet committed already counts. Example: lines (cost 4, qty 3, price 10, discount
    // 3) and (cost 2, qty 1, price 5, discount 0) give COSTS 14 and SALES 32.
    data::Query q{qorcrm, sql::lineAmounts, transcrmupdate};
    for (q.param("ID", SalesID).open(); !q.eof(); q.next()) {
        const Decimal qty = OppAmount(q["Qty"]);
        costs = costs + OppAmount(q["CostPrice"]) * qty;
        sales = sales + (OppAmount(q["UnitPrice"]) * qty - OppAmount(q["DiscountAmount"]));
    }
    const int currency = h["CURRCODE"].asInteger();
    const double rate = h["EXCHRATE"].asDouble();
    const auto foreignSales = ConvertOppAmount(true, currency, rate, sales.toDouble());
    const auto foreignCosts = ConvertOppAmount(true, currency, rate, costs.toDouble());
    // Throwing here leaves the transaction uncommitted, so the change of the lines is not stored
    // either.
    if (!foreignSales || !foreignCosts)
        throw web::UserError("The totals of the opportunity could not be converted to currency " +
                             std::to_string(currency) + ", so the change of its lines was not stored.");
    h.edit();
    h["SALES"] = sales.toDouble();
    h["COSTS"] = costs.toDouble();
    h["CURRSALE"] = *foreignSales;
    h["CURRCOST"] = *foreignCosts;
    try {
        h.post();
    } catch (const std::exception& e) {
        // The header's edits are cancelled so that it does not keep totals that were never stored.
        h.cancel();
        records::logFailure("storing the opportunity totals", e);
        throw web::UserError("The totals of the opportunity could not be stored, so the change of its lines was not stored.");
    }
}

// The deleted row is gone by the after-delete event, so its ID is kept here for the matrix delete.
void TIWUserSession::tblOppLineBeforeDelete(data::Query& line) { FLineID = line["ID"].asString(); }

void TIWUserSession::tblOppLineAfterDelete(data::Query& line) {
    // Taking the ID clears FLineID, so a later delete never reuses it.
    const std::string lineId = std::exchange(FLineID, {});
    try {
        if (!Poco::trim(lineId).empty()) {
            data::Query matrix{qorcrm, sql::deleteMatrix, transcrmupdate};
            matrix.param("LINEID", lineId).execute();
        }
        // The buffered lines are closed while a separate query rewrites LINENO; on failure they
        // are opened again so the page still has lines before the error goes on.
        line.close();
        RenumberOppLines();
    } catch (...) {
        if (!line.active()) line.open();
        throw;
    }
    // Opened again to show the new numbers before the totals are summed.
    line.open();
    UpdateOppTotals();
}

void TIWUserSession::RenumberOppLines() {
    data::Query q{qorcrm, sql::lineNumbers, transcrmupdate};
    q.setUpdateTable("OPPLINES", "ID");
    q.setBuffered(true);
    int n = 0;
    for (q.param("ID", SalesID).open(); !q.eof(); q.next()) {
        q.edit();
        q["LINENO"] = ++n;
        q.post();
    }
}

void TIWUserSession::PostOppLine() {
    if (!tblOppLine.editing()) return;
    // A pending header is stored first, on its own: the line needs it, and a line refused below
    // then leaves nothing of the header to undo.
    if (tblOppHeader.editing()) tblOppHeader.post();
    // An unchanged state after a failure means the line was refused before it was written; any
    // other state means it was written and then rolled back.
    const data::State before = tblOppLine.state();
    try {
        // The commit is reached only when the post and the totals its after-post event stores both
        // succeed.
        data::TransactionScope t{transcrmupdate};
        tblOppLine.post();
        t.commit();
    } catch (...) {
        // Refused before it was written: the line keeps the input in edit mode.
        if (tblOppLine.state() == before) throw;
        ShowStoredOppLines("a failed post");
        throw;
    }
}

void TIWUserSession::DeleteOppLine() {
    try {
        data::TransactionScope t{transcrmupdate};
        // The delete's events delete the matrix rows, renumber the lines and store the totals, all
        // before the commit.
        tblOppLine.deleteRecord();
        t.commit();
    } catch (...) {
        ShowStoredOppLines("a failed delete");
        throw;
    }
}

// Failures here are only logged, so the error the caller rethrows is the one that reaches the
// page.
void TIWUserSession::ShowStoredOppLines(const char* after) {
    // Nothing of the change was stored: show the lines and totals as they are stored.
    try {
        if (tblOppLine.editing()) tblOppLine.cancel();
        tblOppLine.close();
        tblOppLine.open();
        // The header is read again only when it has a stored row and no pending edits, so its
        // totals show as stored without losing header input.
        if (!tblOppHeader.isEmpty() && !tblOppHeader.editing()) tblOppHeader.refreshRecord();
    } catch (const std::exception& e) {
        records::logFailure(std::string("reading the opportunity again after ") + after, e);
    }
}
