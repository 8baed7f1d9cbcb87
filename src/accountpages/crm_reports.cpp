#include "accountpages/crm_reports.h"

#include "library/accounting_lookups.h"
#include "library/budget_statements.h"
#include "library/crm_lookups.h"
#include "library/data_adapters.h"
#include "library/report_binding.h"
#include "library/report_output.h"
#include "library/task_access.h"
#include "accountpages/report_pages.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

const char* const kTasksSql =
    "SELECT A.*, B.*, C.*,  CASE A.OPENCLOSED   WHEN 1 THEN 'Open'   WHEN 0 THEN 'Closed' end as NoteStatus, D.* "
    "FROM TASKS A LEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND B.SUBID = A.SUBTASK LEFT OUTER JOIN "
    "USERDETAILS C ON C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID "
    "WHERE A.OPENCLOSED = 1 AND A.PRIVATE <> 1 AND A.USERID = :USERID  AND A.ACTIONDATE <= :DateEnd AND ";
const char* const kTasksOrder = " ORDER BY A.USERID, A.ACTIONDATE, A.STARTTIME ";

const char* const kHistorySelect =
    "SELECT A.DocumentType, A.DocumentNumber, A.CustomerCode, A.DocumentDate, A.Total, A.SalesmanCode, "
    "B.CustomerDesc, B.Category, B.Blocked, C.CCDesc, D.Description FROM HistoryHeader A Left Outer Join "
    "CustomerMaster B on B.CustomerCode = A.CustomerCode Left Outer Join CustomerCategories C on C.CCCode = "
    "B.Category Left Outer Join SalesmanMaster D on D.Code = A.SalesmanCode WHERE \n"
    "A.CustomerCode >= '' and A.CustomerCode <= 'ZZZZZZ' and A.DocumentType >=3 AND A.DocumentType <= 4 and "
    "B.Blocked <> 1 AND ";

std::string trimmed(const data::Query& q, const char* param) {
    return Poco::trim(q.paramValue(param).isNull() ? std::string() : q.paramValue(param).asString());
}

}  // namespace

data::Date EndOfWeek(const data::Date& day) {
    // 1970-01-01 was a Thursday: with Monday as 0 its weekday is 3.
    const int64_t weekday = ((day.days() + 3) % 7 + 7) % 7;
    return day.addDays(6 - weekday);
}

Tcrmreports::Tcrmreports(web::PageContext& ctx) : ClassicPage(ctx, "crmreports.html") {
    setTitle("CRM Reports");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = false;
}

void Tcrmreports::onCreate() {
    auto& s = UserSession();
    for (data::Query* q : {&fibTasks, &fibProspects, &fibaccBudget}) q->setConnection(s.qorcrm);
    fibProspects.setSql(
        "SELECT A.*, B.* FROM PROSPECTS A LEFT OUTER JOIN PROSPECTCONTACT B ON B.CODE = A.CODE WHERE A.CODE = :CODE "
        "AND B.CONTACTCODE = :DELCODE");
    qryCustomer.setSql(
        "select A.*, B.* from CustomerMaster A Left Outer Join DeliveryAddresses B on B.CustomerCode = A.CustomerCode "
        "where A.CustomerCode = :CustomerCode and CustDelivCode = :DelCode");
    qrySupplier.setSql("SELECT * FROM SupplierMaster where SupplCode = :Code");
    fibTasks.on.afterScroll = [this](data::Query& q) { fibTasksAfterScroll(q); };
}

web::Html Tcrmreports::tolvtemplatesUnknownTag(const std::string& tag) {
    if (tag == "SALESREPCODE") return web::Html(GetUserSalesRep());
    return {};
}

void Tcrmreports::offer(const std::filesystem::path& pdf, const std::string&) {
    // Under the cache file's own name: a second print in the same second is "..._2.pdf".
    download.download(pdf, pdf.filename().string(), "application/pdf");
}

void Tcrmreports::fibTasksAfterScroll(data::Query& tasks) {
    if (tasks.eof()) return;
    const std::string account = Poco::trim(tasks["ACCOUNT"].asString());
    const std::string contact = tasks["CONTACTCODE"].isNull() ? std::string() : tasks["CONTACTCODE"].asString();
    switch (tasks["CONTACTTYPE"].isNull() ? 0 : tasks["CONTACTTYPE"].asInteger()) {
    case 2:
        if (account != trimmed(fibProspects, "CODE") || !fibProspects.active()) {
            fibProspects.close();
            fibProspects.param("CODE", account).param("DELCODE", contact).open();
        }
        break;
    case 3:
        if (account != trimmed(qrySupplier, "Code") || !qrySupplier.active()) {
            qrySupplier.close();
            qrySupplier.param("Code", account).open();
        }
        break;
    case kAccountCampaign:
        // A campaign activity's account is its campaign, never a customer of the same code (the
        // task rule lets these tasks through whatever customer their code names): the customer
        // data set stays open without a row.
        if (!qryCustomer.active() || !qryCustomer.paramValue("CustomerCode").isNull()) {
            qryCustomer.close();
            qryCustomer.param("CustomerCode", data::Value()).param("DelCode", data::Value()).open();
        }
        break;
    default:
        if (account != trimmed(qryCustomer, "CustomerCode") || !qryCustomer.active() ||
            qryCustomer.paramValue("CustomerCode").isNull()) {
            qryCustomer.close();
            qryCustomer.param("CustomerCode", account).param("DelCode", contact).open();
        }
        break;
    }
}

