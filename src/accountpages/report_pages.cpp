#include "accountpages/report_pages.h"

#include "platform/web/page.h"
#include "session/connection_helpers.h"

#include <Poco/Logger.h>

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
