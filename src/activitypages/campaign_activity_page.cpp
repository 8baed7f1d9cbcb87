/*
 * Shows the CRM user's running campaign activities and, for the chosen one, its campaign header,
 * products, prospects and linked tasks. Choosing an activity through SelectActivity sets
 * FActivityID and FCmpID, which the renders and both grids read. renderCMPProspects rebuilds the
 * prospect grid and the prospects_ map at every render, while grid edits collect in edits_ until
 * Apply saves them row by row. The task and opportunity buttons hand the selected prospect's
 * account to the session, store this page's class in CallForm and move to the task or sales
 * opportunity page.
 */
#include "activitypages/campaign_activity_page.h"

#include "accountpages/info_page_parts.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/opportunity_from_products.h"
#include "activitypages/product_grid.h"
#include "activitypages/task_edit_page.h"
#include "library/campaign_activity.h"
#include "library/contact_card.h"
#include "library/task_access.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/key_lookup.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/text/utf8.h"
#include "platform/web/http/response.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <array>
#include <map>
#include <vector>

namespace {

namespace sql {
// An activity is running when started and not completed, owned by the user or by nobody; the CASEs
// turn the numeric delivery method, type and priority into text, and a code outside the listed
// ones yields null.
constexpr const char* runningActivities =
    "SELECT A.ID, A.CMPID, A.STAGEID, A.TASKID, \rA.SEQNO, A.SUBJECT, A.ACTSTART, A.NOTES, \r"
    "A.LOADPROSPECTS, A.DELDONE, A.DELTIMESTAMP, \rB.DETAILS, C.TITLE, C.STAGE,  \r CASE A.DELMETHOD \r"
    "  WHEN 1 THEN 'Face to Face' \r  WHEN 2 Then 'Phone Calls' \r  WHEN 3 Then 'Email' \r"
    "  WHEN 4 then 'Mail letter' \r END as strDElMethod, \r \r CASE A.ACTTYPE \r  WHEN 1 THEN 'Meeting' \r"
    "  WHEN 2 THEN 'Research' \r  WHEN 3 THEN 'Calls / Action' \rEND as strActType, \r CASE A.PRIORITY \r"
    "  WHEN 1 THEN 'low' \r  WHEN 2 then 'Normal' \r  WHEN 3 then 'High' \r end as StrPriority \r \r"
    "FROM CMPACTIVITY A \rLEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND B.SUBID = A.SUBTASK \r"
    "LEFT OUTER JOIN CMPSTAGE C ON C.ID = A.STAGEID \r"
    "WHERE (A.OWNER = :OWNER OR A.OWNER IS NULL ) AND A.ACTSTARTED = 1 AND A.ACTCOMPLETE = 0 \r"
    "ORDER BY A.ACTSTART ";
// The same condition for one touched activity: only a running activity of the user (or of nobody)
// can be chosen, whatever the browser sent.
constexpr const char* workableActivity =
    "SELECT CMPID FROM CMPACTIVITY WHERE ID = :ID AND (OWNER = :OWNER OR OWNER IS NULL ) AND ACTSTARTED = 1 "
    "AND ACTCOMPLETE = 0";
// The CASEs turn the reason, status and type codes into captions for RenderCMPHeader; an unlisted
// code gives null.
constexpr const char* campaignHeader =
    "SELECT TITLE, ACTUALSTART, ENDDATE, DETAILS, OFFER, \r \rCASE REASON \r WHEN 1 THEN 'Proposed' \r"
    " WHEN 2 THEN 'Pending' \r WHEN 3 THEN 'Opened' \r WHEN 4 THEN 'Canceled' \r WHEN 5 THEN 'Closed' \r"
    "END AS REASON, \r \rCASE STATUS \r WHEN 1 THEN 'Ready to Launch' \r WHEN 2 THEN 'Launched' \r"
    " WHEN 3 THEN 'Completed' \r WHEN 4 THEN 'Canceled' \r WHEN 5 THEN 'Closed' \rEND AS STATUS, \r \r"
    "CASE CMPTYPE \r WHEN 1 THEN 'Advertisment' \r WHEN 2 THEN 'Direct Marketing' \r WHEN 3 THEN 'Event' \r"
    " WHEN 4 THEN 'Co-Branding' \r WHEN 5 THEN 'Web / online Marketing ' \r WHEN 6 THEN 'Other ' \r"
    "END AS CMPTYPE \r \rFROM CMPHEADER WHERE ID = :ID";
constexpr const char* campaignProducts = "SELECT * FROM CMPPRODUCTS WHERE CMPID = :CMPID ORDER BY LINEID ";
// Ends in AND so renderCMPProspects can append the CRM access condition and then prospectsOrder;
// rows are limited to the campaign and to the user or to nobody.
constexpr const char* prospects =
    "SELECT A.ID, A.ACTTYPE, A.ACTSTATUS, A.OPPHEADER, A.TASKID,  \rCASE A.ACTTYPE \r  WHEN 1 THEN 'Customer' \r"
    "  When 2 then 'Prospect'  \rEND AS SOURCE,  \rA.ACTCODE, A.ACTNAME, \r CASE A.ACTSTATUS \r"
    "  WHEN 1 THEN 'Call Prospect' \r  WHEN 2 THEN 'Call Made / Follow up' \r"
    "  WHEN 3 THEN 'Sale made / Opportunity created' \r  WHEN 4 THEN 'Prospect not interested' \r"
    "  WHEN 5 then 'Do not call' \r END as STATUS, \r A.USERID, B.REFERENCE \r FROM CMPPROSPECTS A \r"
    " LEFT OUTER JOIN OPPHEADER B ON B.ID = A.OPPHEADER \r"
    " WHERE A.CMPID = :CMPID AND (A.USERID = :USERID OR A.USERID IS NULL )\r AND ";
constexpr const char* prospectsOrder = " order by A.acttype, A.actcode ";
// CMPID is bound to the activity ID in LoadTasks; the second branch adds one account's tasks under
// the campaign header once btnrefreshtaskClick has set that account. It ends in AND for the task
// access condition.
constexpr const char* tasks =
    "SELECT  A.NOTEID, A.USERID, A.ACCOUNT, A.CONTACTTYPE, A.ENTRYDATE, A.ACTIONDATE, \r"
    "A.MAINTASK, A.SUBTASK, A.SUBJECT, A.NOTES, A.OPENCLOSED, A.TASKREFNO, A.STOREID, \r"
    "B.DETAILS, C.FULLNAME AS FOLLOWUPBY, D.FULLNAME AS ENTRYBY \rFROM TASKS a \r"
    "LEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND B.SUBID = A.SUBTASK \r"
    "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID \rLEFT OUTER JOIN USERDETAILS D ON D.USERID = A.ENTRYBY \r \r"
    "WHERE (A.CMPID = :CMPID OR ( A.ACCOUNT = :ACCOUNT AND A.CONTACTTYPE = :ACTTYPE AND A.CMPHEADER = :CMPHEADER )) \r"
    "AND ";
constexpr const char* tasksOrder = " ORDER BY A.OPENCLOSED DESC,  A.ACTIONDATE DESC ";
// The users the Assigned column offers: ids 0 to 99 with a name.
constexpr const char* assignableUsers =
    "SELECT USERID, FULLNAME FROM USERDETAILS WHERE USERID BETWEEN 0 AND 99 ORDER BY USERID";
// USERID receives null when the row is set to Not assigned.
constexpr const char* saveProspect = "UPDATE CMPPROSPECTS SET ACTSTATUS = :ACTSTATUS, USERID = :USERID WHERE ID = :ID";
constexpr const char* linkTask = "UPDATE CMPPROSPECTS SET TASKID = :TASKID WHERE ID = :ID";
constexpr const char* activity = "SELECT TASKID, LOADPROSPECTS, DELMETHOD FROM CMPACTIVITY where ID = :ID";
}  // namespace sql

// ACTSTATUS 1 to 5.
constexpr std::array<const char*, 5> kStatusTexts = {"Call Prospect", "Call Made / Follow up",
                                                     "Sale made / Opportunity created", "Prospect not interested",
                                                     "Do not call"};
// Stands in the Assigned column for a null USERID; ApplyProspectChanges turns it back into null.
constexpr const char* kNotAssigned = "-1";
constexpr const char* kNoLongerYours = "This campaign activity is no longer open to you.";
constexpr const char* kSelectActivity = "Please select a campaign activity first.";

Poco::Logger& log() { return Poco::Logger::get("Tcrmcmpactivity"); }

std::string trimmed(const data::Field& f) { return Poco::trim(f.asString()); }

// A null date gives an empty cell.
std::string shortDate(const data::Field& f) { return f.isNull() ? std::string() : FormatShortDate(f.asDate()); }

// Date and time joined by a space; null gives an empty string.
std::string shortDateTime(const data::Field& f) {
    if (f.isNull()) return {};
    const data::Timestamp t = f.asTimestamp();
    return FormatShortDate(t.date) + " " + FormatShortTime(t.time);
}

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

// Maps a task's CONTACTTYPE code to text; any other code gives an empty cell.
std::string accountTypeText(int type) {
    switch (type) {
        case 1: return "Customer";
        case 2: return "Prospect";
        case 3: return "Supplier";
        case 99: return "Campaign Activity";
        default: return {};
    }
}

web::Html telLink(const std::string& number) { return web::raw(ContactLink("tel:", number)); }

// Values are the strings "1" to "5", so index 2 gives {"3", "Sale made / Opportunity created"};
// itemgridCellEdit accepts exactly these values.
std::vector<web::GridChoice> statusChoices() {
    std::vector<web::GridChoice> out;
    for (size_t i = 0; i < kStatusTexts.size(); ++i) out.push_back({std::to_string(i + 1), kStatusTexts[i]});
    return out;
}

}  // namespace

