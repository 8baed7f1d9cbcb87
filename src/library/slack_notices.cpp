/*
 * Sends Slack notices for stored tasks and opportunities and records each attempt. A notifier
 * first reads the task code or opportunity category row, then the CRM options, and stops quietly
 * when either says no. Only then does it build the quoted "label=value" message from the record's
 * fields. post hands that message to the Slack extension and passes the returned status to
 * LogSlackMessage. Reads use the session's default transaction, while the log row goes through the
 * separate write transaction with auto-commit.
 */
#include "library/slack_notices.h"

#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/record_keys.h"
#include "library/rich_text.h"
#include "platform/ext/slack.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <initializer_list>
#include <utility>

namespace {

namespace sql {
constexpr const char* slackSettings = "SELECT SLACKIHOOK, SLACKENABLE, SLACKCHANNEL, SLACKCONFIRM FROM CRMOPT";
constexpr const char* taskCodeSlack = "SELECT SLACKEMOJI, SLACKICON, SLACKCHANNEL, SLACKMSG FROM TASKCODES WHERE SUBID = :SUBID";
constexpr const char* oppCategorySlack = "SELECT SLACKEMOJI, SLACKICON, SLACKCHANNEL, SLACKMSG FROM OPPCATEGORY WHERE ID = :ID";
// Opened only so that LogSlackMessage can append a row to its result.
constexpr const char* slackLog = "SELECT * FROM SLACKMSG WHERE ID = 'ID' ";
}  // namespace sql

// The SOURCE value that post writes for every notice sent from here.
constexpr int kSourceCrm = 1;

Poco::Logger& log() { return Poco::Logger::get("slack"); }

std::string trimmed(const data::Field& f) { return Poco::trim(f.asString()); }

bool active(const data::Query* q) { return q != nullptr && q->active(); }

// The server's short date form; empty for no date.
std::string shortDate(const data::Field& f) { return FormatShortDate(f.value()); }

// Items "label=value" in double quotes, joined by commas.
std::string messageText(std::initializer_list<std::pair<std::string, std::string>> items) {
    // Example: {{"Branch","JHB"},{"Subject","Call"}} gives "Branch=JHB","Subject=Call", quotes
    // included; an item with an empty label and value still gives "=".
    std::string out;
    for (const auto& [label, value] : items) {
        if (!out.empty()) out += ',';
        out += '"' + label + '=' + value + '"';
    }
    return out;
}

std::string accountText(int type) {
    switch (type) {
    case kAccountCustomer: return "Customer";
    case kAccountProspect: return "Prospect";
    case kAccountSupplier: return "Supplier";
    case kAccountCampaign: return "Campaign";
    default: return {};
    }
}

// The first n characters of UTF-8 text.
std::string firstCharacters(const std::string& s, std::size_t n) {
    // Only lead bytes are counted (continuation bytes are 10xxxxxx), so a multi-byte character is
    // never split. For "abcd" with n 2, count reaches 2 at "c" and "ab" is returned; text of n
    // characters or fewer comes back whole.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) return s.substr(0, i);
    }
    return s;
}

// Shared by both code look-ups: the outputs are set whenever the row exists, even when its
// SLACKMSG switch is off, and left as they were without a row.
bool readCodeSlack(const char* statement, const char* param, int code, std::string& icon, std::string& emoji,
                   std::string& channel) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, statement, s.TransDefault};
    q.param(param, code).open();
    if (q.eof()) return false;
    icon = q["SLACKICON"].asString();
    emoji = q["SLACKEMOJI"].asString();
    channel = q["SLACKCHANNEL"].asString();
    return q["SLACKMSG"].asBoolean();
}

// The hook goes only to the extension call; the log row gets the notes and the message joined by
// two carriage returns.
void post(const std::string& linkId, const std::string& hook, const std::string& notes, const std::string& icon,
          const std::string& emoji, const std::string& channel, const std::string& message) {
    const std::int32_t status =
        ext::qorslacktask(hook, notes, CurrentSession().Username, icon, emoji, channel, message);
    LogSlackMessage(linkId, notes + "\r\r" + message, emoji, icon, channel, kSourceCrm, status);
}

}  // namespace

// The row's values are copied out before the test, so channel and confirm are filled even when the
// result is false; the blank test trims a copy, so hook is returned untrimmed.
bool GetSlackSettings(std::string& hook, std::string& channel, bool& confirm) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::slackSettings, s.TransDefault};
    q.open();
    if (q.eof()) return false;
    hook = q["SLACKIHOOK"].asString();
    channel = q["SLACKCHANNEL"].asString();
    confirm = q["SLACKCONFIRM"].asBoolean();
    return !Poco::trim(hook).empty() && q["SLACKENABLE"].asBoolean();
}

bool GetTaskCodeSlack(int subId, std::string& icon, std::string& emoji, std::string& channel) {
    return readCodeSlack(sql::taskCodeSlack, "SUBID", subId, icon, emoji, channel);
}

