#include "activitypages/task_list_page.h"

#include "activitypages/task_edit_page.h"
#include "library/crm_lookups.h"
#include "library/task_access.h"
#include "platform/data/query.h"
#include "platform/text/utf8.h"
#include "platform/web/actions.h"
#include "platform/web/date_time.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/String.h>

#include <cstdio>
#include <map>

namespace {
namespace sql {
// Open tasks by action date, those the task access rule shows. The own-tasks list adds the user
// condition between the parts.
constexpr const char* openTasks =
    "SELECT A.NOTEID, A.NOTETYPE, A.CONTACTTYPE, A.STARTTIME, A.ENDTIME, A.USERID, A.ACCOUNT, A.CONTACTCODE, "
    "A.STOREID, A.TASKREFNO, A.ENTRYDATE, A.ACTIONDATE, A.SUBTASK, A.ENTRYBY, A.SUBJECT, A.NOTES, A.OPENCLOSED, "
    "A.PRIVATE, A.CMPHEADER, B.DETAILS, C.FULLNAME AS USERENTER, D.FULLNAME AS USERACTION, "
    "E.REFERENCE AS SALESOPPNO, F.TITLE AS STORETITLE FROM TASKS A "
    "LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK "
    "LEFT OUTER JOIN BRANCH F ON F.ID = A.STOREID "
    "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.ENTRYBY "
    "LEFT OUTER JOIN USERDETAILS D ON D.USERID = A.USERID "
    "LEFT OUTER JOIN OPPHEADER E ON E.ID = A.OPPID "
    "WHERE A.OPENCLOSED = 1 AND ";
constexpr const char* ownOnly = " AND A.USERID = :ME";
constexpr const char* order = " ORDER BY A.ACTIONDATE";
}  // namespace sql

std::string monthText(const data::Field& f) {
    if (f.isNull()) return "No date";
    const data::Date d = f.asDate();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d/%02d", d.year, d.month);
    return buf;
}

std::string shortDate(const data::Field& f) {
    if (f.isNull()) return {};
    const data::Date d = f.asDate();
    return web::formatDate(std::chrono::year_month_day{std::chrono::year{d.year},
                                                       std::chrono::month{static_cast<unsigned>(d.month)},
                                                       std::chrono::day{static_cast<unsigned>(d.day)}});
}

std::string shortTime(const data::Field& f) {
    if (f.isNull()) return {};
    const data::Time t = f.asTime();
    return web::formatTime(t.hour * 60 + t.minute);
}

// Names looked up once per render.
class NameCache {
public:
    const std::string& account(const std::string& code, int type) {
        auto [it, fresh] = accounts_.try_emplace({type, code});
        if (fresh) it->second = GetAccountName(code, type);
        return it->second;
    }
    const std::string& campaign(const std::string& id) {
        auto [it, fresh] = campaigns_.try_emplace(id);
        if (fresh && !id.empty()) it->second = GetCampaignTitle(id);
        return it->second;
    }

private:
    std::map<std::pair<int, std::string>, std::string> accounts_;
    std::map<std::string, std::string> campaigns_;
};

}  // namespace

Tcrmtasks::Tcrmtasks(web::PageContext& ctx) : ClassicPage(ctx, "crmtasks.html") {
    setTitle("CRM Tasks");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    cbtasktype.add("Your Open Tasks");
    cbtasktype.add("All Open Tasks");
    cbtasktype.setNoSelectionText("-- No Selection --");
    cbtasktype.onChange([this] { cbtasktypeChange(); });
    UserSession().CallForm = {};
}

void Tcrmtasks::cbtasktypeChange() {
    UserSession().TaskType = cbtasktype.selectedIndex();
    pendingActions().reload();
}

web::Html Tcrmtasks::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "TASKLIST") return RenderTaskList();
    return {};
}

web::Html Tcrmtasks::RenderTaskList() {
    auto& s = UserSession();
    OpenCRMConnection();
    const TaskAccess access = TaskAccess::ForSession();
    const bool own = s.TaskType != 1;
    data::Query q{s.qorcrm, sql::openTasks + access.sql("A") + (own ? sql::ownOnly : "") + sql::order};
    access.bind(q);
    if (own) q.param("ME", s.CRMUser);
    q.open();

    web::ListView list{tasklist, "Filter Tasks...", "Open Tasks "};
    list.note("Your open tasks are listed below in Year-Month order");
    NameCache names;
    std::string month;
    bool first = true;
    for (; !q.eof(); q.next()) {
        const std::string rowMonth = monthText(q["ACTIONDATE"]);
        if (first || rowMonth != month) list.divider(rowMonth);
        first = false;
        month = rowMonth;
        const std::string account = q["ACCOUNT"].asString();
        const std::string branch = q["STOREID"].asString();
        list.entry(q["NOTEID"].asString())
            .heading(Poco::trim(text::utf8::left(q["SUBJECT"].asString(), 30)) + "...")
            .line("Follow up: ", shortDate(q["ACTIONDATE"]))
            .line("Action by: ", q["USERACTION"].asString())
            .line("Account: ", account)
            .line("Name: ", names.account(account, q["CONTACTTYPE"].asInteger()))
            .line("Ref no: ", q["TASKREFNO"].asString())
            .line("Branch: ", branch + "-" + q["STORETITLE"].asString())
            .line("Campaign: ", names.campaign(q["CMPHEADER"].asString()))
            .line("Task: ", q["DETAILS"].asString())
            .aside({{"Start: ", shortTime(q["STARTTIME"])}, {"End  : ", shortTime(q["ENDTIME"])}});
    }
    return list.html();
}

void Tcrmtasks::tasklistColumns0Click(const std::string& key) {
    if (!TaskShown(key)) {
        notify("This task is not available to you.", web::MessageKind::Error);
        return;
    }
    UserSession().AssignNoteID(key);
    MoveToPage<Tcrmtaskmaint>();
}
