/*
 * Shows and saves the session's current opportunity: its header, its notes, its lines with their
 * total, and its open tasks. The constructor wraps the session datasets in DataSourceFields and
 * binds each edit to a header or notes column. IWAppFormCreate then sets up the combos, the
 * look-up lists, the number inputs, the status list and the notes. Template tags expand through
 * tolvtemplatesUnknownTag. OPPLINETOTAL shows the sum that getSalesOppList last built, so
 * OPPLINESLIST must expand first. SaveOpportunity writes the status and dates, then posts the
 * header, the notes and any pending line, and then sends the Slack notice. The buttons prepare
 * session fields and move to the task, line, document or return pages.
 */
#include "activitypages/crm_sales_opp_ent.h"

#include "activitypages/sales_opp_print.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp.h"
#include "library/display_formats.h"
#include "library/opportunity_access.h"
#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "library/rounding.h"
#include "library/slack_notices.h"
#include "library/task_access.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/web/pages/application.h"
#include "platform/web/markup/escape.h"
#include "platform/web/pages/session.h"
#include "records/opportunity_amounts.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <array>

namespace {
namespace sql {
// The tasks shown are open ones (OPENCLOSED = 1) of one opportunity. The text ends in "AND ", so
// RenderOppTasks must append the access rule's condition and then the ordering. The outer joins
// keep a task even when its code, branch, users or header row is missing.
constexpr const char* oppTasks =
    "SELECT A.NOTEID, A.NOTETYPE, A.CONTACTTYPE, A.STARTTIME, A.ENDTIME, \r"
    "A.USERID, A.ACCOUNT, A.CONTACTCODE,  A.STOREID, A.TASKREFNO, \r"
    "A.ENTRYDATE, A.ACTIONDATE, A.SUBTASK, A.ENTRYBY, A.CMPHEADER, \r"
    "A.SUBJECT, A.NOTES, B.DETAILS, A.OPENCLOSED, A.PRIVATE, \r"
    "C.FULLNAME AS USERENTER, D.FULLNAME AS USERACTION, \r"
    "E.REFERENCE AS SALESOPPNO, F.TITLE AS STORETITLE \r"
    "FROM TASKS A \r"
    "LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK \r"
    "LEFT OUTER JOIN BRANCH F ON F.ID = A.STOREID \r"
    "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.ENTRYBY \r"
    "LEFT OUTER JOIN USERDETAILS D ON D.USERID = A.USERID \r"
    "LEFT OUTER JOIN OPPHEADER E ON E.ID = A.OPPID \r"
    "WHERE A.OPPID = :OPPID AND A.OPENCLOSED = 1 AND ";
// Sorting by ACTIONDATE keeps each month's tasks together, which the month dividers in
// RenderOppTasks rely on.
constexpr const char* oppTasksOrder = " ORDER BY ACTIONDATE ";
}  // namespace sql

// Item i is added with the value i + 1, so "In Progress" is 1 and "Duplicate" is 6; the STATUS
// column stores that number.
constexpr std::array<const char*, 6> kStatusItems{"In Progress", "Won", "Unsuccessful", "Abandoned", "Suspended",
                                                  "Duplicate"};
constexpr const char* kNoSelection = "-- No Selection --";


// "yyyy/mm" of a date field.
std::string monthOf(data::Field f) {
    // A null date gives an empty month; otherwise the year is padded to four digits and the month
    // to two.
    if (f.isNull()) return {};
    const data::Date d = f.asDate();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d/%02d", d.year, d.month);
    return buf;
}

// The server's short date, blank for an empty date.
std::string shortDate(data::Field f) { return FormatShortDate(f.value()); }

// A null time shows as blank rather than as a formatted zero time.
std::string timeText(data::Field f) { return f.isNull() ? std::string() : data::format::time(f.asTime()); }

Poco::Logger& log() { return Poco::Logger::get("Tcrmsalesoppent"); }

}  // namespace

