#include "accountpages/info_page_parts.h"

#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/accounting_lookups.h"
#include "library/display_formats.h"
#include "library/record_keys.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/numbers/decimal.h"
#include "platform/web/pages/application.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/markup/escape.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/session.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

namespace sql {
constexpr const char* accountTags =
    "SELECT B.TAGTEXT FROM CRMTAGACCOUNT A INNER JOIN CRMTAGS B ON A.TAGID = B.ID WHERE RECTYPE = :RECTYPE AND "
    "ACCOUNT = :ACCOUNT AND (CODE IS NULL OR CODE = '') order by B.TAGTEXT";
// The tags of every contact of the account at once, in the order each contact shows them.
constexpr const char* contactTags =
    "SELECT A.CODE, B.TAGTEXT FROM CRMTAGACCOUNT A INNER JOIN CRMTAGS B ON A.TAGID = B.ID WHERE RECTYPE = :RECTYPE "
    "AND ACCOUNT = :ACCOUNT AND CODE IS NOT NULL AND CODE <> '' order by B.TAGTEXT";
}  // namespace sql

// A code as the CRM database compares it: trailing blanks do not count.
std::string withoutTrailingBlanks(const std::string& code) { return Poco::trimRight(code); }

std::string bar(const char* block, const char* bar, const char* align, const std::string& markup) {
    return std::string("<div class=\"") + block + "\"><div class=\"" + bar + "\" style=\"text-align:" + align +
           "\">" + markup + "</div></div>";
}

}  // namespace

// ---- labels ----

std::string NameLabelText(const std::string& name, const std::string& code) {
    return Poco::trim(name) + " (" + Poco::trim(code) + ")";
}

std::string AddressLabelText(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += Poco::trim(l) + "\r\n";
    return out;
}

web::Html ContactLabelHtml(const std::string& contact, const std::string& phone, const std::string& fax,
                           const std::string& cell, const std::string& email) {
    return web::raw(ContactCardMarkup(Poco::trim(contact), Poco::trim(phone), Poco::trim(fax), Poco::trim(cell),
                                      Poco::trim(email)));
}

// ---- numbers ----

std::string Money(double value) { return FormatFixed(value, 2); }

std::string UnitPrice(double amount, double quantity) {
    if (quantity == 0) return "0.000";
    // Divided exactly on the numbers as stored, rounded once.
    return FormatFixed(
        numbers::Decimal::fromDouble(amount).dividedAt(numbers::Decimal::fromDouble(quantity), -4).toDouble(), 4);
}

std::string ShortDate(const data::Value& date) { return FormatShortDate(date); }

std::string RightCell(const std::string& text) { return "<td style=\"text-align:right\">" + web::escapeHtml(text) + "</td>"; }

std::string Cell(const std::string& text, bool blankAsSpace) {
    if (blankAsSpace && text.empty()) return "<td>&nbsp;</td>";
    return "<td>" + web::escapeHtml(text) + "</td>";
}

// ---- grids ----

DetailGrid::DetailGrid() { lines_.line("<div class=\"ui-grid-a\">"); }

DetailGrid& DetailGrid::row(const std::string& caption, const web::Html& value) {
    lines_.line(bar("ui-block-a", "ui-bar ui-bar-a", "left", web::escapeHtml(caption)));
    lines_.line(bar("ui-block-b", "ui-bar ui-bar-c", "left", value.str()));
    return *this;
}

web::Html DetailGrid::html() {
    lines_.line("</div><!-- /grid-a -->");
    return lines_.html();
}

PeriodGrid::PeriodGrid() {
    lines_.line("<div class=\"ui-grid-b\"> ");
    lines_.line(bar("ui-block-a", "ui-bar ui-bar-a", "center", "Period"));
    lines_.line(bar("ui-block-b", "ui-bar ui-bar-a", "right", "This Year"));
    lines_.line(bar("ui-block-c", "ui-bar ui-bar-a", "right", "Last Year"));
}