// Only status and Assigned are editable combos; the Assigned choices come from the database in
// IWAppFormCreate.
Tcrmcmpactivity::Tcrmcmpactivity(web::PageContext& ctx)
    : ClassicPage(ctx, "cmpactivity.html"),
      itemgrid(this, "itemgrid",
               {{.field = "source", .title = "Source"},
                {.field = "accountnr", .title = "Account"},
                {.field = "name", .title = "Name"},
                {.field = "status", .title = "Status", .kind = web::GridColumn::Kind::Combo, .filterable = true,
                 .editable = true, .choices = statusChoices()},
                {.field = "Assigned", .title = "Assigned", .kind = web::GridColumn::Kind::Combo, .editable = true},
                {.field = "contact", .title = "Contact"},
                {.field = "email", .title = "Email", .kind = web::GridColumn::Kind::Markup, .sortable = false},
                {.field = "telephone", .title = "Telephone", .kind = web::GridColumn::Kind::Markup, .sortable = false},
                {.field = "Cell", .title = "Cell", .kind = web::GridColumn::Kind::Markup, .sortable = false},
                {.field = "reference", .title = "Opp Reference"}}),
      taskgrid(this, "taskgrid",
               {{.field = "openclosed", .title = "Open"},
                {.field = "followup", .title = "Follow up by"},
                {.field = "entrydate", .title = "Entry Date"},
                {.field = "actiondate", .title = "Action Date"},
                {.field = "subject", .title = "Subject"},
                {.field = "notes", .title = "Notes"},
                {.field = "reference", .title = "Ref Nr"},
                {.field = "branch", .title = "Branch/Store"},
                {.field = "Account", .title = "Account"},
                {.field = "rectype", .title = "Account type"}}) {
    setTitle("Campaign Activities");
    options().lockOnSubmit = true;
    // Without paging every prospect and task row is on the page, which activeRow and the edit
    // checks rely on.
    itemgrid.setPaging(web::DataGrid::Paging::None);
    taskgrid.setPaging(web::DataGrid::Paging::None);
    btnapplyprospect.setHint("Apply changes to prospect status/assignment");
    btnsalesopp.setHint("Create sales opportunity for selected line");
    // Edits are only recorded here; nothing reaches the database until Apply.
    itemgrid.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
        itemgridCellEdit(key, column, value);
    });
    // IWAppFormCreate reads the session's CRM data, so it runs only for a logged-in session.
    if (UserSession().Loggedin) IWAppFormCreate();
}

