/*
 * Turns the task visibility rules into SQL conditions and their parameters. PrivateTaskCondition
 * gives the private rule, and TaskAccess joins it with the account rule of CrmAccessCondition.
 * bind must run after the statement text is built and before the query opens. TaskShown applies
 * the same condition to one task key.
 */
#include "library/task_access.h"

#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/web/http/response.h"
#include "session/session_state.h"

#include <Poco/Logger.h>

std::string PrivateTaskCondition(const std::string& alias) {
    // The alias is pasted into the text, so it is checked like a column name.
    const std::string a = CheckedColumnName(alias);
    return "(" + a + ".PRIVATE = 0 OR " + a + ".USERID = :ACCESS_ME)";
}

TaskAccess TaskAccess::ForSession() { return TaskAccess(CrmAccessCondition::ForSession()); }

std::string TaskAccess::accountsSql(const std::string& alias) const {
    const std::string a = CheckedColumnName(alias);
    return accounts_.sql(a + ".CONTACTTYPE", a + ".ACCOUNT");
}

std::string TaskAccess::sql(const std::string& alias) const {
    return PrivateTaskCondition(alias) + " AND " + accountsSql(alias);
}

void TaskAccess::bind(data::Query& q) const {
    // Set only when the statement names it, so a statement built with accountsSql alone is not
    // given a parameter it lacks.
    if (NamesParam(q, "ACCESS_ME")) q.param("ACCESS_ME", CurrentSession().CRMUser);
    accounts_.bind(q);
}

bool TaskShown(const std::string& noteId) {
    auto& s = CurrentSession();
    try {
        const TaskAccess access = TaskAccess::ForSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, "SELECT A.NOTEID FROM TASKS A WHERE A.NOTEID = :NOTEID AND " + access.sql("A"),
                      s.TransDefault};
        access.bind(q);
        q.param("NOTEID", noteId).open();
        return !q.eof();
    } catch (const std::exception& e) {
        // A database that cannot be reached answers nothing about the task: the caller fails for
        // the outage and keeps what it holds (a task being edited is not closed for it).
        if (web::Response::unreachable(e)) throw;
        Poco::Logger::get("library").error("access check of task " + noteId + " for " + s.UserID +
                                           " failed, the task is not opened: " + e.what());
        return false;
    }
}
