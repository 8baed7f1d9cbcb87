#include "activitypages/task_activity_report.h"

#include "activitypages/desktop_task_page.h"
#include "library/accounting_lookups.h"
#include "library/data_adapters.h"
#include "settings/paths.h"
#include "library/report_binding.h"
#include "library/report_names.h"
#include "library/report_output.h"
#include "library/task_documents.h"
#include "library/task_rules.h"
#include "platform/report/memory_dataset.h"
#include "platform/web/pages/page.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <memory>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

namespace sql {
constexpr const char* documents = "SELECT * FROM TASKDOCUMENT WHERE NOTEID = :NOTEID ORDER BY entrydate";
constexpr const char* products =
    "SELECT A.*, A.PRDQTY * A.PRDPRICE AS LINETOTAL FROM TASKPRODUCTS A WHERE A.NOTEID = :NOTEID ORDER BY A.PRDCODE";
constexpr const char* serials =
    "SELECT A.*, B.SERIALNO, B.ITEMCODE, B.DETAILS FROM TASKSERIAL A LEFT OUTER JOIN ICSERIALNO B ON B.ID = A.SERIALID "
    "WHERE A.NOTEID = :NOTEID ORDER BY B.ITEMCODE, B.SERIALNO";
}  // namespace sql

std::vector<report::Value> currentRow(data::Query& q) {
    std::vector<report::Value> row;
    for (size_t i = 0; i < q.fieldCount(); ++i) row.push_back(toReportValue(q.field(i).value()));
    return row;
}

// The current row of a query in memory: the layout walks the copy, never the query (a record
// being edited would be posted by a move of its cursor).
std::unique_ptr<report::MemoryDataSet> currentRowOf(data::Query& q) {
    auto set = std::make_unique<report::MemoryDataSet>(q.active() ? q.fieldNames() : std::vector<std::string>{});
    if (q.active() && !q.eof()) set->addRow(currentRow(q));
    return set;
}

// The task as a save would store it now: the row as stored (another user may have saved fields
// since the page read it), with the page's unsaved changes laid over it.
std::unique_ptr<report::MemoryDataSet> storedRowOf(data::Query& q) {
    auto set = std::make_unique<report::MemoryDataSet>(q.active() ? q.fieldNames() : std::vector<std::string>{});
    if (!q.active() || q.eof()) return set;
    std::vector<report::Value> row;
    for (const data::Value& v : q.rowAsStored()) row.push_back(toReportValue(v));
    set->addRow(std::move(row));
    return set;
}

// Every row of a list query in memory; the query keeps its position.
std::unique_ptr<report::MemoryDataSet> rowsOf(data::Query& q) {
    if (!q.active()) q.open();
    auto set = std::make_unique<report::MemoryDataSet>(q.fieldNames());
    for (q.first(); !q.eof(); q.next()) set->addRow(currentRow(q));
    q.first();
    return set;
}

// The documents with DISPLAYNAME: the name a stored file was uploaded under, or a cloud link.
std::unique_ptr<report::MemoryDataSet> documentsOf(data::Query& q) {
    std::vector<std::string> names = q.fieldNames();
    names.push_back("DISPLAYNAME");
    auto set = std::make_unique<report::MemoryDataSet>(names);
    for (; !q.eof(); q.next()) {
        auto row = currentRow(q);
        row.push_back(report::Value::text(q["CLOUDSOURCE"].asInteger() > 0 ? q["FILESOURCE"].asString()
                                                                      : DocumentDisplayName(q["DOCUMENTNAME"].asString())));
        set->addRow(std::move(row));
    }
    return set;
}

}  // namespace

fs::path TaskActivityLayoutPath(const std::string& name, const std::string& reportPath) {
    std::string found;
    if (!reportPath.empty()) found = FileInsideFolder(reportPath, name);
    if (found.empty()) found = FileInsideFolder(ReportLayoutFolder().string(), name);
    if (found.empty()) throw web::UserError("Report " + reportPath + name + " does not exist");
    return found;
}

fs::path PrintTaskActivity(TIWUserSession& s) {
    data::Query& task = s.tblTasks;
    if (!task.active() || task.eof()) throw web::UserError("No task is open.");
    const fs::path layout = TaskActivityLayoutPath(GetReportName("TaskActivity_FR", "TaskActivity.fr3"), s.ReportPath);

    OpenCRMConnection();
    const std::string noteId = task["NOTEID"].asString();
    auto crm = [&](const char* statement) {
        auto q = std::make_unique<data::Query>(s.qorcrm, statement, s.TransDefault);
        q->param("NOTEID", noteId).open();
        return q;
    };
    auto documents = crm(sql::documents), products = crm(sql::products), serials = crm(sql::serials);
    data::Query campaign{s.qorcrm, TaskCampaignActivitySql, s.TransDefault};
    campaign.param("ID", task["CMPID"].value()).param("HeaderID", task["CMPHEADER"].value()).open();

    // The contact of the task on its own row, read by the task's account type, account and contact
    // code: the session's contact list may hold another account's contacts by now (another page
    // reopens it), and a campaign task has none. The other lists as they stand.
    data::Query contacts{s.qorcrm, "", s.TransDefault};
    OpenTaskContacts(contacts, task);
    contacts.locate("CONTACTCODE", task["CONTACTCODE"].value());
    auto taskRow = storedRowOf(task);
    auto contactRow = !contacts.eof() && contacts["CONTACTCODE"].asString() == task["CONTACTCODE"].asString()
                          ? currentRowOf(contacts)
                          : std::make_unique<report::MemoryDataSet>(contacts.fieldNames());
    auto activities = rowsOf(s.tblTaskMain), branches = rowsOf(s.tblBranch);
    auto documentRows = documentsOf(*documents);
    QueryReportData productData(*products), serialData(*serials), campaignData(campaign);

    report::Report& r = SessionReport();
    const std::pair<const char*, report::DataSet*> sets[] = {
        {"repDocuments", documentRows.get()}, {"repTaskProducts", &productData}, {"repTasks", taskRow.get()},
        {"repActContact", contactRow.get()}, {"repActivity", activities.get()}, {"repCampaign", &campaignData},
        {"repBranch", branches.get()}, {"repTaskSerial", &serialData}};
    std::vector<report::DataSetBinding> bindings;
    for (const auto& [name, set] : sets) bindings.push_back(r.bindDataSet(name, *set));

    const std::string output = "TaskActivity_" + SafeFileNamePart(noteId) + "_" + ReportTimeStamp() + ".pdf";
    return ProduceReportFromFile(layout, output, [&](report::Report& rep) {
        std::string company;
        try {
            company = GetPastelCompanyName();
        } catch (const std::exception& e) {
            Poco::Logger::get("reports").warning("Company name not read: %s", std::string(e.what()));
        }
        SetReportStrVariable(&rep, "_Coname", company);
    });
}

void TqorTaskMaint::btnPrintActivityClick() {
    try {
        const fs::path pdf = PrintTaskActivity(us);
        // The browser saves it under the task's reference (a task without one: the file's name).
        const std::string reference = SafeFileNamePart(Poco::trim(us.tblTasks["TASKREFNO"].asString()));
        taskDownload.download(pdf, reference.empty() ? pdf.filename().string() : reference + ".pdf", "application/pdf");
    } catch (const web::UserError&) {
        throw;
    } catch (const std::exception& e) {
        Poco::Logger::get("reports").error("Task activity report of %s: %s", us.NoteID, std::string(e.what()));
        notify("Failed to create Task Activity report", web::MessageKind::Error);
    }
}