OpportunityAccount CurrentOpportunityAccount() {
    auto& h = UserSession().tblOppHeader;
    // There is no account when the header is closed, or when it is empty and no new row is being
    // edited. An opportunity that is being inserted still counts.
    if (!h.active() || (h.isEmpty() && !h.editing())) return {};
    OpportunityAccount account{h["ACCOUNT"].isNull() ? std::string() : h["ACCOUNT"].asString(),
                               h["OPTYPE"].isNull() ? 0 : h["OPTYPE"].asInteger()};
    // A null ACCOUNT becomes "" and a null OPTYPE becomes 0. A blank code, or one the access rule
    // hides, yields an empty result.
    if (Poco::trim(account.code).empty() || !OpportunityAccess().shows(account.type, account.code)) return {};
    return account;
}

std::string CurrentOpportunityAccountName() {
    const OpportunityAccount account = CurrentOpportunityAccount();
    // An empty code skips the name lookup and returns "".
    return account.code.empty() ? std::string() : GetAccountName(account.code, account.type);
}

// Each DataSourceFields wraps one session dataset. The edits and memos name their column; the
// look-up combos name their list source, then the key column, then the shown column.
Tcrmsalesoppent::Tcrmsalesoppent(web::PageContext& ctx)
    : ClassicPage(ctx, "crmsalesoppent.html"),
      header_(UserSession().dsOppHeader),
      notes_(UserSession().dsOppNotes),
      users_(UserSession().dsUsers),
      salesCodes_(UserSession().dssalescode),
      categories_(UserSession().dsOppCategory),
      taskMain_(UserSession().dsTaskMain),
      taskSub_(UserSession().dsTaskSub),
      forms_(UserSession().dsOppForm),
      fees_(UserSession().dsoppfee),
      feeDue_(UserSession().dsoppfeedue),
      budgets_(UserSession().dsOppBudget),
      sources_(UserSession().dsOppSource),
      campaigns_(UserSession().dscmpHeader),
      edtTitle(this, "edtTitle", header_, "TITLE"),
      edtReference(this, "edtReference", header_, "REFERENCE"),
      edttheirref(this, "edttheirref", header_, "THEIRREF"),
      edtwinpercent(this, "edtwinpercent", header_, "WINPERCENT"),
      edtsales(this, "edtsales", header_, "SALES"),
      edtcosts(this, "edtcosts", header_, "COSTS"),
      edtbriefdetails(this, "edtbriefdetails", header_, "BRIEFDETAILS"),
      edtexternalref(this, "edtexternalref", header_, "EXTERNALREF"),
      edtlastinvoice(this, "edtlastinvoice", header_, "LASTINVOICE"),
      edtsaleswon(this, "edtsaleswon", header_, "SALESWON"),
      edtcostwon(this, "edtcostwon", header_, "COSTWON"),
      edtcurrwon(this, "edtcurrwon", header_, "CURRWON"),
      edtcurrcostwon(this, "edtcurrcostwon", header_, "CURRCOSTWON"),
      edtCustBudget(this, "edtCustBudget", header_, "CUSTBUDGET"),
      edtuser(this, "edtuser", users_, "USERID", "FULLNAME"),
      edtsalescode(this, "edtsalescode", salesCodes_, "CODE", "DESCRIPTION"),
      edtoppcategory(this, "edtoppcategory", categories_, "ID", "DESCRIPTION"),
      taskmain(this, "taskmain", taskMain_, "SUBID", "DETAILS"),
      TASKSUB(this, "TASKSUB", taskSub_, "SUBID", "DETAILS"),
      edtoppform(this, "edtoppform", forms_, "ID", "QTITLE"),
      edtlicfee(this, "edtlicfee", fees_, "ID", "TITLE"),
      edtlicfeedue(this, "edtlicfeedue", feeDue_, "ID", "TITLE"),
      edtbudget(this, "edtbudget", budgets_, "ID", "TITLE"),
      edtleadsource(this, "edtleadsource", sources_, "ID", "TITLE"),
      edtcampaign(this, "edtcampaign", campaigns_, "ID", "TITLE"),
      edtjobdetails(this, "edtjobdetails", notes_, "JOBDETAILS"),
      edtreason(this, "edtreason", notes_, "REASON") {
    options().lockOnSubmit = false;
    // The setup runs inside the constructor, so it happens each time the page is built.
    IWAppFormCreate();
}

Tcrmsalesoppent::~Tcrmsalesoppent() = default;

