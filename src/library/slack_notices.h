#pragma once
// Slack notices of saved tasks and opportunities: whether one goes out is decided by the CRM
// options (global switch and web hook) and by the task code or opportunity category; each post
// is logged in SLACKMSG with the status of the post (non-zero: sent). The web hook is a secret:
// it is never logged or shown.
#include "platform/data/query.h"

#include <cstdint>
#include <string>

// CRMOPT: the hook, channel and confirm flag; true when SLACKENABLE is set and the hook is not
// blank. Errors reach the caller.
bool GetSlackSettings(std::string& hook, std::string& channel, bool& confirm);

// TASKCODES / OPPCATEGORY row of a code: its icon, emoji and channel; the result is its SLACKMSG
// switch (false without a row, outputs untouched). Errors reach the caller.
bool GetTaskCodeSlack(int subId, std::string& icon, std::string& emoji, std::string& channel);
bool GetOppCategorySlack(int category, std::string& icon, std::string& emoji, std::string& channel);

// Posts and logs the notice of a stored task (fields of TASKS plus DETAILS of its sub code) when
// its code and the options ask for one. Nothing happens for a missing or closed data set. The
// record is already stored, so a failing look-up does not reach the caller: it is logged and no
// notice goes out.
void SlackTaskNotify(data::Query* task);

// The same for a stored opportunity: its header (OPPHEADER) and notes (OPPNOTES) rows. The notes
// text is JOBDETAILS, or the plain text of RTFDETAIL when that is blank; no notes, no notice.
void SlackOppNotify(data::Query* header, data::Query* notes);

// Appends the SLACKMSG row on the separate write transaction; SLACKOK is the lowest byte of the
// status, non-zero meaning sent. A failure loses only the row (it is logged).
void LogSlackMessage(const std::string& linkId, const std::string& message, const std::string& emoji,
                     const std::string& icon, const std::string& channel, int source, std::int32_t status);
