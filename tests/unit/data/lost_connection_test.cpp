// Which Firebird errors mean that the database cannot be reached: every one a server gives while it
// stops, refuses attachments or has dropped one, and none that a wrong statement or login gives.
#include <gtest/gtest.h>

#include <ibase.h>
#include <iberror.h>

#include <vector>

#include "platform/data/firebird_backend.h"

using data::backend::lostConnection;

TEST(LostConnection, EveryWayOfAServerGoingAwayAndNothingElse) {
    const char* host = "127.0.0.1";
    const struct {
        std::vector<ISC_STATUS> status;
        bool lost;
    } cases[] = {
        {{isc_arg_gds, isc_network_error, isc_arg_string, ISC_STATUS(host), isc_arg_gds, isc_net_connect_err,
          isc_arg_end},
         true},
        {{isc_arg_gds, isc_net_read_err, isc_arg_end}, true},
        {{isc_arg_gds, isc_att_shutdown, isc_arg_end}, true},
        {{isc_arg_gds, isc_connect_reject, isc_arg_end}, true},   // the server is shutting down
        {{isc_arg_gds, isc_login_error, isc_arg_end}, true},      // it cannot check a login meanwhile
        {{isc_arg_gds, isc_io_error, isc_arg_cstring, 4, ISC_STATUS(host), isc_arg_gds, isc_conn_lost, isc_arg_end},
         true},
        {{isc_arg_gds, isc_login, isc_arg_end}, false},           // a wrong user name or password
        {{isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_dsql_relation_err, isc_arg_end}, false},
        {{isc_arg_gds, isc_lock_conflict, isc_arg_number, 5, isc_arg_end}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lostConnection(c.status.data()), c.lost) << c.status[1];
}
