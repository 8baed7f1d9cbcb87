// The lines of the current opportunity.
#include "session/record_queries.h"
#include "session/user_session.h"

namespace {
namespace sql {
// Each line's totals are computed in SQL. With UNITPRICE 10, QTY 3, DISCOUNTAMOUNT 5 and COSTPRICE
// 6, DISCVALUE is 25 and PROFIT is 25 − 18 = 7.
constexpr const char* lines =
    "SELECT A.*, (A.FUNITPRICE * A.QTY ) AS FEXTENDED, (A.UNITPRICE * A.QTY ) AS EXTENDED, "
    "(A.COSTPRICE * A.QTY ) AS TOTALCOST, ((A.UNITPRICE * A.QTY)-A.DISCOUNTAMOUNT )-(A.COSTPRICE * A.QTY ) AS PROFIT, "
    "((A.UNITPRICE * A.QTY ) - A.DISCOUNTAMOUNT ) AS DISCVALUE, ((A.FUNITPRICE * A.QTY ) - A.FDISCOUNTAMOUNT ) AS FDISCVALUE "
    "FROM OPPLINES A WHERE PROJECTID = :ID ORDER BY A.LINENO";
}  // namespace sql
}  // namespace

void TIWUserSession::SetUpOpportunityLines() {
    records::setUp(tblOppLine, qorcrm, transcrmupdate, sql::lines, "OPPLINES", "ID");
    // The lines are tied to dsOppHeader as their master dataset.
    tblOppLine.setMasterSource(&dsOppHeader);
}