void Tcrmsalesoppent::IWAppFormCreate() {
    auto& s = UserSession();
    if (!s.Loggedin) return;   // the guard sends the session to the login page at render

    // The look-up combos: bound to the header, each showing "-- No Selection --" for no choice.
    const std::pair<web::LookupCombo*, const char*> combos[] = {
        {&edtuser, "USERID"},         {&edtsalescode, "SALESCODE"}, {&edtoppcategory, "OPPCATEGORY"},
        {&taskmain, "MAINACTIVITY"},  {&TASKSUB, "SUBACTIVITY"},    {&edtoppform, "OPPFORM"},
        {&edtlicfee, "LICFEE"},       {&edtlicfeedue, "LICFEEDUE"}, {&edtbudget, "BUDGETID"},
        {&edtleadsource, "SOURCEID"}, {&edtcampaign, "CMPID"}};
    // Each combo stores its key in the named header column and offers the shared no-selection
    // text.
    for (auto [combo, field] : combos) {
        combo->bind(header_, field);
        combo->setNoSelectionText(kNoSelection);
    }
    taskmain.onChange([this] { taskmainChange(); });

    // Closing before opening rereads each look-up list, so the combos show current rows.
    for (data::Query* q : {&s.tblUsers, &s.qrySalesCode, &s.tblOppCategory, &s.tblTaskMain, &s.tblOppForm, &s.tblOppFee,
                           &s.tblOppFeeDue, &s.tblOppSource, &s.tblOppBudget, &s.tblcmpHeader}) {
        q->close();
        q->open();
    }
    // The sub activities stay closed here; taskmainChange, called further down, reopens them
    // filtered by the main activity.
    s.tblTaskSub.close();

    // Limits the last invoice text to 8 characters.
    edtlastinvoice.setMaxLength(8);
    // Amounts: no negatives, cents (the inputs step by 0.01); a text that is no such number, or
    // one the column cannot keep as typed, is refused beside its field.
    for (web::Edit* e : {&edtsales, &edtcosts, &edtsaleswon, &edtcostwon, &edtcurrwon, &edtcurrcostwon, &edtCustBudget})
        e->setNumberInput({.min = 0, .max = {}, .decimals = 2});
    // The win percent is drawn as a slider, and its number input refuses values outside 0 to 100.
    edtwinpercent.setAttribute("type", "range");
    edtwinpercent.setAttribute("min", "0");
    edtwinpercent.setAttribute("max", "100");
    edtwinpercent.setNumberInput({.min = 0, .max = 100});
    edtjobdetails.setRows(6);
    edtreason.setRows(4);

    const OpportunityAccount account = CurrentOpportunityAccount();
    // The contact card is built only for an account the access rule shows.
    if (!account.code.empty()) ContactInfo.setHtml(GetContactHTML(account.code, s.ContactCode, account.type));
    taskmainChange();

    for (size_t i = 0; i < kStatusItems.size(); ++i) edtstatus.add(kStatusItems[i], std::to_string(i + 1));
    edtstatus.setNoSelectionText(kNoSelection);
    // STATUS n selects index n - 1; for example, a stored 3 selects "Unsuccessful".
    if (s.tblOppHeader.active()) edtstatus.setSelectedIndex(s.tblOppHeader["STATUS"].asInteger() - 1);

    // The notes are opened only while a header is open, so the formatted text has a notes row to
    // read.
    if (s.tblOppHeader.active() && !s.tblOppNotes.active()) s.tblOppNotes.open();
    edtformatted.setReadOnly(true);
    if (s.tblOppNotes.active()) edtformatted.setRtf(s.tblOppNotes["RTFDETAIL"].asString());

    // The date pickers are not bound, so they are filled from the header's text here and written
    // back only by SaveOpportunity.
    edtclosed.setText(header_.fieldText("CLOSED"));
    edtnextaction.setText(header_.fieldText("NEXTACTION"));
    edtcomplete.setText(header_.fieldText("COMPLETE"));
    edtcreated.setText(header_.fieldText("CREATED"));
}

void Tcrmsalesoppent::IWAppFormRender() {
    // A look-up combo is disabled while its list is empty (the sub activities follow the main one).
    for (web::LookupCombo* combo : {&edtuser, &edtsalescode, &edtoppcategory, &taskmain, &edtoppform, &edtlicfee,
                                    &edtlicfeedue, &edtbudget, &edtleadsource, &edtcampaign}) {
        // Each render reloads the lists and disables a combo with no items. TASKSUB is left out
        // because taskmainChange sets its state.
        combo->reload();
        combo->setEnabled(!combo->items().empty());
    }
}

