/*
 * Completes a campaign activity inside one transaction on the session's TransWriteSep over the CRM
 * connection. A guarded UPDATE closes the activity, its campaign and stage are read, the first
 * activity neither started nor complete is started, and the old stage is marked complete when the
 * campaign leaves it. Refused carries text meant for the user unchanged. Any other exception is
 * logged and its text returned. Both failure paths return false without reaching scope.commit().
 */
#include "library/campaign_activity.h"

#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <stdexcept>

namespace {

namespace sql {
// Closes the activity only while it is still open: the row count tells whether this completion won.
constexpr const char* completeActivity =
    "UPDATE CMPACTIVITY SET ACTEND = CURRENT_DATE, ACTCOMPLETE = 1 WHERE ID = :ID AND ACTCOMPLETE = 0";
// Read only after the guarded UPDATE changed no row, to tell a missing key from an already
// completed activity.
constexpr const char* activityExists = "SELECT ACTCOMPLETE FROM CMPACTIVITY WHERE ID = :ID";
constexpr const char* activityCampaign = "SELECT CMPID, STAGEID FROM CMPACTIVITY WHERE ID = :ID";
// ROWS 1 keeps the first row in stage-then-sequence order. The just-completed activity now has
// ACTCOMPLETE = 1 in this transaction, so it cannot be chosen.
constexpr const char* nextActivity =
    " SELECT A.ID FROM CMPActivity A  LEFT OUTER JOIN CMPSTAGE B ON B.ID = A.STAGEID where A.CMPID = :cmpheader "
    "and A.ACTCOMPLETE = 0 and A.ACTSTARTED = 0 order by B.STAGE, A.SEQNO ROWS 1 ";
constexpr const char* startActivity = "UPDATE CMPACTIVITY SET ACTSTART = CURRENT_DATE, ACTSTARTED = 1 WHERE ID = :ID";
constexpr const char* activityStage = "SELECT STAGEID FROM CMPACTIVITY WHERE ID = :cmpactivity";
constexpr const char* completeStage = "UPDATE CMPSTAGE SET COMPLETE = 1 WHERE ID = :ID";
}  // namespace sql

// A refusal that is no database failure: its text goes to the caller as it stands.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

bool CompleteCampaignActivity(const std::string& activityId, std::string& errorText) {
    auto& s = CurrentSession();
    try {
        OpenCRMConnection();
        auto& trans = s.TransWriteSep;
        // A transaction still active from earlier work is rolled back first, so the scope starts
        // fresh and that uncommitted work is discarded.
        if (trans.active()) trans.rollback();
        data::TransactionScope scope{trans};

        data::Query complete{s.qorcrm, sql::completeActivity, trans};
        // The row count is 1 only when the activity existed and was still open. A completion that
        // committed first leaves 0 here.
        if (complete.param("ID", activityId).execute() != 1) {
            data::Query exists{s.qorcrm, sql::activityExists, trans};
            exists.param("ID", activityId).open();
            // No row means the key is unknown. A row that exists means the activity was already
            // complete.
            throw Refused(exists.eof() ? "The campaign activity could not be found." : kActivityCompletedElsewhere);
        }

        data::Query own{s.qorcrm, sql::activityCampaign, trans};
        own.param("ID", activityId).open();
        const std::string campaign = own["CMPID"].asString(), oldStage = own["STAGEID"].asString();
        own.close();

        data::Query following{s.qorcrm, sql::nextActivity, trans};
        following.param("cmpheader", campaign).open();
        // An empty next means nothing is left to start, and nextStage then stays empty.
        const std::string next = following.eof() ? std::string() : following["ID"].asString();
        following.close();

        std::string nextStage;
        if (!next.empty()) {
            data::Query start{s.qorcrm, sql::startActivity, trans};
            start.param("ID", next).execute();
            data::Query stage{s.qorcrm, sql::activityStage, trans};
            stage.param("cmpactivity", next).open();
            if (!stage.eof()) nextStage = stage["STAGEID"].asString();
        }
        // Compared after trimming. For example, old stage 5 with the next activity in stage 6
        // completes stage 5, while next in stage 5 leaves it. With no next activity, any non-blank
        // old stage is completed.
        if (!Poco::trim(oldStage).empty() && Poco::trim(nextStage) != Poco::trim(oldStage)) {
            data::Query stageDone{s.qorcrm, sql::completeStage, trans};
            stageDone.param("ID", oldStage).execute();
        }
        scope.commit();
        return true;
    } catch (const Refused& e) {
        // Refusals are not logged; only their text reaches the caller.
        errorText = e.what();
    } catch (const std::exception& e) {
        Poco::Logger::get("library").warning("Completing campaign activity %s failed: %s", activityId, std::string(e.what()));
        errorText = e.what();
    }
    return false;
}