// assignedChoices_ starts with Not assigned, then adds each user with id 0 to 99 whose trimmed
// name is not empty; the same list fills the combo and validates Assigned edits.
void Tcrmcmpactivity::IWAppFormCreate() {
    assignedChoices_ = {{kNotAssigned, "Not assigned"}};
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::assignableUsers, s.TransDefault};
    for (q.open(); !q.eof(); q.next()) {
        const std::string name = trimmed(q["FULLNAME"]);
        if (!name.empty()) assignedChoices_.emplace_back(q["USERID"].asString(), name);
    }
    std::vector<web::GridChoice> choices;
    for (const auto& [value, text] : assignedChoices_) choices.push_back({value, text});
    itemgrid.setChoices("Assigned", std::move(choices));
    // The activity chosen before the user went to a task or an opportunity is chosen again, while
    // it still runs for the user.
    if (!s.CmpActivityID.empty()) SelectActivity(s.CmpActivityID, false);
}

void Tcrmcmpactivity::IWAppFormRender() { renderCMPProspects(); }

web::Html Tcrmcmpactivity::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "CMPACTIVITYLIST") return renderCMPActivity();
    if (upperName == "CMPPRODUCTS") return renderCMPProducts();
    return {};
}

// Each title link carries "ID|CMPID" as its click value; the other columns come straight from the
// activity row.
web::Html Tcrmcmpactivity::renderCMPActivity() {
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::runningActivities, s.TransDefault};
    q.param("OWNER", s.CRMUser).open();
    TagLines lines;
    for (; !q.eof(); q.next()) {
        std::string link = "<td><a href=\"\" onclick=\"";
        cmpActivity.appendClickAttr(link, q["ID"].asString() + "|" + q["CMPID"].asString());
        link += "\">" + web::escapeHtml(q["TITLE"].asString()) + "</a></td>";
        lines.line("<tr>")
            .line(link)
            .line(Cell(q["SEQNO"].asString()))
            .line(Cell(q["StrPriority"].asString()))
            .line(Cell(q["SUBJECT"].asString()))
            .line(Cell(q["strDElMethod"].asString()))
            .line(Cell(q["strActType"].asString()))
            .line(Cell(shortDate(q["ACTSTART"])))
            .line(Cell(q["NOTES"].asString()))
            .line(Cell(yesNo(q["LOADPROSPECTS"].asBoolean())))
            .line(Cell(q["DETAILS"].asString()))
            .line(Cell(yesNo(q["DELDONE"].asBoolean())))
            .line(Cell(shortDateTime(q["DELTIMESTAMP"])))
            .line("</tr>");
    }
    return lines.html();
}