void Tcrmsalesoppent::taskmainChange() {
    auto& s = UserSession();
    s.tblTaskSub.close();
    data::Value mainActivity;
    // The filter comes from the header's stored MAINACTIVITY; without an open header it stays an
    // unset value.
    if (s.tblOppHeader.active()) mainActivity = s.tblOppHeader["MAINACTIVITY"].value();
    s.tblTaskSub.param("SUBID", mainActivity);
    s.tblTaskSub.open();
    // With no sub activities, the combo is disabled and says so instead of offering a choice.
    if (s.tblTaskSub.isEmpty()) {
        TASKSUB.setNoSelectionText("-- No sub activity types --");
        TASKSUB.setEnabled(false);
    } else {
        TASKSUB.setNoSelectionText("-- No Selection -- ");
        TASKSUB.setEnabled(true);
    }
    TASKSUB.reload();
}

web::Html Tcrmsalesoppent::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "ACCOUNTNAME") return web::Html(CurrentOpportunityAccountName());
    if (upperName == "OPPLINESLIST") return getSalesOppList();
    // This is the sum built by the last getSalesOppList call; before any call it is the default,
    // unset value.
    if (upperName == "OPPLINETOTAL") return web::Html(FormatFixed(FTotalValue.toDouble(), 2));
    if (upperName == "TASKLIST") return RenderOppTasks();
    return {};
}

web::Html Tcrmsalesoppent::getSalesOppList() {
    // Resetting first means a closed header renders no lines and a zero total.
    FTotalValue = {};
    auto& lines = UserSession().tblOppLine;
    if (!UserSession().tblOppHeader.active()) return {};
    // A line still in edit is posted first so the list includes it. If that fails, the line is
    // logged and cancelled, so the list still renders without it.
    if (lines.editing()) {
        try {
            UserSession().PostOppLine();
        } catch (const std::exception& e) {
            log().warning("A pending opportunity line could not be stored: %s", std::string(e.what()));
            lines.cancel();
        }
    }
    // Reopening rereads the lines, including one just posted.
    lines.close();
    lines.open();

    // Quantities use the decimal count that GetPastelDecimals(0) returns; values always use two
    // places.
    const int qtyDecimals = GetPastelDecimals(0);
    std::string out;
    for (lines.first(); !lines.eof(); lines.next()) {
        out += "<tr>";
        // LINETYPE 4, 6 and 7 get a type cell. Any other type gets none, so that row has one cell
        // fewer.
        switch (lines["LINETYPE"].asInteger()) {
        case 4: out += "<td>Item</td>"; break;
        case 6: out += "<td>GL</td>"; break;
        case 7: out += "<td>Remark</td>"; break;
        default: break;
        }
        const numbers::Decimal value = OppLineValue(lines);
        out += "<td>" + web::escapeHtml(Poco::trim(lines["PRODUCT"].asString())) + "</td>";
        out += "<td>" + web::escapeHtml(Poco::trim(lines["DESCRIPTION"].asString())) + "</td>";
        out += "<td style=\"TEXT-ALIGN: right\">" + FormatFixed(lines["QTY"].asDouble(), qtyDecimals) + "</td>";
        out += "<td style=\"TEXT-ALIGN: right\">" + FormatFixed(value.toDouble(), 2) + "</td>";
        out += "</tr>\r\n";
        // The values are summed as Decimal, so ten lines of 0.10 total exactly 1.00 before
        // formatting.
        FTotalValue = FTotalValue + value;
    }
    return web::raw(std::move(out));
}

