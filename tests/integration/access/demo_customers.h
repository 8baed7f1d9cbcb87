#pragma once
// What the access tests read from the demo's accounting data before they add their own rows.
#include "platform/data/connection.h"
#include "platform/data/query.h"

#include <string>

namespace access_test {

// The first value of a statement on the accounting data, or "" when it has no row.
inline std::string FirstValue(data::OdbcConnection& accounting, const std::string& sql) {
    data::Query q{accounting, sql};
    q.open();
    return q.eof() ? std::string() : q.field(0).asString();
}

// Two customers other than HIG001 (which ACTVALID hides from service1): the first without a
// delivery address of salesman S02, whom sales1 may not see, and the first with one, whom he may.
struct DemoCustomers {
    std::string outside, inside;
};

inline DemoCustomers ChooseDemoCustomers(data::OdbcConnection& accounting) {
    const std::string ofS02 = "SELECT CustomerCode FROM DeliveryAddresses WHERE SalesmanCode = 'S02'";
    return {FirstValue(accounting, "SELECT CustomerCode FROM CustomerMaster WHERE CustomerCode NOT IN (" + ofS02 +
                                       ") AND CustomerCode <> 'HIG001' ORDER BY CustomerCode"),
            FirstValue(accounting, ofS02 + " AND CustomerCode <> 'HIG001' ORDER BY CustomerCode")};
}

}  // namespace access_test
