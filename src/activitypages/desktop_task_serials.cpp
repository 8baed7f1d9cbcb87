// The desktop task page's serial numbers tab: serial numbers of the register (ICSERIALNO) linked to
// the task (TASKSERIAL), with the dates they were issued, sold and taken in and their status, and
// the finder that offers the serial numbers of the task's products, of the account's tasks, or all.
#include "activitypages/desktop_task_page.h"
#include "accountpages/grid_statement.h"
#include "corepages/classic_page.h"
#include "library/display_formats.h"
#include "library/record_keys.h"
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

enum Finder { kLinkedProducts, kLinkedToAccount, kAllSerials };

namespace sql {
// The task's serial numbers with what the register says of them. The register's STOREID is the
// grid's "Store".
constexpr const char* taskSerials =
    "SELECT A.*, B.SERIALNO, B.ITEMCODE, B.STOREID, B.DETAILS, B.NEXTSERVICE, "
    "CASE B.UNITLOCATION WHEN 0 THEN 'Available' WHEN 1 THEN 'In Service' WHEN 2 THEN 'Customer Owned' "
    "WHEN 3 THEN 'Customer Loan' WHEN 4 THEN 'To be dispoed' ELSE NULL END AS UNITLOCATIONTXT "
    "FROM TASKSERIAL A LEFT OUTER JOIN ICSERIALNO B ON B.ID = A.SERIALID WHERE A.NOTEID = :NOTEID";

}  // namespace sql

// The finder's statements over the register: every serial number that is not blocked, those linked
// to tasks of the account (each once, however many of its tasks hold it), or those of the task's
// products (each item code a bound value of its own). Rows come a window at a time.
constexpr const char* kUnitLocation =
    "CASE A.UNITLOCATION WHEN 0 THEN 'Available' WHEN 1 THEN 'In Service' WHEN 2 THEN 'Customer Owned' "
    "WHEN 3 THEN 'Customer Loan' WHEN 4 THEN 'To be disposted' ELSE 'Unknown' END";

GridStatement serialFinder(int which, std::size_t productCodes) {
    GridStatement st{
        .columns = std::string("A.ID, A.SERIALNO, A.ITEMCODE, A.DETAILS, A.PURCHASEDATE, A.NEXTSERVICE, ") + kUnitLocation +
                   " AS UNITLOCATION",
        .from = "FROM ICSERIALNO A",
        .where = "A.BLOCKED = 0",
        .sqlNames = {{"ID", "A.ID"}, {"SERIALNO", "A.SERIALNO"}, {"DETAILS", "A.DETAILS"}, {"ITEMCODE", "A.ITEMCODE"},
                     {"UNITLOCATION", kUnitLocation}, {"NEXTSERVICE", "A.NEXTSERVICE"}, {"PURCHASEDATE", "A.PURCHASEDATE"}},
        .defaultOrder = "ORDER BY A.SERIALNO, A.ID",
        .window = GridStatement::Window::Rows,
        .tieBreak = "A.ID"};
    if (which == kLinkedToAccount) {
        st.where += " AND EXISTS (SELECT 1 FROM TASKSERIAL B INNER JOIN TASKS C ON C.NOTEID = B.NOTEID "
                    "WHERE B.SERIALID = A.ID AND C.ACCOUNT = :ACCOUNT AND C.CONTACTTYPE = :CONTACTTYPE)";
    } else if (which == kLinkedProducts) {
        std::string list;
        for (std::size_t i = 0; i < std::max<std::size_t>(productCodes, 1); ++i)
            list += (i ? ", :CODE" : ":CODE") + std::to_string(i);
        st.where += " AND A.ITEMCODE IN ( " + list + ")";
    }
    return st;
}

Poco::Logger& log() { return Poco::Logger::get("pages"); }

std::string dateText(const data::Field& f) { return f.isNull() ? std::string() : web::formatDate(f.asDate().calendar()); }

}  // namespace

