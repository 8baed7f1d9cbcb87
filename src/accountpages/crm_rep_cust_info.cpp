#include "accountpages/crm_rep_cust_info.h"

#include "accountpages/report_pages.h"
#include "corepages/page_navigation.h"
#include "library/accounting_lookups.h"
#include "library/data_adapters.h"
#include "library/report_binding.h"
#include "library/report_output.h"
#include "library/task_access.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <charconv>

namespace {

const char* const kCustomerSql =
    "Select A.*, B.*, C.*,  CASE A.CurrencyCode   WHEN 0 THEN 'Home Currency' ELSE  D.CurrDesc end as CurrencyName "
    "From CustomerMaster A left outer join DeliveryAddresses B on B.CustomerCode = A.CustomerCode left outer join "
    "CustomerCategories C on C.CCCode = A.Category left outer Join CurrencyFile D on D.CurrCode = A.CurrencyCode "
    "WHERE A.CustomerCode >= :AccountStart and A.CustomerCode <= :AccountEnd and B.CustDelivCode = '' "
    "ORDER BY A.CustomerCode ";

const char* const kSalesSql =
    "SELECT A.ItemCode, B.Description, Sum( IF( A.DocumentType=4, -A.Qty, A.Qty ) ) as Quantity, Round( Sum( IF( "
    "A.DocumentType=4, -A.FCDiscountAmount, A.FCDiscountAmount )), 2 )  as DiscountValue, Round( AVG( IF( "
    "A.DocumentType=4, -(A.DiscountAmount / A.Qty), (A.DiscountAmount/A.Qty) )), 4 ) as AvgUnitPrice, AVG( IF( "
    "A.DiscountAmount<>0, A.FCDiscountAmount / A.DiscountAmount, 1 )) AS avgROE from HistoryLines A Left Outer Join "
    "Inventory B On B.ItemCode = A.ItemCode where DDate >= :DateStart and DDate <= :DateEnd and (A.DocumentType = 3 "
    "or A.DocumentType = 4 or A.DocumentType =5)  And A.SearchType = 4 and A.Qty <> 0 And A.CustomerCode = "
    ":CustomerCode GROUP BY A.ITEMCODE, B.Description \n";

// The customer's tasks that the task access rule shows (private tasks to their own user only). Only
// tasks of a customer (CONTACTTYPE 1): a prospect, a supplier or a campaign activity may carry the
// same code, and neither its tasks nor the customer's contacts under them belong on this sheet.
const char* const kTasksSql =
    "SELECT A.* , B.*, C.FULLNAME AS NAMEACTION, D.FULLNAME AS NAMEENTRY, CASE A.OPENCLOSED WHEN 1 THEN 'Open' "
    "ELSE 'Closed' END as OpenStatus, E.* FROM TASKS A LEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND "
    "B.SUBID = A.SUBTASK LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID LEFT OUTER JOIN USERDETAILS D ON "
    "D.USERID = A.ENTRYBY LEFT OUTER JOIN ACTCONTACT E ON E.CODE = A.ACCOUNT AND E.CONTACTCODE = A.CONTACTCODE "
    "WHERE A.ACCOUNT = :CustomerCode AND A.CONTACTTYPE = 1 AND ";
const char* const kTasksOrder = " ORDER BY A.CONTACTCODE, OpenStatus";

}  // namespace

std::optional<int> ParseTopN(const std::string& text) {
    const std::string t = Poco::trim(text);
    int n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < 1 || n > kMaxTopN) return std::nullopt;
    return n;
}

Tcrmrepcustinfo::Tcrmrepcustinfo(web::PageContext& ctx) : ClassicPage(ctx, "crmrepcustinfo.html") {
    setTitle("Customer Information Report");
    edttopn.setMaxLength(3);
}

void Tcrmrepcustinfo::onCreate() {
    auto& s = UserSession();
    fibTasks.setConnection(s.qorcrm);
    fibContactTask.setConnection(s.qorcrm);
    fibContactTask.setSql("SELECT A.* FROM ACTCONTACT A WHERE A.CODE = :CustomerCode ORDER BY A.CONTACTCODE");
}

void Tcrmrepcustinfo::btnreturnClick() { GoToRegisteredPage(*this, "Tcrmcustomerinfo"); }

void Tcrmrepcustinfo::btnreportClick() {
    auto& s = UserSession();
    const auto topN = ParseTopN(edttopn.text());
    if (!topN) throw web::UserError("The number of products in the graph must be a whole number from 1 to " +
                                    std::to_string(kMaxTopN) + ".");
    const std::string customer = Poco::trim(s.CustomerNo);
    if (customer.empty()) throw web::UserError("No customer is chosen.");
    if (!CustomerAccess::ForSession().Shows(customer)) throw web::UserError("This customer is not available to you.");
    AttachAccountingQueries({&qryCustomer, &qrySales});
    ReportQueriesCloser closeAll{{&qryCustomer, &qrySales, &fibContactTask, &fibTasks}};
    const bool byQuantity = cbgraphqty.checked();

    qryCustomer.setSql(kCustomerSql);
    qryCustomer.param("AccountStart", s.CustomerNo).param("AccountEnd", s.CustomerNo);
    qrySales.setSql(std::string(kSalesSql) + (byQuantity ? "ORDER BY QUANTITY DESC" : "ORDER BY DISCOUNTVALUE DESC "));
    qrySales.param("DateStart", std::string("1980-01-01"))
        .param("DateEnd", std::string("2999-12-31"))
        .param("CustomerCode", s.CustomerNo);
    OpenCRMConnection();
    fibContactTask.param("CustomerCode", s.CustomerNo);
    const TaskAccess access = TaskAccess::ForSession();
    fibTasks.setSql(kTasksSql + access.sql("A") + kTasksOrder);
    access.bind(fibTasks);
    fibTasks.param("CustomerCode", s.CustomerNo);
    qryCustomer.open();
    qrySales.open();
    fibContactTask.open();
    fibTasks.open();

    QueryReportData customers(qryCustomer), contacts(fibContactTask), sales(qrySales), tasks(fibTasks);
    report::Report& r = SessionReport();
    auto b1 = r.bindDataSet("repCustomers", customers);
    auto b2 = r.bindDataSet("repContactTask", contacts);
    auto b3 = r.bindDataSet("repSales", sales);
    auto b4 = r.bindDataSet("repTasks", tasks);

    const std::string company = GetPastelCompanyName();
    std::string titles[5];
    for (int n = 1; n <= 5; ++n) titles[n - 1] = GetCustomerUserTitle(n);
    std::string stem = SafeFileNamePart(customer);
    if (stem.empty()) stem = "customer";
    const std::string name = stem + "_" + ReportTimeStamp() + ".pdf";
    const auto pdf = ProduceReport("customersheet.fr3", name, [&](report::Report& rep) {
        SetReportStrVariable(&rep, "_CoName", company);
        for (int n = 1; n <= 5; ++n) SetReportStrVariable(&rep, "UserDefined" + std::to_string(n), titles[n - 1]);
        rep.setVariable("TopN", std::to_string(*topN));
        rep.setVariable("ShowGraph", "1");
        SetReportStrVariable(&rep, "GraphType", byQuantity ? "Product Graph by Quantities" : "Product Graph by value");
        rep.setVariable("DateStart", "#1980-01-01#");
        rep.setVariable("DateEnd", "#2999-12-31#");
        rep.setVariable("UserID", std::to_string(s.CRMUser));
    });
    download.download(pdf, pdf.filename().string(), "application/pdf");
}
