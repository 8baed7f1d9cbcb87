#pragma once
// Which tasks the logged-in user may see: another user's private task is never listed, counted,
// opened or printed, nor is a task of an account that the account access rule hides from the user
// (src/library/account_access.h, by the task's CONTACTTYPE and ACCOUNT; campaign-activity tasks
// are no account's and follow the private rule only).
//
// Every statement that lists or counts tasks carries the condition; a page that opens a task by
// its key asks TaskShown first (the same condition on that one row):
//
//   const TaskAccess access = TaskAccess::ForSession();
//   data::Query q{s.qorcrm, "SELECT A.NOTEID, A.SUBJECT FROM TASKS A WHERE A.OPENCLOSED = 1 AND " +
//                               access.sql("A") + " ORDER BY A.ACTIONDATE"};
//   access.bind(q);
//   q.open();
#include "library/account_access.h"

#include <string>

namespace data { class Query; }

// The private-task rule alone, on the task table's alias: "not private, or the user's own".
// Its parameter is :ACCESS_ME, the user's CRMUser (TaskAccess::bind sets it).
std::string PrivateTaskCondition(const std::string& alias);

class TaskAccess {
public:
    // The session's user; reads what CrmAccessCondition::ForSession reads.
    static TaskAccess ForSession();
    explicit TaskAccess(CrmAccessCondition accounts) : accounts_(std::move(accounts)) {}

    // Both rules on the task table's alias ("A" or "TASKS").
    std::string sql(const std::string& alias) const;
    // Only the account rule (for a statement that keeps its own private condition).
    std::string accountsSql(const std::string& alias) const;
    // Sets the parameters of the conditions the statement carries.
    void bind(data::Query& q) const;

private:
    CrmAccessCondition accounts_;
};

// Whether the session's user may open the stored task with this key: it exists and both rules let
// the user see it. A failing look-up answers false (logged); one that fails because the database
// cannot be reached throws that failure.
bool TaskShown(const std::string& noteId);
