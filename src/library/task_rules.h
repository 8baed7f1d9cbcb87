#pragma once
// The rules of a task record that every task page follows (the classic task edit page and the
// desktop task page): its opening defaults, the follow-up of a task code, the reminder time, the
// time stamp in the notes, the notes' line breaks, and who may open it.
//
// The reference number of a task code is not taken here: a code change clears TASKREFNO and the
// task's before-post event takes the number when the task is stored, so a user who tries several
// codes, or cancels, uses up none.
#include "platform/data/query.h"

#include <optional>
#include <string>

// The line break inside NOTES: a single carriage return. Memos that edit notes turn the browser's
// breaks back into it.
inline constexpr const char* kTaskNoteBreak = "\r";

// Puts the task into edit mode unless it is already being edited or inserted.
void EnsureTaskEdit(data::Query& task);

// The date of a date or timestamp field; nothing for null.
std::optional<data::Date> TaskFieldDate(const data::Field& field);

// Opening a task for editing (in edit mode afterwards): an entry date of 1920 or earlier (or none)
// becomes today, an action date of 1920 or earlier the entry date plus one day, and a task with a
// sub code but no main code takes the sub code as its main code.
void ApplyTaskOpeningDefaults(data::Query& task);

// Applies the task code `code` (edit mode first). With `followUp`, ACTIONDATE becomes the entry
// date plus the code's follow-up days, moved off a weekend, and TASKREFNO is cleared so that the
// code's number is taken when the task is stored; `entry` is the entry date as the user sees it
// (typed, maybe not stored yet), nothing for the task's own (or today). In every case a note type
// of the code above 0 goes into NOTETYPE. Returns the new action date when it was set.
std::optional<data::Date> ApplyTaskCode(data::Query& task, int code, bool followUp,
                                        std::optional<data::Date> entry = std::nullopt);

// REMINDERTIME = ACTIONDATE + STARTTIME - REMINDERDAYS minutes, when REMINDER is set and both the
// action date and the start time are there. Throws what the data layer throws.
void SetTaskReminderTime(data::Query& task);

// The current moment as the time stamp shows it: the short date, a blank, the short time.
std::string TaskStampMoment();

// The notes with a user time stamp: mode 1 appends (two breaks, "Action by: " name moment, a
// break, "Entered by: " user moment), mode 2 puts the same before the notes followed by two
// breaks; any other mode leaves the notes as they are. Names are trimmed; breaks are
// kTaskNoteBreak.
std::string AddTaskStamp(const std::string& notes, int mode, const std::string& actionBy,
                         const std::string& enteredBy, const std::string& moment);

// Opens `contacts` on the contacts of an account: ACTCONTACT, PROSPECTCONTACT or SUPPLIERCONTACT
// by the account type (1, 2, 3). Another type (a campaign) keeps the statement the query has (a
// query without one gets ACTCONTACT's columns) and lists no contact, whatever the code: never the
// contacts of the account read before.
void OpenAccountContacts(data::Query& contacts, int accountType, const std::string& account);

// OpenAccountContacts of the task's CONTACTTYPE and ACCOUNT.
void OpenTaskContacts(data::Query& contacts, data::Query& task);

// "Customer" (1), "Prospect" (2), "Supplier" (3), "Campaign" (99), else `other` (the two task pages
// show different texts for an unknown type).
const char* TaskAccountTypeText(int type, const char* other);

// True when the user `crmUser` may open the task: the task access rule (src/library/task_access.h)
// shows it: not another user's private task, nor a task of an account hidden from the user.
bool TaskOpenTo(data::Query& task, int crmUser);
