#pragma once
// What the session's record queries share: they read and post on the update transaction of the
// CRM connection, write one table through its key fields and keep their rows in memory between
// requests. Failures that a record event leaves behind on purpose go to the session's log.
#include "platform/data/query.h"
#include "platform/data/transaction.h"

#include <string>

namespace records {

inline void setUp(data::Query& q, data::Connection& crm, data::Transaction& update, std::string sql,
                  std::string table, std::string_view keyFields) {
    q.setConnection(crm);
    q.setSql(std::move(sql));
    q.setTransaction(&update);
    q.setUpdateTransaction(&update);
    q.setUpdateTable(std::move(table), keyFields);
    q.setBuffered(true);
}

// Posts pending edits; a failure is logged and the edits are dropped (the record events that
// post on their way out do so).
void postOrDrop(data::Query& q, const char* what);

void logFailure(const std::string& what, const std::exception& e);

// The page whose new tasks and opportunities belong to the campaign the session's CMPHeader and
// CMPID name; a record started from any other page forgets them, so that it does not inherit a
// campaign chosen earlier.
inline constexpr const char* kCampaignPage = "Tcrmcmpactivity";

}  // namespace records