// For "12|7" the id is "12"; a value without '|' is used whole. The campaign part is ignored,
// since SelectActivity reads CMPID from the database again.
void Tcrmcmpactivity::CMPActivityColumns0Click(const std::string& value) {
    // The value is one this page rendered; the activity must still be one the user may work on.
    SelectActivity(value.substr(0, value.find('|')), true);
}

// Checks the activity again against workableActivity. On no match the session's CmpActivityID is
// cleared so IWAppFormCreate will not restore it, the error shows only for a click, and
// FActivityID and FCmpID keep their values. On a match the account filter is reset so the tasks no
// longer follow an earlier prospect.
void Tcrmcmpactivity::SelectActivity(const std::string& id, bool touched) {
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::workableActivity, s.TransDefault};
    q.param("ID", id).param("OWNER", s.CRMUser).open();
    if (q.eof()) {
        s.CmpActivityID.clear();
        if (touched) notify(kNoLongerYours, web::MessageKind::Error);
        return;
    }
    FActivityID = id;
    FCmpID = q["CMPID"].asString();
    q.close();
    // Stored so IWAppFormCreate can select this activity again when the user comes back to the
    // page.
    s.CmpActivityID = id;
    FAccount.clear();
    FActType = 0;
    LoadTasks();
    RenderCMPHeader();
}