web::Html Tcrmsalesoppent::RenderOppTasks() {
    auto& s = UserSession();
    const TaskAccess access = TaskAccess::ForSession();
    // The access rule adds its condition on alias A, and access.bind sets that condition's
    // parameters before OPPID is set and the query opens.
    data::Query q{s.qorcrm, sql::oppTasks + access.sql("A") + sql::oppTasksOrder};
    access.bind(q);
    q.param("OPPID", s.SalesID).open();
    std::string body;
    int count = 0;
    std::string month;
    for (; !q.eof(); q.next()) {
        const std::string rowMonth = monthOf(q["ACTIONDATE"]);
        // A divider opens the first row and each change of month; a task with a null ACTIONDATE
        // falls under an empty divider.
        if (count == 0 || rowMonth != month) {
            month = rowMonth;
            body += "<li data-role=\"list-divider\">" + web::escapeHtml(month) + "</li>\r\n";
        }
        ++count;
        body += "<li>\r\n<a href=\"\" onclick=\"";
        // The task's NOTEID is the key that a click passes to tasklistColumns0Click.
        tasklist.appendClickAttr(body, q["NOTEID"].asString());
        body += "\" data-transition=\"slidefade\">\r\n";
        body += "<h2>" + web::escapeHtml(Poco::trim(LeftChars(q["SUBJECT"].asString(), 30))) + "...</h2>\r\n";
        body += "Follow up: " + web::escapeHtml(shortDate(q["ACTIONDATE"])) + "<br/>\r\n";
        const std::string account = q["ACCOUNT"].asString();
        body += "Account: " + web::escapeHtml(account) + "<br/>\r\n";
        // The account name is looked up once for each task row.
        body += "Name: " + web::escapeHtml(GetAccountName(account, q["CONTACTTYPE"].asInteger())) + "<br/>\r\n";
        body += "<p class=\"ui-li-aside\">\r\n";
        body += "Start: " + web::escapeHtml(timeText(q["STARTTIME"])) + "<br/>\r\n";
        body += "End  : " + web::escapeHtml(timeText(q["ENDTIME"])) + "<br/>\r\n";
        body += "</p>\r\n</a>\r\n</li>\r\n";
    }
    std::string out =
        "<ul data-role=\"listview\" data-inset=\"true\" data-filter=\"true\" data-filter-placeholder=\"Filter Tasks...\">\r\n"
        "<li data-role=\"list-divider\">Open Tasks <span class=\"ui-li-count\">" +
        std::to_string(count) + "</span></li>\r\n<li>Your open tasks for this sales opportunity</li>\r\n";
    out += body;
    out += "</ul>\r\n";
    return web::raw(std::move(out));
}

bool Tcrmsalesoppent::SaveOpportunity() {
    auto& s = UserSession();
    auto& header = s.tblOppHeader;
    if (!header.active()) {
        showMessage(web::Html("No sales opportunity is open."), web::MessageKind::Error);
        return false;
    }
    // HasTitle marks the title field itself, so no message box is added.
    if (!HasTitle()) return false;
    // A date or amount the page refused is shown with its reason: nothing is stored until it is mended.
    if (inputRefused()) {
        showMessage(web::Html("The sales opportunity was not saved: please correct the marked fields."),
                    web::MessageKind::Error);
        return false;
    }
    try {
        // An existing row is put into edit only when it is not already in edit or insert.
        if (!header.editing()) header.edit();
        // The list index is one below the stored number: index 2 stores 3.
        const int status = edtstatus.selectedIndex() + 1;
        // STATUS is assigned only when it differs or is null, so an unchanged status is left
        // untouched.
        if (header["STATUS"].asInteger() != status || header["STATUS"].isNull()) header["STATUS"] = status;
        const std::pair<web::DatePicker*, const char*> dates[] = {
            {&edtclosed, "CLOSED"}, {&edtnextaction, "NEXTACTION"}, {&edtcomplete, "COMPLETE"}, {&edtcreated, "CREATED"}};
        for (auto [box, field] : dates)
            if (web::parseDate(box->text())) header_.setFieldText(field, box->text());   // a blank or bad text keeps the date
        header.post();
    } catch (const std::exception& e) {
        log().warning("Sales opportunity %s not saved: %s", s.SalesID, std::string(e.what()));
        showMessage(web::Html(SaveFailureText(e, "The sales opportunity was not saved: " + FailureReason(e))),
                    web::MessageKind::Error);
        return false;
    }
    // Notes go before the pending line. The first failure stops the loop and returns, so no Slack
    // notice is sent.
    for (data::Query* q : {&s.tblOppNotes, &s.tblOppLine}) {
        if (!q->editing()) continue;
        try {
            if (q == &s.tblOppLine) s.PostOppLine();   // with the totals
            else q->post();
        } catch (const std::exception& e) {
            log().warning("Sales opportunity %s: notes or line not saved: %s", s.SalesID, std::string(e.what()));
            showMessage(web::Html(std::string(q == &s.tblOppNotes ? "The notes were" : "The pending line was") +
                                  " not saved: " + FailureReason(e)),
                        web::MessageKind::Error);
            return false;
        }
    }
    // The notice goes out only after the header, notes and line have all been stored.
    SlackOppNotify(&s.tblOppHeader, &s.tblOppNotes);
    return true;
}