PeriodGrid& PeriodGrid::row(const std::string& caption, double thisYear, double lastYear) {
    lines_.line(bar("ui-block-a", "ui-bar ui-bar-c", "center", web::escapeHtml(caption)));
    lines_.line(bar("ui-block-b", "ui-bar ui-bar-c", "right", Money(thisYear)));
    lines_.line(bar("ui-block-c", "ui-bar ui-bar-c", "right", Money(lastYear)));
    return *this;
}

web::Html PeriodGrid::html() {
    lines_.line("</div><!-- /grid-b -->");
    return lines_.html();
}

std::string RunningBalanceSql(const char* table, const char* keyColumn) {
    std::string last, sql = std::string("SELECT ") + keyColumn;
    for (int p = 1; p <= 13; ++p) {
        last += (p > 1 ? " + " : "") + NumberedColumn("BalanceLast", p, 1, 13);
        sql += ", " + last + " AS " + NumberedColumn("BalanceLast", p, 1, 13);
    }
    std::string running = last;
    for (int p = 1; p <= 13; ++p) {
        running += " + " + NumberedColumn("BalanceThis", p, 1, 13);
        sql += ", " + running + " AS " + NumberedColumn("BalanceThis", p, 1, 13);
    }
    return sql + " FROM " + table + " WHERE " + keyColumn + " = :CODE";
}

web::Html RenderBalanceGrid(const char* table, const char* keyColumn, const std::string& code) {
    data::Query q;
    SetPastelConnection(q);
    q.setSql(RunningBalanceSql(table, keyColumn));
    q.param("CODE", code).open();
    PeriodGrid grid;
    for (; !q.eof(); q.next())
        for (int p = 1; p <= 13; ++p)
            grid.row(std::to_string(p), q[NumberedColumn("BalanceThis", p, 1, 13)].asDouble(),
                     q[NumberedColumn("BalanceLast", p, 1, 13)].asDouble());
    return grid.html();
}

const std::string& ItemDescriptions::of(const std::string& itemCode) {
    const std::string key = Poco::trim(itemCode);
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, GetItemDescription(key)).first;
    return it->second;
}

// ---- tags ----

std::string TagLink(const std::string& text) {
    return "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">" + web::escapeHtml(Poco::trim(text)) + "</a>";
}

web::Html RenderAccountTags(int recType, const std::string& account) {
    data::Query q;
    SetCrmStatement(q, sql::accountTags);
    q.param("RECTYPE", recType).param("ACCOUNT", account).open();
    TagLines out;
    for (; !q.eof(); q.next()) out.line(TagLink(q["TAGTEXT"].asString()));
    return out.html();
}

ContactTags::ContactTags(int recType, const std::string& account) {
    data::Query q;
    SetCrmStatement(q, sql::contactTags);
    q.param("RECTYPE", recType).param("ACCOUNT", account).open();
    for (; !q.eof(); q.next())
        byCode_[withoutTrailingBlanks(q["CODE"].asString())] += TagLink(q["TAGTEXT"].asString()) + "\r\n";
}

std::string ContactTags::tagsOf(const std::string& contactCode) const {
    const auto it = byCode_.find(withoutTrailingBlanks(contactCode));
    return it == byCode_.end() ? std::string() : it->second;
}

// ---- contacts ----

void AddContactRows(TagLines& out, const ContactRow& c, const std::string& tags, web::ClickGrid* newTask) {
    std::string row = "<tr>" + Cell(Poco::trim(c.code)) + Cell(Poco::trim(c.contact));
    row += "<td>" + ContactLink("tel:", Poco::trim(c.telephone)) + "</td>";
    row += "<td>" + ContactLink("tel:", Poco::trim(c.cell)) + "</td>";
    row += "<td>" + ContactLink("mailto:", Poco::trim(c.email)) + "</td>";
    row += Cell(Poco::trim(c.fax));
    row += "<td>";
    for (const auto& l : c.addressLines) row += web::escapeHtml(Poco::trim(l)) + "<br/>";
    row += "</td>";
    if (newTask) {
        row += "<td><a class=\"ui-btn ui-corner-all\" href=\"\" onclick=\"";
        newTask->appendClickAttr(row, c.code);
        row += "\">New Task</a></td>";
    }
    out.line(row + "</tr>");
    out.line("<tr><td colspan=\"" + std::string(newTask ? "8" : "7") + "\">" + tags + "</td></tr>");
}

