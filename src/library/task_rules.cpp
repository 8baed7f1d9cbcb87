/*
 * Edits a task query's fields for the task pages: opening defaults, task-code follow-up, reminder
 * time, notes stamp, contact list and the open check. Functions that write fields call
 * EnsureTaskEdit first, so callers need not put the query in edit mode. Dates are read through
 * TaskFieldDate, so date and timestamp columns are handled alike.
 */
#include "library/task_rules.h"

#include "library/task_access.h"

#include "library/crm_lookups.h"
#include "platform/web/controls/date_time.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* customerContacts = "SELECT * FROM ACTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
constexpr const char* prospectContacts = "SELECT * FROM PROSPECTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
constexpr const char* supplierContacts = "SELECT * FROM SUPPLIERCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
// Matches no row because of 1 = 0, but it still declares :CODE and ACTCONTACT's columns. Binding
// CODE and opening therefore work as for the other statements.
constexpr const char* noContacts = "SELECT * FROM ACTCONTACT WHERE 1 = 0 AND CODE = :CODE";
}  // namespace sql
}  // namespace

void EnsureTaskEdit(data::Query& task) {
    if (!task.editing()) task.edit();
}

std::optional<data::Date> TaskFieldDate(const data::Field& field) {
    if (field.isNull()) return std::nullopt;
    return field.type() == data::FieldType::Timestamp ? field.asTimestamp().date : field.asDate();
}

void ApplyTaskOpeningDefaults(data::Query& task) {
    EnsureTaskEdit(task);
    const auto entry = TaskFieldDate(task["ENTRYDATE"]);
    // ENTRYDATE is settled first because the action-date default reads it back. After this line it
    // is not null, so the dereference below holds.
    if (!entry || entry->year <= 1920) task["ENTRYDATE"] = data::Date::today();
    const auto action = TaskFieldDate(task["ACTIONDATE"]);
    if (!action || action->year <= 1920) task["ACTIONDATE"] = TaskFieldDate(task["ENTRYDATE"])->addDays(1);
    if (task["MAINTASK"].isNull() && !task["SUBTASK"].isNull()) task["MAINTASK"] = task["SUBTASK"].value();
}

std::optional<data::Date> ApplyTaskCode(data::Query& task, int code, bool followUp, std::optional<data::Date> entry) {
    int days = 0, noteType = -1;
    // days and noteType start at 0 and -1, so NOTETYPE is written only when the lookup leaves a
    // value above zero.
    GetTaskCodeFollowUp(code, days, noteType);
    EnsureTaskEdit(task);
    std::optional<data::Date> action;
    if (followUp) {
        if (!entry) entry = TaskFieldDate(task["ENTRYDATE"]);
        // The base date is the given entry date, else the stored ENTRYDATE, else today. The code's
        // days are added to it before SkipWeekend moves it.
        action = SkipWeekend(entry.value_or(data::Date::today()).addDays(days));
        task["ACTIONDATE"] = *action;
        task["TASKREFNO"] = std::string();
    }
    if (noteType > 0) task["NOTETYPE"] = noteType;
    return action;
}

void SetTaskReminderTime(data::Query& task) {
    if (!task["REMINDER"].asBoolean()) return;
    const auto action = TaskFieldDate(task["ACTIONDATE"]);
    if (!action || task["STARTTIME"].isNull()) return;
    const data::Time start = task["STARTTIME"].asTime();
    // Counts minutes from the date's day zero. With start 00:10 and REMINDERDAYS 30, the total is
    // days*1440 - 20, so the reminder falls at 23:40 on the day before ACTIONDATE.
    const int64_t minutes = action->days() * 1440 + start.hour * 60 + start.minute - task["REMINDERDAYS"].asInteger();
    // Uses floor division, so a negative count lands on the previous day: minutes = -20 gives day
    // -1 and inDay 1420, which is 23:40.
    const int64_t day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const int64_t inDay = minutes - day * 1440;
    task["REMINDERTIME"] = data::Timestamp{data::Date::fromDays(day),
                                           data::Time{static_cast<int>(inDay / 60), static_cast<int>(inDay % 60), 0, 0}};
}

std::string TaskStampMoment() {
    const data::Timestamp now = data::Timestamp::now();
    // formatTime takes minutes since midnight; 14:05, for example, is passed as 845.
    return web::formatDate(now.date.calendar()) + " " + web::formatTime(now.time.hour * 60 + now.time.minute);
}

std::string AddTaskStamp(const std::string& notes, int mode, const std::string& actionBy, const std::string& enteredBy,
                         const std::string& moment) {
    const std::string br = kTaskNoteBreak;
    const std::string stamp = "Action by: " + Poco::trim(actionBy) + " " + moment + br + "Entered by: " +
                              Poco::trim(enteredBy) + " " + moment;
    // With mode 1 and notes "x", the result is "x\r\rAction by: …\rEntered by: …". Both lines
    // carry the same moment.
    switch (mode) {
    case 1: return notes + br + br + stamp;
    case 2: return stamp + br + br + notes;
    default: return notes;
    }
}

void OpenAccountContacts(data::Query& contacts, int accountType, const std::string& account) {
    // The query is closed first so its statement and CODE can be changed before it is opened
    // again.
    contacts.close();
    std::string code = account;
    switch (accountType) {
    case kAccountCustomer: contacts.setSql(sql::customerContacts); break;
    case kAccountProspect: contacts.setSql(sql::prospectContacts); break;
    case kAccountSupplier: contacts.setSql(sql::supplierContacts); break;
    default:  // a campaign's key is no contact's account: no rows
        if (contacts.sql().empty()) contacts.setSql(sql::noContacts);
        // The code is cleared so that a statement kept from an earlier call is not bound to this
        // account's code.
        code.clear();
        break;
    }
    contacts.param("CODE", code).open();
}

void OpenTaskContacts(data::Query& contacts, data::Query& task) {
    OpenAccountContacts(contacts, task["CONTACTTYPE"].asInteger(), task["ACCOUNT"].asString());
}

const char* TaskAccountTypeText(int type, const char* other) {
    switch (type) {
    case 1: return "Customer";
    case 2: return "Prospect";
    case 3: return "Supplier";
    case 99: return "Campaign";
    default: return other;
    }
}

bool TaskOpenTo(data::Query& task, int crmUser) {
    // A new task not stored yet is the user's own, on the session's current account; a stored one
    // follows the task access rule.
    if (task.state() == data::State::Insert)
        return task["PRIVATE"].asInteger() == 0 || task["USERID"].asInteger() == crmUser;
    return TaskShown(task["NOTEID"].asString());
}