void TqorTaskMaint::SetUpSerialsTab() {
    gridtaskSerialno.setHeight(170);
    gridtaskSerialno.setAlternatingRows(true);
    gridtaskSerialno.setStateCookie("grid_serialno");
    gridtaskSerialno.setFormTitle("Serial Number");
    gridtaskSerialno.setNavigator({.edit = true, .del = true, .bar = false});
    gridtaskSerialno.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
        WriteSerial(key, {{column, value}});
    });
    gridtaskSerialno.onRowForm([this](const std::string& key, const web::GridValues& values) {
        WriteSerial(key, values);
        return web::GridErrors{};
    });
    gridtaskSerialno.onRowDelete("Remove the selected serial number from the task?",
                                 [this](const std::string& key) { RemoveSerial(key); });

    dlgPrdSerial.setModal(true);
    dlgPrdSerial.setSize(1088, 640);
    rball.setChecked(true);
    for (web::RadioButton* r : {&rblinked, &rblinkaccount, &rball}) r->onChange([this] { rblinkedAsyncClick(); });
    gridserial.setHeight(438);
    gridserial.setStateCookie("grid_serialfinder");
    gridserial.setPaging(web::DataGrid::Paging::Scroll, {100});
    gridserial.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { gridserialFetch(r, a); });
    dlgPrdSerial.setContent([this] {
        return regSerialFilter.render() + gridserial.render() + web::raw("<div class=\"qor-dialog-buttons\">") +
               btnSerialAdd.render() + btnSerialCancel.render() + web::raw("</div>");
    });
}

void TqorTaskMaint::OpenTaskSerials() {
    OpenCRMConnection();
    records::setUp(qryTaskSerial, us.qorcrm, us.transcrmupdate, sql::taskSerials, "TASKSERIAL", "ID");
    qryTaskSerial.param("NOTEID", us.NoteID).open();
}

void TqorTaskMaint::LoadTaskSerials() {
    gridtaskSerialno.clearRows();
    if (!qryTaskSerial.active()) return;
    for (qryTaskSerial.first(); !qryTaskSerial.eof(); qryTaskSerial.next()) {
        gridtaskSerialno.addRow(qryTaskSerial["ID"].asString())
            .cell("ID", qryTaskSerial["ID"].asString())
            .cell("SERIALNO", qryTaskSerial["SERIALNO"].asString())
            .cell("ITEMCODE", qryTaskSerial["ITEMCODE"].asString())
            .cell("STOREID", qryTaskSerial["STOREID"].asString())
            .cell("DETAILS", qryTaskSerial["DETAILS"].asString())
            .cell("NEXTSERVICE", dateText(qryTaskSerial["NEXTSERVICE"]))
            .cell("UNITLOCATIONTXT", qryTaskSerial["UNITLOCATIONTXT"].asString())
            .cell("DATEISSUED", dateText(qryTaskSerial["DATEISSUED"]))
            .cell("DATESOLD", dateText(qryTaskSerial["DATESOLD"]))
            .cell("DATEIN", dateText(qryTaskSerial["DATEIN"]))
            .cell("ITEMSTATUS", std::to_string(qryTaskSerial["ITEMSTATUS"].asInteger()));
    }
}

std::vector<std::string> TqorTaskMaint::BuildProductCodeList() {
    std::vector<std::string> codes;
    if (!qryProducts.active()) OpenTaskProducts();
    for (qryProducts.first(); !qryProducts.eof(); qryProducts.next())
        codes.push_back(Poco::trim(qryProducts["PRDCODE"].asString()));
    return codes;
}

// The finder's list: which statement, and the task's product codes as they were when it was
// chosen (a task without products lists nothing). The grid then fetches its windows.
void TqorTaskMaint::OpenSerialFinder(int which) {
    FSerialFinder = which;
    FSerialCodes.clear();
    if (which == kLinkedProducts) {
        FSerialCodes = BuildProductCodeList();
        if (FSerialCodes.empty()) FSerialCodes.push_back(" ");
    }
    gridserial.reload();
}

void TqorTaskMaint::BindSerialFinder(data::Query& q) const {
    if (FSerialFinder == kLinkedToAccount) q.param("ACCOUNT", us.CustomerNo).param("CONTACTTYPE", us.ContactType);
    for (std::size_t i = 0; i < FSerialCodes.size(); ++i) q.param("CODE" + std::to_string(i), FSerialCodes[i]);
}

bool TqorTaskMaint::AccountHasSerials() {
    OpenCRMConnection();
    const GridStatement st = serialFinder(kLinkedToAccount, 0);
    data::Query q{us.qorcrm, "SELECT FIRST 1 A.ID " + st.from + st.whereSql({}), us.TransDefault};
    q.param("ACCOUNT", us.CustomerNo).param("CONTACTTYPE", us.ContactType).open();
    return !q.eof();
}

