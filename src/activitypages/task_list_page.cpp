#include "activitypages/task_list_page.h"

#include "activitypages/task_edit_page.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/account_names.h"
#include "library/list_window.h"
#include "library/task_access.h"
#include "platform/data/query.h"
#include "platform/text/utf8.h"
#include "platform/web/pages/actions.h"
#include "platform/web/controls/date_time.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {
namespace sql {
// Open tasks by action date, those the task access rule shows. The own-tasks list adds the user
// condition between the parts. The notes are not shown, and not read: each text blob costs
// round trips to the server.
constexpr const char* openTaskColumns =
    "SELECT A.NOTEID, A.NOTETYPE, A.CONTACTTYPE, A.STARTTIME, A.ENDTIME, A.USERID, A.ACCOUNT, A.CONTACTCODE, "
    "A.STOREID, A.TASKREFNO, A.ENTRYDATE, A.ACTIONDATE, A.SUBTASK, A.ENTRYBY, A.SUBJECT, A.OPENCLOSED, "
    "A.PRIVATE, A.CMPHEADER, B.DETAILS, C.FULLNAME AS USERENTER, D.FULLNAME AS USERACTION, "
    "E.REFERENCE AS SALESOPPNO, F.TITLE AS STORETITLE";
constexpr const char* openTasks =
    " FROM TASKS A "
    "LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK "
    "LEFT OUTER JOIN BRANCH F ON F.ID = A.STOREID "
    "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.ENTRYBY "
    "LEFT OUTER JOIN USERDETAILS D ON D.USERID = A.USERID "
    "LEFT OUTER JOIN OPPHEADER E ON E.ID = A.OPPID "
    "WHERE A.OPENCLOSED = 1 AND ";
constexpr const char* ownOnly = " AND A.USERID = :ME";
constexpr const char* order = " ORDER BY A.ACTIONDATE, A.NOTEID";
}  // namespace sql

std::string monthText(const data::Field& f) {
    if (f.isNull()) return "No date";
    const data::Date d = f.asDate();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d/%02d", d.year, d.month);
    return buf;
}

std::string shortDate(const data::Field& f) { return FormatShortDate(f.value()); }

std::string shortTime(const data::Field& f) {
    if (f.isNull()) return {};
    const data::Time t = f.asTime();
    return web::formatTime(t.hour * 60 + t.minute);
}

// The names a page of tasks shows, looked up for all its rows at once: accounts by type and
// campaign titles.
class PageNames {
public:
    void want(const std::string& account, int type, const std::string& campaign) {
        names_.want(type, account);
        if (!campaign.empty()) names_.want(kAccountCampaign, campaign);
    }
    void lookUp() { names_.fetch(); }
    // GetAccountName's answer: "not known" for a type without names, "" for a missing account.
    std::string account(const std::string& code, int type) const {
        if (type != kAccountCustomer && type != kAccountSupplier && type != kAccountProspect && type != kAccountCampaign)
            return "not known";
        return names_.name(type, code);
    }
    std::string campaign(const std::string& id) const {
        return id.empty() ? std::string() : names_.name(kAccountCampaign, id);
    }

private:
    AccountNames names_;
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

web::Html Tcrmtasks::RenderTaskList() { return taskpages.render("Filter Tasks...", "Open Tasks "); }

std::size_t Tcrmtasks::TaskListWindow(std::size_t offset, std::size_t limit, web::ListView& list) {
    auto& s = UserSession();
    CrmReads reads;   // the rule, the count, the rows and the names in one transaction
    const TaskAccess access = TaskAccess::ForSession();
    const bool own = s.TaskType != 1;
    // A later window reads the task before it too: its month decides whether the window starts
    // under a new divider.
    const std::size_t before = offset > 0 ? 1 : 0;
    const ListStatement st{sql::openTaskColumns, sql::openTasks + access.sql("A") + (own ? sql::ownOnly : ""),
                           sql::order, ListStatement::Window::Rows};
    data::Query count{s.qorcrm, "", s.TransDefault}, q{s.qorcrm, "", s.TransDefault};
    const std::size_t total = OpenListWindow(st, count, q, offset - before, limit + before, [&](data::Query& each) {
        access.bind(each);
        if (own) each.param("ME", s.CRMUser);
    });

    // The rows first, then every name they show in one look-up per kind, then the list.
    struct Row {
        std::string id, month, subject, actionDate, userAction, account, refNo, branch, campaign, details, start, end;
        int type;
    };
    std::vector<Row> rows;
    PageNames names;
    std::optional<std::string> month;   // of the task before the window
    for (; !q.eof(); q.next()) {
        if (before && !month && rows.empty()) {
            month = monthText(q["ACTIONDATE"]);
            continue;
        }
        Row r{.id = q["NOTEID"].asString(),
              .month = monthText(q["ACTIONDATE"]),
              .subject = q["SUBJECT"].asString(),
              .actionDate = shortDate(q["ACTIONDATE"]),
              .userAction = q["USERACTION"].asString(),
              .account = q["ACCOUNT"].asString(),
              .refNo = q["TASKREFNO"].asString(),
              .branch = q["STOREID"].asString() + "-" + q["STORETITLE"].asString(),
              .campaign = q["CMPHEADER"].asString(),
              .details = q["DETAILS"].asString(),
              .start = shortTime(q["STARTTIME"]),
              .end = shortTime(q["ENDTIME"]),
              .type = q["CONTACTTYPE"].asInteger()};
        names.want(r.account, r.type, r.campaign);
        rows.push_back(std::move(r));
    }
    q.close();
    names.lookUp();

    if (offset == 0) list.note("Your open tasks are listed below in Year-Month order");
    for (const Row& r : rows) {
        if (!month || r.month != *month) list.divider(r.month);
        month = r.month;
        list.entry(r.id)
            .heading(Poco::trim(text::utf8::left(r.subject, 30)) + "...")
            .line("Follow up: ", r.actionDate)
            .line("Action by: ", r.userAction)
            .line("Account: ", r.account)
            .line("Name: ", names.account(r.account, r.type))
            .line("Ref no: ", r.refNo)
            .line("Branch: ", r.branch)
            .line("Campaign: ", names.campaign(r.campaign))
            .line("Task: ", r.details)
            .aside({{"Start: ", r.start}, {"End  : ", r.end}});
    }
    return total;
}

void Tcrmtasks::tasklistColumns0Click(const std::string& key) {
    if (!TaskShown(key)) {
        notify("This task is not available to you.", web::MessageKind::Error);
        return;
    }
    UserSession().AssignNoteID(key);
    MoveToPage<Tcrmtaskmaint>();
}