bool GetOppCategorySlack(int category, std::string& icon, std::string& emoji, std::string& channel) {
    return readCodeSlack(sql::oppCategorySlack, "ID", category, icon, emoji, channel);
}

void SlackTaskNotify(data::Query* task) {
    if (!active(task)) return;
    auto& t = *task;
    std::string linkId;
    try {
        linkId = t["NOTEID"].asString();
        std::string icon, emoji, channel, hook, optionChannel;
        bool confirm = false;
        // The task code is checked before the options, so a code without notices costs no CRMOPT
        // read.
        if (!GetTaskCodeSlack(t["SUBTASK"].asInteger(), icon, emoji, channel)) return;
        if (!GetSlackSettings(hook, optionChannel, confirm)) return;
        const int type = t["CONTACTTYPE"].asInteger();
        // The label of this line comes from accountText(type), so a type outside the four known
        // ones gets an empty label.
        const std::string name = Poco::trim(GetAccountName(t["ACCOUNT"].asString(), type));
        const std::string message = messageText({
            {"Task Ref Nr", trimmed(t["TASKREFNO"])},
            {"Action Date", shortDate(t["ACTIONDATE"])},
            {"Branch", trimmed(t["STOREID"])},
            {"Subject", trimmed(t["SUBJECT"])},
            {"Type", trimmed(t["DETAILS"])},
            {"Action by", Poco::trim(GetPastelUserName(t["USERID"].asInteger()))},
            {accountText(type), name},
        });
        post(linkId, hook, t["NOTES"].asString(), icon, emoji, channel, message);
    } catch (const std::exception& e) {
        // The task is stored already: its save stands, only the notice is lost.
        log().error("Slack notice of task %s not sent: %s", linkId, std::string(e.what()));
    }
}

void SlackOppNotify(data::Query* header, data::Query* notes) {
    if (!active(header) || !active(notes)) return;
    auto& h = *header;
    std::string linkId;
    try {
        linkId = h["ID"].asString();
        std::string notesText = (*notes)["JOBDETAILS"].asString();
        // RTFDETAIL is converted only when JOBDETAILS is blank; a notes text that stays blank ends
        // the notice before any Slack setting is read.
        if (Poco::trim(notesText).empty()) RTFToPlainText((*notes)["RTFDETAIL"].asString(), notesText);
        if (Poco::trim(notesText).empty()) return;
        std::string icon, emoji, channel, hook, optionChannel;
        bool confirm = false;
        if (!GetOppCategorySlack(h["OPPCATEGORY"].asInteger(), icon, emoji, channel)) return;
        if (!GetSlackSettings(hook, optionChannel, confirm)) return;
        const int type = h["OPTYPE"].asInteger();
        std::string text, name;
        // Only customers and prospects get an account line; for other types label and name stay
        // empty and the item reads "=".
        if (type == kAccountCustomer || type == kAccountProspect) {
            text = accountText(type);
            name = Poco::trim(GetAccountName(h["ACCOUNT"].asString(), type));
        }
        const std::string message = messageText({
            {"Reference nr", trimmed(h["REFERENCE"])},
            {"Customer Ref", trimmed(h["THEIRREF"])},
            {text, name},
            {"Start Date", shortDate(h["CREATED"])},
            {"Expected Date", shortDate(h["CLOSED"])},
            {"Potential Sales value", FormatFixed(h["CURRSALE"].asDouble(), 2)},
            {"Title", trimmed(h["TITLE"])},
        });
        post(linkId, hook, notesText, icon, emoji, channel, message);
    } catch (const std::exception& e) {
        log().error("Slack notice of opportunity %s not sent: %s", linkId, std::string(e.what()));
    }
}

void LogSlackMessage(const std::string& linkId, const std::string& message, const std::string& emoji,
                     const std::string& icon, const std::string& channel, int source, std::int32_t status) {
    try {
        auto& s = CurrentSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, sql::slackLog, s.TransWriteSep};
        q.setUpdateTransaction(&s.TransWriteSep);
        q.setUpdateTable("SLACKMSG", "ID");
        q.setAutoCommit(true);
        q.open();
        q.append();
        data::Timestamp now = data::Timestamp::now();
        // Fractions of a second are dropped before DATESENT is stored.
        now.time.fraction = 0;
        q["ID"] = NewGuidKey();
        q["LINKID"] = linkId;
        q["DATESENT"] = now;
        q["SOURCE"] = source;
        q["SLACKEMOJI"] = emoji;
        q["SLACKICON"] = icon;
        q["SLACKCHANNEL"] = channel;
        // Only the lowest byte counts: a status of 256 is stored as not sent, 257 as sent.
        q["SLACKOK"] = (status & 0xFF) != 0;
        // At most the first 10 characters of the user id, counted as UTF-8 characters rather than
        // bytes.
        q["CRMID"] = firstCharacters(s.UserID, 10);
        q["SLACKMSG"] = message;
        q.post();
        q.close();
    } catch (const std::exception& e) {
        // Only a warning: the post has already been attempted, so only its record is lost.
        log().warning("Slack notice of %s not logged: %s", linkId, std::string(e.what()));
    }
}
