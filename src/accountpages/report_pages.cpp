#include "accountpages/report_pages.h"

#include "library/accounting_lookups.h"
#include "platform/web/pages/page.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

void AttachAccountingQueries(std::initializer_list<data::Query*> queries) {
    for (data::Query* q : queries) {
        try {
            SetPastelConnection(*q);
        } catch (const std::exception& e) {
            Poco::Logger::get("reports").error("Accounting connection: %s", std::string(e.what()));
            throw web::UserError("The accounting database could not be reached; the report was not printed.");
        }
    }
}

ReportQueriesCloser::~ReportQueriesCloser() {
    for (data::Query* q : queries_) {
        try {
            if (q->editing()) q->cancel();
            q->close();
        } catch (const std::exception&) {
        }
    }
}

std::string RequiredSalesRep() {
    std::string code = Poco::trim(GetUserSalesRep());
    if (code.empty())
        throw web::UserError("Your login has no sales representative code, so there are no budgets to report.");
    return code;
}
