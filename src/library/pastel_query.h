#pragma once
// A query of one session routine on the session's accounting connection (conPastel), which is
// connected when needed. Each routine creates its own and frees it on return.
#include "platform/data/query.h"
#include "session/session_state.h"

#include <string>

struct PastelQuery {
    data::Query q;
    explicit PastelQuery(const std::string& statement) : q(CurrentSession().conPastel, statement) {
        SetPastelConnection(q);
    }
    data::Query& open() { return q.open(); }
};
