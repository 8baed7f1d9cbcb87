// The desktop task page's serial numbers tab: serial numbers of the register (ICSERIALNO) linked to
// the task (TASKSERIAL), with the dates they were issued, sold and taken in and their status, and
// the finder that offers the serial numbers of the task's products, of the account's tasks, or all.
#include "activitypages/desktop_task_page.h"
#include "corepages/classic_page.h"
#include "library/display_formats.h"
#include "library/record_keys.h"
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

namespace sql {
// The task's serial numbers with what the register says of them. The register's STOREID is the
// grid's "Store".
constexpr const char* taskSerials =
    "SELECT A.*, B.SERIALNO, B.ITEMCODE, B.STOREID, B.DETAILS, B.NEXTSERVICE, "
    "CASE B.UNITLOCATION WHEN 0 THEN 'Available' WHEN 1 THEN 'In Service' WHEN 2 THEN 'Customer Owned' "
    "WHEN 3 THEN 'Customer Loan' WHEN 4 THEN 'To be dispoed' ELSE NULL END AS UNITLOCATIONTXT "
    "FROM TASKSERIAL A LEFT OUTER JOIN ICSERIALNO B ON B.ID = A.SERIALID WHERE A.NOTEID = :NOTEID";

constexpr const char* finderColumns =
    "SELECT DISTINCT A.ID, A.SERIALNO, A.ITEMCODE, A.DETAILS, A.PURCHASEDATE, A.NEXTSERVICE, "
    "CASE A.UNITLOCATION WHEN 0 THEN 'Available' WHEN 1 THEN 'In Service' WHEN 2 THEN 'Customer Owned' "
    "WHEN 3 THEN 'Customer Loan' WHEN 4 THEN 'To be disposted' ELSE 'Unknown' END AS UNITLOCATION ";
// Every serial number that is not blocked.
const std::string allSerials = std::string(finderColumns) + "FROM ICSERIALNO A WHERE A.BLOCKED = 0";
// Those linked to tasks of the account (listed once, however many of its tasks hold it).
const std::string accountSerials = std::string(finderColumns) +
                                   "FROM ICSERIALNO A INNER JOIN TASKSERIAL B ON B.SERIALID = A.ID "
                                   "INNER JOIN TASKS C ON C.NOTEID = B.NOTEID "
                                   "WHERE A.BLOCKED = 0 AND C.ACCOUNT = :ACCOUNT AND C.CONTACTTYPE = :CONTACTTYPE";
}  // namespace sql

enum Finder { kLinkedProducts, kLinkedToAccount, kAllSerials };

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

// The finder's list: each item code of the task's products is a bound value of its own; a task
// without products lists nothing.
void TqorTaskMaint::OpenSerialFinder(int which) {
    gridserial.clearRows();
    OpenCRMConnection();
    data::Query q{us.qorcrm};
    if (which == kLinkedToAccount) {
        q.setSql(sql::accountSerials);
        q.param("ACCOUNT", us.CustomerNo).param("CONTACTTYPE", us.ContactType);
    } else if (which == kLinkedProducts) {
        std::vector<std::string> codes = BuildProductCodeList();
        if (codes.empty()) codes.push_back(" ");
        std::string list;
        for (size_t i = 0; i < codes.size(); ++i) list += (i ? ", :CODE" : ":CODE") + std::to_string(i);
        q.setSql(sql::allSerials + " AND A.ITEMCODE IN ( " + list + ")");
        for (size_t i = 0; i < codes.size(); ++i) q.param("CODE" + std::to_string(i), codes[i]);
    } else {
        q.setSql(sql::allSerials);
    }
    for (q.open(); !q.eof(); q.next())
        gridserial.addRow(q["ID"].asString())
            .cell("ID", q["ID"].asString())
            .cell("SERIALNO", q["SERIALNO"].asString())
            .cell("DETAILS", q["DETAILS"].asString())
            .cell("ITEMCODE", q["ITEMCODE"].asString())
            .cell("UNITLOCATION", q["UNITLOCATION"].asString())
            .cell("NEXTSERVICE", dateText(q["NEXTSERVICE"]))
            .cell("PURCHASEDATE", dateText(q["PURCHASEDATE"]));
}

void TqorTaskMaint::btnaddserialNoClick() {
    rblinkaccount.setChecked(true);
    OpenSerialFinder(kLinkedToAccount);
    if (gridserial.rows().empty()) {
        rball.setChecked(true);
        OpenSerialFinder(kAllSerials);
    }
    dlgPrdSerial.open();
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
