#include "records/user_session.h"

#include <Poco/Logger.h>

TIWUserSession& UserSession() { return web::sessionData<TIWUserSession>(); }

TIWUserSession::TIWUserSession() {
    SetUpTaskRecords();
    SetUpOpportunityRecords();
    SetUpOpportunityLines();
    SetUpProspectRecords();
}

TIWUserSession::~TIWUserSession() {
    // Prospect and contact edits are posted when their queries close, also at the end of a session.
    try {
        tblProspects.close();
    } catch (const std::exception& e) {
        Poco::Logger::get("session").warning(std::string("unsaved prospect edits were lost: ") + e.what());
    }
}