// Without a header row the list stays empty ("<ul></ul>"); each value is escaped, and the captions
// are constant.
void Tcrmcmpactivity::RenderCMPHeader() {
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::campaignHeader, s.TransDefault};
    q.param("ID", FCmpID).open();
    std::string html = "<ul>";
    if (!q.eof()) {
        const std::pair<const char*, std::string> items[] = {
            {"Title", q["TITLE"].asString()},          {"Reason", q["REASON"].asString()},
            {"Status", q["STATUS"].asString()},        {"Type", q["CMPTYPE"].asString()},
            {"Actual start", shortDate(q["ACTUALSTART"])}, {"End Date", shortDate(q["ENDDATE"])},
            {"Details", q["DETAILS"].asString()},      {"Offer", q["OFFER"].asString()}};
        for (const auto& [caption, text] : items)
            html += std::string("<li><b>") + caption + "</b>: " + web::escapeHtml(text) + "</li>";
    }
    txtcmpheader.setHtml(web::raw(html + "</ul>"));
}

// Renders nothing until an activity is chosen; the last column is ExtendedPrice of QTY01 and
// UNITPRICE01 with two decimals.
web::Html Tcrmcmpactivity::renderCMPProducts() {
    if (FCmpID.empty()) return {};
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::campaignProducts, s.TransDefault};
    q.param("CMPID", FCmpID).open();
    TagLines lines;
    for (; !q.eof(); q.next()) {
        const double qty = q["QTY01"].asDouble(), price = q["UNITPRICE01"].asDouble();
        lines.line("<tr>")
            .line(Cell(q["LINEID"].asString()))
            .line(Cell(q["PRODUCT"].asString()))
            .line(Cell(q["STOREID"].asString()))
            .line(Cell(q["PRODUCTTITLE"].asString()))
            .line(RightCell(q["QTY01"].asString()))
            .line(RightCell(q["UNITPRICE01"].asString()))
            .line(RightCell(FormatFixed(ExtendedPrice(qty, price).toDouble(), 2)))
            .line("</tr>");
    }
    return lines.html();
}

// Clearing grid, prospects_ and edits_ first keeps the map and the grid to the rows of this
// render; with no campaign chosen all three stay empty.
void Tcrmcmpactivity::renderCMPProspects() {
    itemgrid.clearRows();
    prospects_.clear();
    edits_.clear();
    if (FCmpID.empty()) return;
    auto& s = UserSession();
    OpenCRMConnection();
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    data::Query q{s.qorcrm, sql::prospects + access.sql("A.ACTTYPE", "A.ACTCODE") + sql::prospectsOrder,
                  s.TransDefault};
    // The access parameters are bound before CMPID and USERID, on the statement that includes the
    // access SQL.
    access.bind(q);
    q.param("CMPID", FCmpID).param("USERID", s.CRMUser).open();
    // The rows first, then the main contacts of all their accounts in one look-up per account type.
    struct Listed {
        std::string key, name;
        int type;
        ProspectRow row;
    };
    std::vector<Listed> listed;
    std::map<int, std::vector<std::string>> accounts;
    for (; !q.eof(); q.next()) {
        Listed l{.key = q["ID"].asString(),
                 .name = q["ACTNAME"].asString(),
                 .type = q["ACTTYPE"].asInteger(),
                 .row = ProspectRow{.source = q["SOURCE"].asString(),
                                    .account = q["ACTCODE"].asString(),
                                    .status = q["ACTSTATUS"].asString(),
                                    .assigned = q["USERID"].isNull() ? kNotAssigned : q["USERID"].asString(),
                                    .oppId = q["OPPHEADER"].asString(),
                                    .reference = q["REFERENCE"].asString(),
                                    .taskId = q["TASKID"].asString()}};
        // Codes are grouped by account type so contacts are fetched once per type: rows of types
        // 1, 2, 1 give two calls.
        accounts[l.type].push_back(l.row.account);
        listed.push_back(std::move(l));
    }
    q.close();
    std::map<int, std::map<std::string, std::vector<std::string>>> contacts;
    for (const auto& [type, codes] : accounts)
        contacts[type] = GetMainContactFields(codes, type, {"Email", "Telephone", type == 1 ? "Cell" : "Cellphone", "Contact"});

    for (Listed& l : listed) {
        const auto& ofType = contacts[l.type];
        // Matched on the right-trimmed account code; an account without a main contact gives empty
        // contact cells.
        const auto found = ofType.find(RightTrimmed(l.row.account));
        const auto contact = [&](size_t i) {
            return found == ofType.end() ? std::string() : Poco::trim(found->second.at(i));
        };
        const std::string email = contact(0), phone = contact(1), cell = contact(2), person = contact(3);
        itemgrid.addRow(l.key)
            .cell("source", l.row.source)
            .cell("accountnr", l.row.account)
            .cell("name", text::utf8::left(l.name, 40))
            .cell("status", l.row.status)
            .cell("Assigned", l.row.assigned)
            .cell("contact", person)
            .markup("email", web::raw(ContactLink("mailto:", email)))
            .markup("telephone", telLink(phone))
            .markup("Cell", telLink(cell))
            .cell("reference", l.row.reference);
        // prospects_ is keyed by the CMPPROSPECTS ID and is what the edit check and the buttons
        // look rows up in.
        prospects_.emplace(l.key, std::move(l.row));
    }
}