void TqorTaskMaint::gridserialFetch(const web::FetchRequest& r, web::FetchAnswer& a) {
    if (!dlgPrdSerial.isOpen()) return;   // nothing before "Add Serial Nr." opened the finder
    OpenCRMConnection();
    const GridStatement st = serialFinder(FSerialFinder, FSerialCodes.size());
    if (r.wantTotal) {
        data::Query count{us.qorcrm, st.countSql(r), us.TransDefault};
        BindSerialFinder(count);
        st.bind(count, r, false);
        a.total = static_cast<std::size_t>(count.open().field(0).asInt64());
    }
    data::Query q{us.qorcrm, st.rowsSql(r), us.TransDefault};
    BindSerialFinder(q);
    st.bind(q, r);
    for (q.open(); !q.eof(); q.next())
        a.add(q["ID"].asString())
            .cell("ID", q["ID"].asString())
            .cell("SERIALNO", q["SERIALNO"].asString())
            .cell("DETAILS", q["DETAILS"].asString())
            .cell("ITEMCODE", q["ITEMCODE"].asString())
            .cell("UNITLOCATION", q["UNITLOCATION"].asString())
            .cell("NEXTSERVICE", dateText(q["NEXTSERVICE"]))
            .cell("PURCHASEDATE", dateText(q["PURCHASEDATE"]));
}

void TqorTaskMaint::btnaddserialNoClick() {
    const bool linked = AccountHasSerials();
    (linked ? rblinkaccount : rball).setChecked(true);
    dlgPrdSerial.open();
    OpenSerialFinder(linked ? kLinkedToAccount : kAllSerials);
    regSerialFilter.refresh();
}

void TqorTaskMaint::rblinkedAsyncClick() {
    OpenSerialFinder(rblinked.checked() ? kLinkedProducts : rblinkaccount.checked() ? kLinkedToAccount : kAllSerials);
}

void TqorTaskMaint::LinkSerialClick() {
    const std::string serial = Poco::trim(gridserial.selectedKey());
    dlgPrdSerial.close();
    if (serial.empty()) return;
    try {
        if (!qryTaskSerial.active()) OpenTaskSerials();
        qryTaskSerial.refresh();   // also the links other pages made meanwhile
        // A serial number is linked to a task once.
        if (qryTaskSerial.locate("SERIALID", serial)) {
            notify("This serial number is already linked to the task.", web::MessageKind::Warning);
            return;
        }
        qryTaskSerial.append();
        CancelRowOnFailure(qryTaskSerial, [&] {
            qryTaskSerial["ID"] = NewGuidKey();
            qryTaskSerial["NOTEID"] = us.NoteID;
            qryTaskSerial["SERIALID"] = serial;
            qryTaskSerial.post();
        });
        qryTaskSerial.refresh();
    } catch (const std::exception& e) {
        log().warning("Serial number %s not linked to task %s: %s", serial, us.NoteID, std::string(e.what()));
        notify("The serial number was not linked: " + FailureReason(e), web::MessageKind::Error);
    }
    LoadTaskSerials();
}

// The dates (in the server's short date, blank for none) and the status of one linked serial number; the
// register's own row is never changed.
void TqorTaskMaint::WriteSerial(const std::string& key, const web::GridValues& values) {
    TabChange("The serial number was not changed: ", [&] {
        if (!qryTaskSerial.active() || !qryTaskSerial.locate("ID", key))
            throw web::UserError("This serial number is no longer linked to the task.");
        CancelRowOnFailure(qryTaskSerial, [&] {
            qryTaskSerial.edit();
            for (const auto& [column, text] : values) {
                if (column == "ITEMSTATUS") {
                    qryTaskSerial["ITEMSTATUS"] = std::stoi(text);   // one of the column's items
                } else if (column == "DATEISSUED" || column == "DATESOLD" || column == "DATEIN") {
                    if (Poco::trim(text).empty()) {
                        qryTaskSerial[column].clear();
                        continue;
                    }
                    const auto date = web::parseDate(Poco::trim(text));
                    if (!date) throw web::UserError("\"" + text + "\" is not a date (" + web::dateFormat().pattern() + ").");
                    qryTaskSerial[column] = data::Date::fromCalendar(*date);
                }
            }
            qryTaskSerial.post();
        });
    });
    LoadTaskSerials();
}

void TqorTaskMaint::RemoveSerial(const std::string& key) {
    TabChange("The serial number was not removed: ", [&] {
        if (!qryTaskSerial.active() || !qryTaskSerial.locate("ID", key))
            throw web::UserError("This serial number is no longer linked to the task.");
        CancelRowOnFailure(qryTaskSerial, [this] { qryTaskSerial.deleteRecord(); });
    });
    LoadTaskSerials();
}

void TqorTaskMaint::btnEdtSerialClick() { OnSelectedRow(gridtaskSerialno, true); }

void TqorTaskMaint::btnRemoveSerialClick() { OnSelectedRow(gridtaskSerialno, false); }