void Tcrmreports::btncalllistClick() {
    AttachAccountingQueries({&qryCustomer, &qrySupplier});
    auto& s = UserSession();
    ReportQueriesCloser closeAll{{&fibTasks, &fibProspects, &qryCustomer, &qrySupplier}};
    fibProspects.close();
    qryCustomer.close();
    qrySupplier.close();
    const TaskAccess access = TaskAccess::ForSession();
    fibTasks.setSql(kTasksSql + access.accountsSql("A") + kTasksOrder);
    access.bind(fibTasks);
    fibTasks.param("DateEnd", EndOfWeek(data::Date::today())).param("USERID", s.CRMUser);
    fibTasks.open();
    fibTasks.first();

    QueryReportData tasks(fibTasks), prospects(fibProspects), customers(qryCustomer), suppliers(qrySupplier);
    report::Report& r = SessionReport();
    auto b1 = r.bindDataSet("repTasks", tasks);
    auto b2 = r.bindDataSet("repProspects", prospects);
    auto b3 = r.bindDataSet("repCustomers", customers);
    auto b4 = r.bindDataSet("repSupplier", suppliers);
    const std::string company = GetPastelCompanyName();
    const std::string name = "calllist_" + ReportTimeStamp() + ".pdf";
    offer(ProduceReport("calllist.fr3", name,
                        [&](report::Report& rep) { SetReportStrVariable(&rep, "_CoName", company); }),
          name);
}

void Tcrmreports::btnCustomerOrderClick(const web::Button& sender) {
    AttachAccountingQueries({&qryHistory});
    ReportQueriesCloser closeAll{{&qryHistory}};
    const bool byCategory = &sender == &btnCustomerOrder;
    const AccessCondition access = AccessCondition::Customers(CustomerAccess::ForSession());
    qryHistory.setSql(kHistorySelect + access.sql("A.CustomerCode") +
                      (byCategory ? "\nORDER BY B.Category, A.CustomerCode , A.DocumentDate"
                                  : "\nORDER BY A.SalesmanCode, A.CustomerCode, A.DocumentDate"));
    access.bind(qryHistory);
    qryHistory.open();

    QueryReportData history(qryHistory);
    auto binding = SessionReport().bindDataSet("qryLocal", history);
    const std::string company = GetPastelCompanyName();
    const std::string name = "ordreg_" + ReportTimeStamp() + ".pdf";
    offer(ProduceReport("OrderRegularity.fr3", name,
                        [&](report::Report& rep) {
                            SetReportStrVariable(&rep, "_CoName", company);
                            rep.setVariable("_ReportOrder", byCategory ? "1" : "2");
                            rep.setVariable("oldCustomer", "365");
                        }),
          name);
}

void Tcrmreports::btnaccbudgetClick() {
    ReportQueriesCloser closeAll{{&fibaccBudget}};
    const std::string salesRep = RequiredSalesRep();
    OpenCRMConnection();
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    fibaccBudget.setSql(AccumulatedBudgetSql(access.customers("A.CUSTOMER")));
    access.bind(fibaccBudget);
    fibaccBudget.param("CUSTOMERSTART", std::string())
        .param("CUSTOMEREND", std::string("ZZZZZZ"))
        .param("ITEMSTART", std::string())
        .param("ITEMEND", std::string("ZZZZZZZZZZZZZZZ"))
        .param("CATEGORYSTART", -1)
        .param("CATEGORYEND", 99)
        .param("SALESCODESTART", salesRep)
        .param("SALESCODEEND", salesRep)
        .param("ICCODESTART", std::string("000"))
        .param("ICCODEEND", std::string("999"));
    fibaccBudget.open();

    QueryReportData budget(fibaccBudget);
    auto binding = SessionReport().bindDataSet("dbAccumBudget", budget);
    const std::string name = "budget_" + SafeFileNamePart(salesRep) + ReportTimeStamp() + ".pdf";
    offer(ProduceReport("customerbudget02.fr3", name,
                        [&](report::Report& rep) {
                            rep.setVariable("Start_Month", "14");
                            rep.setVariable("End_Month", "25");
                            rep.setVariable("Report_Type", "1");
                        }),
          name);
}
