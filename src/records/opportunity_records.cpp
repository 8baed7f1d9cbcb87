// The current sales opportunity: its header, notes and cost rows. Its lines and totals:
// opportunity_lines.cpp.
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/currencies.h"
#include "library/record_keys.h"
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

namespace {

namespace sql {
constexpr const char* header =
    "SELECT A.*,B.DETAILS AS TASKDETAIL, C.DESCRIPTION AS OPPCATEGORYTITLE FROM OPPHEADER A "
    "LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBACTIVITY "
    "LEFT OUTER JOIN OPPCATEGORY C ON C.ID = A.OPPCATEGORY WHERE A.ID = :ID";
constexpr const char* notes = "SELECT * FROM OPPNOTES WHERE ID = :ID";
constexpr const char* costs = "SELECT * FROM OPPCOST WHERE OPPID = :ID";
}  // namespace sql

constexpr int kDaysToClose = 30;

}  // namespace

void TIWUserSession::SetUpOpportunityRecords() {
    records::setUp(tblOppHeader, qorcrm, transcrmupdate, sql::header, "OPPHEADER", "ID");
    tblOppHeader.on.beforeOpen = [](data::Query&) { OpenCRMConnection(); };

    records::setUp(tblOppNotes, qorcrm, transcrmupdate, sql::notes, "OPPNOTES", "ID");
    // The notes row is appended when the opportunity has none; two users may store it at once.
    tblOppNotes.setInsertOrUpdate(true);
    tblOppNotes.setMasterSource(&dsOppHeader);
    tblOppNotes.on.afterOpen = [this](data::Query& q) { tblOppNotesAfterOpen(q); };

    records::setUp(tblOppCosts, qorcrm, transcrmupdate, sql::costs, "OPPCOST", "ID");
    tblOppCosts.setMasterSource(&dsOppHeader);
    tblOppCosts.on.afterInsert = [this](data::Query& q) { tblOppCostsAfterInsert(q); };
}

void TIWUserSession::AssignSalesID(const std::string& key) {
    SalesID = key;
    // Unposted edits of the opportunity that was current are discarded, with its details'.
    for (data::Query* q : {&tblOppNotes, &tblOppLine, &tblOppCosts, &tblOppHeader}) q->cancel();
    tblOppHeader.close();
    tblOppHeader.param("ID", key).open();
    if (!tblOppHeader.isEmpty()) {
        CustomerNo = tblOppHeader["ACCOUNT"].asString();
        ContactCode = tblOppHeader["CONTACTCODE"].asString();
        ContactType = tblOppHeader["OPTYPE"].asInteger();
    } else {
        AppendNewOpportunity(key);
    }
    // The notes and lines of the opportunity now current (also of a header not yet stored).
    tblOppNotes.close();
    tblOppNotes.open();
    tblOppLine.close();
    tblOppLine.open();
}

void TIWUserSession::AppendNewOpportunity(const std::string& key) {
    if (CallForm.name() != records::kCampaignPage) {
        CMPID.clear();
        CMPHeader.clear();
    }
    auto& h = tblOppHeader;
    h.append();
    try {
        h["ID"] = key;
        h["STATUS"] = 1;
        h["OPTYPE"] = ContactType;
        if (ContactType == kAccountCustomer) h["ACCOUNT"] = CustomerNo;
        else if (ContactType == kAccountProspect) h["ACCOUNT"] = Prospect;
        const data::Date today = data::Date::today();
        h["CREATED"] = today;
        h["CLOSED"] = today.addDays(kDaysToClose);
        h["NEXTACTION"] = today;
        // Prospects have no currency of their own: their opportunities are in the home currency.
        const int currency = ContactType == kAccountCustomer ? GetCustomerCurrency(CustomerNo) : 0;
        h["CURRCODE"] = currency;
        // The rate of today's period: the period's last day counts whole, whatever the time of day.
        h["EXCHRATE"] = PastelExchangeRate(conPastel, currency, data::Timestamp{today, {}});
        h["CONTACTCODE"] = " ";
        if (GetCRMOption("defSalesCode") == "True") {
            if (ContactType == kAccountCustomer) h["SALESCODE"] = GetDeliverySalesCode(CustomerNo, ContactCode);
            else if (ContactType == kAccountProspect) h["SALESCODE"] = GetProspectContactField(Prospect, "", "SALESMAN");
        }
        h["REFERENCE"] = GetNextOppNo();   // taken now, whether or not the header is ever stored
    } catch (...) {
        h.cancel();   // no half header stays behind
        throw;
    }
}

void TIWUserSession::tblOppNotesAfterOpen(data::Query& notes) {
    auto& h = tblOppHeader;
    if (!notes.isEmpty() || !h.active() || (h.isEmpty() && h.state() != data::State::Insert) || h["ID"].isNull())
        return;
    notes.append();   // left for the page to post with the header
    notes["ID"] = h["ID"].value();
}

void TIWUserSession::tblOppCostsAfterInsert(data::Query& cost) {
    cost["ID"] = NewGuidKey();
    cost["OPPID"] = SalesID;
    cost["SALESOPP"] = tblOppHeader["REFERENCE"].value();
    cost["ENTRYDATE"] = data::Date::today();
    const data::Time now = data::Time::now();
    cost["ENTRYTIME"] = data::Time{now.hour, now.minute, now.second};
    cost["USERID"] = CRMUser;
}