// The access condition is appended with alias A and bound before the filter parameters.
void Tcrmcmpactivity::LoadTasks() {
    taskgrid.clearRows();
    auto& s = UserSession();
    OpenCRMConnection();
    const TaskAccess access = TaskAccess::ForSession();
    data::Query q{s.qorcrm, sql::tasks + access.sql("A") + sql::tasksOrder, s.TransDefault};
    access.bind(q);
    q.param("CMPID", FActivityID)
        .param("ACCOUNT", FAccount)
        .param("ACTTYPE", FActType)
        .param("CMPHEADER", FCmpID)
        .open();
    for (; !q.eof(); q.next())
        taskgrid.addRow(q["NOTEID"].asString())
            .cell("openclosed", yesNo(q["OPENCLOSED"].asBoolean()))
            .cell("followup", q["FOLLOWUPBY"].asString())
            .cell("entrydate", shortDate(q["ENTRYDATE"]))
            .cell("actiondate", shortDate(q["ACTIONDATE"]))
            .cell("subject", q["SUBJECT"].asString())
            .cell("notes", q["NOTES"].asString())
            .cell("reference", q["TASKREFNO"].asString())
            .cell("branch", q["STOREID"].asString())
            .cell("Account", q["ACCOUNT"].asString())
            .cell("rectype", accountTypeText(q["CONTACTTYPE"].asInteger()));
}

// Refuses rows not rendered this time, columns other than status and Assigned, and values outside
// their choices. A later edit of the same cell replaces the earlier one in edits_.
void Tcrmcmpactivity::itemgridCellEdit(const std::string& key, const std::string& column, const std::string& value) {
    if (!prospects_.count(key)) throw web::UserError("This prospect row is not on the page any more.");
    bool known = false;
    if (column == "status") {
        for (size_t i = 0; i < kStatusTexts.size(); ++i) known = known || value == std::to_string(i + 1);
    } else if (column == "Assigned") {
        for (const auto& [id, name] : assignedChoices_) known = known || value == id;
    }
    if (!known) throw web::UserError("This value cannot be chosen here.");
    edits_[key][column] = value;
}

// Writes each edited row on its own: a column not edited keeps its loaded value, so editing only
// status to "4" saves 4 with the old assignment. The update must hit exactly one row. A failing
// row is rolled back, logged and counted; edits_ then keeps only rows whose database could not be
// reached, so saved rows and rows failing otherwise lose their edits. Returns the number of
// failures.
int Tcrmcmpactivity::ApplyProspectChanges() {
    auto& s = UserSession();
    int failed = 0;
    std::map<std::string, std::map<std::string, std::string>> unsent;
    if (s.TransWriteSep.active()) s.TransWriteSep.rollback();   // each row is committed on its own
    for (const auto& [key, columns] : edits_) {
        const auto row = prospects_.find(key);
        if (row == prospects_.end()) continue;
        const auto edited = [&columns](const char* column, const std::string& otherwise) {
            const auto it = columns.find(column);
            return it == columns.end() ? otherwise : it->second;
        };
        const std::string status = edited("status", row->second.status);
        const std::string assigned = edited("Assigned", row->second.assigned);
        try {
            OpenCRMConnection();
            data::Query q{s.qorcrm, sql::saveProspect, s.TransWriteSep};
            q.param("ACTSTATUS", std::stoi(status))
                .param("USERID", assigned == kNotAssigned ? data::Value() : data::Value(std::stoi(assigned)))
                .param("ID", key);
            if (q.execute() != 1) throw std::runtime_error("the row is gone");
        } catch (const std::exception& e) {
            if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
            log().warning("Campaign prospect %s not saved: %s", key, std::string(e.what()));
            ++failed;
            // A row the database could not be reached for keeps its edits: the next Save sends them.
            if (web::Response::unreachable(e)) unsent[key] = columns;
        }
    }
    edits_ = std::move(unsent);
    return failed;
}