// ---- hand-over ----

void StartNewTask(web::Page& from, int contactType, const std::string& contactCode) {
    const web::PageClass taskPage = from.session().app().pages().find("Tcrmtaskmaint");
    if (!taskPage) {
        from.notify(kNotAvailableYet, web::MessageKind::Information);
        return;
    }
    auto& s = UserSession();
    s.ContactType = contactType;
    s.ContactCode = contactCode;
    // Before the key: a new task reads CallForm to tell whether it belongs to an opportunity.
    s.CallForm = from.pageClass();
    s.AssignNoteID(NewGuidString());
    from.moveToPage(taskPage);
}

void StartNewOpportunity(web::Page& from, int contactType) {
    const web::PageClass entryPage = from.session().app().pages().find("Tcrmsalesoppent");
    if (!entryPage) {
        from.notify(kNotAvailableYet, web::MessageKind::Information);
        return;
    }
    auto& s = UserSession();
    s.ContactType = contactType;
    // A contact chosen on this account gives the opportunity its default sales code; one left over
    // from another account does not.
    const std::string& account = contactType == kAccountProspect ? s.Prospect : s.CustomerNo;
    if (!Poco::trim(s.ContactCode).empty() && !ContactExists(account, s.ContactCode, contactType)) s.ContactCode.clear();
    s.CallForm = from.pageClass();
    s.AssignSalesID(NewGuidString());
    from.moveToPage(entryPage);
}

web::Html AccountDetailsGrid(data::Query& q, const char* categoryColumn, std::string (*userTitle)(int)) {
    const auto trimmed = [&q](const char* column) { return Poco::trim(q[column].asString()); };
    DetailGrid grid;
    for (; !q.eof(); q.next()) {
        grid.row("Details", web::raw("&nbsp;"));
        grid.row("Blocked", q["Blocked"].asInteger() != 0 ? web::raw("<strong>Yes</strong>") : web::Html("No"));
        grid.row("Category", trimmed(categoryColumn));
        grid.row("Currency", trimmed("CurrencyName"));
        grid.row("Tax Ref", trimmed("ExemptRef"));
        grid.row("Last Payment", ShortDate(q["LastCrDate"].value()));
        // Money like the other amounts (the stored numbers are plain doubles).
        const auto money = [&q](const char* column) { return q[column].isNull() ? std::string() : Money(q[column].asDouble()); };
        grid.row("Last Payment value", money("LastCrAmount"));
        grid.row("Credit Limit", money("CreditLimit"));
        for (int n = 1; n <= 5; ++n)
            grid.row(userTitle(n), Poco::trim(q[NumberedColumn("UserDefined", n, 1, 5)].asString()));
    }
    return grid.html();
}

web::Html SalesPeriodGrid(data::Query& q, int lastPeriod) {
    PeriodGrid grid;
    for (; !q.eof(); q.next()) {
        for (int p = 1; p <= 12; ++p)
            grid.row(std::to_string(p), q[NumberedColumn("SalesThis", p, 1, lastPeriod)].asDouble(),
                     q[NumberedColumn("SalesLast", p, 1, lastPeriod)].asDouble());
        grid.row("Total Sales", q["TotalThisSales"].asDouble(), q["TotalLastSales"].asDouble());
    }
    return grid.html();
}

// ---- queries ----

void SetCrmStatement(data::Query& q, const char* statement) {
    auto& s = UserSession();
    OpenCRMConnection();
    q.setConnection(s.qorcrm);
    q.setTransaction(&s.TransDefault);
    q.setSql(statement);
}