// The result is not used because SaveOpportunity has already shown any failure.
void Tcrmsalesoppent::btnsaveAsyncClick() { SaveOpportunity(); }

void Tcrmsalesoppent::btnprintAsyncClick() {
    // A save that fails has shown its message; the quote then prints what the session holds.
    const QuoteFile quote = PrintOpportunityQuote(UserSession(), [this] { SaveOpportunity(); }, edtuser.selectedText());
    download.download(quote.file, quote.downloadName, "application/pdf");
}

void Tcrmsalesoppent::btnTaskClick() {
    auto& s = UserSession();
    // The task page is found by name; if it is not registered, the user gets an information notice
    // instead of a move.
    const web::PageClass taskPage = session().app().pages().find("Tcrmtaskmaint");
    if (!taskPage) {
        notify(kNotAvailableYet, web::MessageKind::Information);
        return;
    }
    if (!s.tblOppHeader.active()) return;
    // The task's contact comes from the opportunity. ContactType 1 sets CustomerNo and 2 sets
    // Prospect; other types leave both as they were.
    s.ContactType = s.tblOppHeader["OPTYPE"].asInteger();
    s.ContactCode = s.tblOppHeader["CONTACTCODE"].asString();
    // The new task belongs to this opportunity's account, whatever account an earlier page left.
    const std::string account = s.tblOppHeader["ACCOUNT"].asString();
    if (s.ContactType == 1) s.CustomerNo = account;
    if (s.ContactType == 2) s.Prospect = account;
    // CallForm lets the task page return here, and a new GUID gives the new task its note ID.
    s.CallForm = web::pageClass<Tcrmsalesoppent>();
    s.AssignNoteID(NewGuidString());
    moveToPage(taskPage);
}

void Tcrmsalesoppent::tasklistColumns0Click(const std::string& noteId) {
    auto& s = UserSession();
    const web::PageClass taskPage = session().app().pages().find("Tcrmtaskmaint");
    if (!taskPage) {
        notify(kNotAvailableYet, web::MessageKind::Information);
        return;
    }
    // A clicked key becomes the session's note ID only after TaskShown accepts it.
    if (!TaskShown(noteId)) {
        notify("This task is not available to you.", web::MessageKind::Error);
        return;
    }
    s.AssignNoteID(noteId);
    s.CallForm = web::pageClass<Tcrmsalesoppent>();
    moveToPage(taskPage);
}

void Tcrmsalesoppent::btnreturnClick() {
    auto& s = UserSession();
    const web::PageClass campaign = session().app().pages().find("Tcrmcmpactivity");
    // The page returns to the campaign activity page only when that page called it; otherwise it
    // goes to the opportunity list.
    if (campaign && s.CallForm == campaign) moveToPage(s.CallForm);
    else MoveToPage<Tcrmsalesopp>();
}

// An opportunity without a title is never meant: Save refuses it, and so do the line and document
// pages of a new one, which would store its header with the first line.
bool Tcrmsalesoppent::HasTitle() {
    auto& header = UserSession().tblOppHeader;
    // Clearing first removes an old message once the title is filled in. With no open header the
    // check passes.
    edtTitle.setError({});
    if (!header.active() || !Poco::trim(header["TITLE"].asString()).empty()) return true;
    edtTitle.setError("Enter a title.");
    return false;
}

void Tcrmsalesoppent::goToLinePage(const char* pageName) {
    // The title is required only for a header still being inserted; a stored opportunity moves on
    // without the check.
    if (UserSession().tblOppHeader.state() == data::State::Insert && !HasTitle()) return;
    GoToRegisteredPage(*this, pageName);
}