// If rows are left and their number equals the count before, no row was saved, e.g. three edits
// all unreachable. With no edits nothing is shown.
void Tcrmcmpactivity::btnapplyprospectClick() {
    const size_t edited = edits_.size();
    const int failed = ApplyProspectChanges();
    if (!edits_.empty() && edits_.size() == edited) notify(kNothingSavedText, web::MessageKind::Error);
    else if (failed == 1) notify("1 prospect row could not be saved.", web::MessageKind::Error);
    else if (failed > 1) notify(std::to_string(failed) + " prospect rows could not be saved.", web::MessageKind::Error);
    // The render that follows fills the grid again from the database.
}

// Checks in order: an activity is chosen, it was not completed elsewhere, it still runs for the
// user, its linked task is closed, prospects exist when required, and delivery is done for email
// or letter. Then it completes the activity and reloads pending actions.
void Tcrmcmpactivity::btncompleteactivityAsyncClick() {
    if (FActivityID.empty()) {
        alert(kSelectActivity);
        return;
    }
    if (GetActivityComplete(FActivityID)) {
        alert(kActivityCompletedElsewhere);
        return;
    }
    auto& s = UserSession();
    OpenCRMConnection();
    if (!FActivityID.empty()) {
        data::Query workable{s.qorcrm, sql::workableActivity, s.TransDefault};
        workable.param("ID", FActivityID).param("OWNER", s.CRMUser).open();
        if (workable.eof()) {
            alert(kNoLongerYours);
            return;
        }
    }
    data::Query q{s.qorcrm, sql::activity, s.TransDefault};
    q.param("ID", FActivityID).open();
    // If the activity row has gone since the check above, nothing happens.
    if (q.eof()) return;
    const std::string taskId = trimmed(q["TASKID"]);
    const bool needsProspects = q["LOADPROSPECTS"].asBoolean();
    const int method = q["DELMETHOD"].asInteger();
    q.close();
    if (!taskId.empty() && GetTaskOpen(taskId)) {
        alert("A Task linked to this campaign activity exists and is currently open. Please close the Task, which will "
              "start the next campaign activity");
        return;
    }
    if (needsProspects && GetCampaignProspectCount(FCmpID) == 0) {
        alert("This activity requires that prospects should exist and none exist. Please load the required prospects");
        return;
    }
    // Methods 3 and 4 are Email and Mail letter in runningActivities' CASE; only those must be
    // delivered first.
    if (!GetActivityDelivered(FActivityID) && (method == 3 || method == 4)) {
        alert("Delivery method is set to email or letter and does not appear to have been completed.");
        return;
    }
    std::string error;
    if (CompleteCampaignActivity(FActivityID, error))
        alert("Activity has been completed and the next activity started (if applicable)");
    else
        alert("Failed to complete activity and start the next activity \r\r" + error);
    pendingActions().reload();
}

// Looks up the grid's selected key in prospects_; with no match the message depends on whether an
// activity is chosen at all.
const Tcrmcmpactivity::ProspectRow* Tcrmcmpactivity::activeRow() {
    const auto it = prospects_.find(itemgrid.selectedKey());
    if (it != prospects_.end()) return &it->second;
    notify(FActivityID.empty() ? kSelectActivity : "Please select a prospect first.");
    return nullptr;
}

