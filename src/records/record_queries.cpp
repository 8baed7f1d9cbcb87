/*
 * Posts pending edits of a query, or drops them when the post fails; every failure a record event
 * leaves behind is written as a warning to the "session" logger.
 */
#include "records/record_queries.h"

#include <Poco/Logger.h>

namespace records {

void logFailure(const std::string& what, const std::exception& e) {
    Poco::Logger::get("session").warning(what + ": " + e.what());
}

void postOrDrop(data::Query& q, const char* what) {
    if (!q.editing()) return;
    try {
        q.post();
    } catch (const std::exception& e) {
        logFailure(std::string("unsaved edits of ") + what + " were dropped", e);
        q.cancel();
    }
}

}  // namespace records