// A trimmed source of Customer goes to CustomerNo with ContactType 1, any other source to Prospect
// with ContactType 2; ContactCode is cleared.
void Tcrmcmpactivity::HandOverAccount(const ProspectRow& row) {
    auto& s = UserSession();
    if (Poco::trim(row.source) == "Customer") {
        s.ContactType = 1;
        s.CustomerNo = row.account;
    } else {
        s.ContactType = 2;
        s.Prospect = row.account;
    }
    s.ContactCode.clear();
    s.CMPHeader = FCmpID;
}

void Tcrmcmpactivity::btnCreateTaskAsyncClick() {
    const ProspectRow* row = activeRow();
    if (!row) return;
    // A linked task that is still open blocks a second one.
    if (!Poco::trim(row->taskId).empty() && GetTaskOpen(row->taskId)) {
        alert("An open task already exists for this prospect. Please complete the current task before starting a new one");
        return;
    }
    auto& s = UserSession();
    const std::string rowId = itemgrid.selectedKey();
    HandOverAccount(*row);
    // CMPID receives the prospect row's ID, not the campaign's.
    s.CMPID = rowId;
    // Before the key: the new task takes the campaign only when this page is the one to return to.
    s.CallForm = pageClass();
    // The new task's id is made here so the prospect row can be linked to it before the task page
    // opens.
    s.AssignNoteID(NewGuidString());
    try {
        OpenCRMConnection();
        // An open write transaction is rolled back so the link is written in a transaction of its
        // own.
        if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
        data::TransactionScope link{s.TransWriteSep};
        data::Query q{s.qorcrm, sql::linkTask, s.TransWriteSep};
        q.param("TASKID", s.NoteID).param("ID", rowId).execute();
        link.commit();
    } catch (const std::exception& e) {
        log().warning("The campaign prospect %s was not linked to its new task: %s", rowId, std::string(e.what()));
    }
    MoveToPage<Tcrmtaskmaint>();
}

// Opens the prospect's linked task; without one the user is sent to Create Task.
void Tcrmcmpactivity::btnupdatetaskAsyncClick() {
    const ProspectRow* row = activeRow();
    if (!row) return;
    if (Poco::trim(row->taskId).empty()) {
        notify("This prospect has no task yet: use Create Task.");
        return;
    }
    auto& s = UserSession();
    HandOverAccount(*row);
    s.CallForm = pageClass();
    s.AssignNoteID(row->taskId);
    MoveToPage<Tcrmtaskmaint>();
}

// The joined opportunity reference decides whether one exists; when nothing is created the page
// stays.
void Tcrmcmpactivity::btnsalesoppClick() {
    const ProspectRow* row = activeRow();
    if (!row) return;
    if (!Poco::trim(row->reference).empty()) {
        notify("This prospect already has a sales opportunity: use Edit Sales Opportunity.");
        return;
    }
    // A failure stores nothing and reaches the user (a UserError with its own text).
    const CreatedOpportunity created = CreateOpportunityFromCampaignProducts(itemgrid.selectedKey(), FCmpID);
    if (!created.created()) return;
    auto& s = UserSession();
    s.CallForm = pageClass();
    s.AssignSalesID(created.key);
    MoveToPage<Tcrmsalesoppent>();
}

// Opens the opportunity stored in the row's OPPHEADER.
void Tcrmcmpactivity::btneditoppClick() {
    const ProspectRow* row = activeRow();
    if (!row) return;
    if (Poco::trim(row->oppId).empty()) {
        notify("This prospect has no sales opportunity yet: use Create Sales Opportunity.");
        return;
    }
    auto& s = UserSession();
    s.CallForm = pageClass();
    s.AssignSalesID(row->oppId);
    MoveToPage<Tcrmsalesoppent>();
}

// Sets the account filter from the selected prospect, so LoadTasks also lists that account's tasks
// under the campaign header.
void Tcrmcmpactivity::btnrefreshtaskClick() {
    const ProspectRow* row = activeRow();
    if (!row) return;
    FActType = row->source == "Customer" ? 1 : 2;
    FAccount = row->account;
    LoadTasks();
}
