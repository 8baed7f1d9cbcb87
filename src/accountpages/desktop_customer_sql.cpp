/*
 * Holds the SQL the customer desktop and its accounting tabs run, either as plain statements with
 * named parameters or as GridStatement descriptions whose columns, from, where, sqlNames and
 * default order are assembled into grid queries. Callers bind the parameters by name, so a renamed
 * placeholder has to be renamed where it is bound too. The totals queries repeat the conditions of
 * their grid statements, so the sums cover the same rows. CREDIT_SIGNED negates quantities and
 * discounts of document types 4 and 104, and balancesPerPeriod builds running sums over the period
 * columns.
 */
#include "accountpages/desktop_customer_sql.h"

#include <cstdio>

namespace customer_sql {

// No where is given here; the page fills it from the access rule and the typed text on a copy of
// this statement.
const GridStatement list{
    .columns = "CustomerCode, CustomerDesc, PostAddress01",
    .from = "FROM CustomerMaster",
    .defaultOrder = "order by CustomerCode"};

// Reads every column; the page uses CustomerDesc, PostAddress01 to 05 and CustomerCode.
const char* const header = "SELECT * from Customermaster where CustomerCode = :CustomerCode";

// Selects the columns kContactColumns names, plus CODE and CONTACTCODE.
const char* const contacts =
    "SELECT A.CODE, A.CONTACTCODE, A.SALESMAN, A.CONTACT, A.TELEPHONE, A.CELLPHONE, A.FAX, A.EMAIL, A.KNOWNAS, "
    "A.JOBTITLE FROM ACTCONTACT A WHERE A.CODE = :CustomerCode ORDER BY A.CODE, A.CONTACTCODE";

// CODE and CONTACTCODE together pick the row, and the page treats an update count other than 1 as
// a missing contact.
const char* const updateContact =
    "UPDATE ACTCONTACT SET CONTACT = :CONTACT, KNOWNAS = :KNOWNAS, SALESMAN = :SALESMAN, TELEPHONE = :TELEPHONE, "
    "FAX = :FAX, CELLPHONE = :CELLPHONE, EMAIL = :EMAIL, JOBTITLE = :JOBTITLE "
    "WHERE CODE = :CODE AND CONTACTCODE = :CONTACTCODE";

// PRIVATESHOW is 'Personal' for the user's own private task, 'Lock' for another user's private
// task and 'OK' for the rest, which is why :USERID appears twice. With openOnly, the OPENCLOSED=1
// condition goes in before the ORDER BY on ACTIONDATE.
std::string tasks(bool openOnly) {
    return std::string(
               "SELECT A.*, B.CONTACT, B.TELEPHONE, B.EMAIL, C.CRMID, C.FULLNAME, D.REFERENCE AS SALESOPPNO, "
               "E.TITLE AS BRANCHTITLE, CASE WHEN (A.PRIVATE = 1 AND A.USERID = :USERID) THEN 'Personal' "
               "WHEN (A.PRIVATE = 1 AND A.USERID <> :USERID) THEN 'Lock' ELSE 'OK' END AS PRIVATESHOW "
               "FROM TASKS A LEFT OUTER JOIN ACTCONTACT B ON B.CODE = A.ACCOUNT AND B.CONTACTCODE = A.CONTACTCODE "
               "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID "
               "LEFT OUTER JOIN BRANCH E ON E.ID = A.STOREID WHERE A.ACCOUNT = :ACCOUNT AND A.CONTACTTYPE = :CONTACTTYPE") +
           (openOnly ? " AND A.OPENCLOSED=1" : "") + " ORDER BY A.ACTIONDATE";
}

// STATUS codes 1 to 6 become text in the select list, and any other code gives NULL. sqlNames
// lists the grid columns that a request may filter or sort on, with the SQL each maps to. With
// Window None, the page cuts out the requested rows itself.
const GridStatement opportunities{
    .columns = "ID, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, REFERENCE, SALES, COSTS, CREATED, CLOSED, SALESWON, COMPLETE, "
               "BRIEFDETAILS, WINPERCENT, CASE STATUS WHEN 1 THEN 'In Progress' WHEN 2 THEN 'Won' "
               "WHEN 3 THEN 'UnSuccessful' WHEN 4 THEN 'Abandonded' WHEN 5 THEN 'Suspended' WHEN 6 THEN 'Duplicate' "
               "END AS STATUS",
    .from = "FROM OPPHEADER",
    .where = "OPTYPE = :OPTYPE AND ACCOUNT = :ACCOUNT",
    .sqlNames = {{"STATUS", "STATUS"}, {"COMPLETE", "COMPLETE"}, {"CREATED", "CREATED"}, {"TITLE", "TITLE"},
                 {"REFERENCE", "REFERENCE"}, {"SALES", "SALES"}, {"SALESWON", "SALESWON"}, {"COSTS", "COSTS"},
                 {"WINPERCENT", "WINPERCENT"}},
    .defaultOrder = "Order by Reference",
    .window = GridStatement::Window::None};

// Same fixed where as opportunities, without the request's filters, so the totals cover all of the
// customer's opportunities of the bound OPTYPE.
const char* const opportunityTotals =
    "SELECT SUM(SALES) AS SALES, SUM(SALESWON) AS SALESWON FROM OPPHEADER WHERE OPTYPE = :OPTYPE AND ACCOUNT = :ACCOUNT";

namespace {
// Bound by name: the customer code, two document types and an inclusive range on DocumentDate.
const char* const kDocumentConditions =
    "A.CustomerCode = :CustomerCode and A.DocumentType in (:DocumentPosted, :DocumentNotPosted) "
    "and A.DocumentDate >= :DateStart and A.DocumentDate <= :DateEnd";
// Fixed document types 3, 103, 4, 104, 5 and 105, an inclusive range on the line date DDate, and
// SearchType 7 left out.
const char* const kProductConditions =
    "A.DocumentType in (3,103,4,104,5,105) and A.CustomerCode = :CustomerCode and A.DDate >= :DateStart "
    "and A.DDate <= :DateEnd and A.SearchType <> 7";
// Negates the named column for lines of type 4 or 104 and leaves others as stored. For example,
// Qty 5 on a type 104 line reads -5, so sums net the two kinds.
#define CREDIT_SIGNED(col) "CASE WHEN A.DocumentType IN (4,104) THEN -A." col " ELSE A." col " END"
}  // namespace

// SalesmanName and JobName come from left joins, so a document whose salesman or cost code has no
// match still appears, with those empty.
const GridStatement documents{
    .columns = "A.DocumentNumber, A.DocumentDate, A.OrderNumber, A.SalesmanCode, A.CostCode, A.ExchangeRate, A.Total, "
               "A.TotalTax, A.FCurrTotal, A.FCurrTotalTax, B.Description as SalesmanName, C.JCDesc as JobName",
    .from = "FROM HistoryHeader A LEFT OUTER JOIN Salesmanmaster B ON A.Salesmancode = B.Code "
            "LEFT OUTER JOIN CostCodes C ON A.CostCode = C.JobCode",
    .where = kDocumentConditions,
    // a search in the salesman's and the project's column searches their codes
    .sqlNames = {{"DocumentNumber", "A.DocumentNumber"}, {"DocumentDate", "A.DocumentDate"},
                 {"OrderNumber", "A.OrderNumber"}, {"SalesmanName", "A.SalesmanCode"}, {"JobName", "A.CostCode"},
                 {"ExchangeRate", "A.ExchangeRate"}, {"Total", "A.Total"}, {"TotalTax", "A.TotalTax"},
                 {"FCurrTotal", "A.FCurrTotal"}, {"FCurrTotalTax", "A.FCurrTotalTax"}},
    .defaultOrder = "Order by A.DocumentNumber"};

// Repeats the text of kDocumentConditions word for word and adds the row count N beside the four
// sums.
const char* const documentTotals =
    "SELECT SUM(A.TOTAL) AS TOTAL, SUM(A.TOTALTAX) AS TOTALTAX, SUM(A.FCURRTOTAL) AS FCURRTOTAL, "
    "SUM(A.FCURRTOTALTAX) AS FCURRTOTALTAX, COUNT(*) AS N FROM HistoryHeader A WHERE "
    "A.CustomerCode = :CustomerCode and A.DocumentType in (:DocumentPosted, :DocumentNotPosted) "
    "and A.DocumentDate >= :DateStart and A.DocumentDate <= :DateEnd";

// Counts headers with this number for the customer under either bound document type; 0 when none
// matches.
const char* const documentOfCustomer =
    "SELECT COUNT(*) AS N FROM HistoryHeader WHERE DocumentNumber = :DocumentNumber AND CustomerCode = :CustomerCode "
    "AND DocumentType in (:DocumentPosted, :DocumentNotPosted)";

// sqlNames maps Qty and the discount columns to their CREDIT_SIGNED expressions, so filtering or
// sorting on them uses the signed value the grid shows.
const GridStatement productSales{
    .columns = "A.DocumentNumber, A.DocumentType, A.LinkNum, A.DDate, A.ItemCode, A.Description, A.UnitUsed, "
               CREDIT_SIGNED("Qty") " AS Qty, A.UnitPrice, A.FCurrUnitPrice, " CREDIT_SIGNED("DiscountAmount")
               " AS DiscountAmount, " CREDIT_SIGNED("FCDiscountAmount")
               " AS FCDiscountAmount, B.OrderNumber, D.InvGroup, C.Category, E.ICDesc, F.Description as IGrpDescription",
    .from = "FROM HISTORYLINES A INNER JOIN HISTORYHEADER B ON B.DocumentNumber = A.DocumentNumber "
            "AND B.DocumentType = A.DocumentType LEFT OUTER JOIN INVENTORY C ON C.ItemCode = A.ItemCode "
            "LEFT OUTER JOIN MultiStoreTrn D ON D.ItemCode = A.ItemCode AND A.MultiStore = D.StoreCode "
            "LEFT OUTER JOIN InventoryCategory E ON C.Category = E.ICCODE "
            "LEFT OUTER JOIN InventoryGroups F ON D.InvGroup = F.InvGroup",
    .where = kProductConditions,
    .sqlNames = {{"DocumentNumber", "A.DocumentNumber"}, {"DDate", "A.DDate"}, {"ItemCode", "A.ItemCode"},
                 {"Description", "A.Description"}, {"UnitUsed", "A.UnitUsed"}, {"Qty", CREDIT_SIGNED("Qty")},
                 {"UnitPrice", "A.UnitPrice"}, {"DiscountAmount", CREDIT_SIGNED("DiscountAmount")},
                 {"FCurrUnitPrice", "A.FCurrUnitPrice"}, {"FCDiscountAmount", CREDIT_SIGNED("FCDiscountAmount")},
                 {"ICDesc", "E.ICDesc"}, {"IGrpDescription", "F.Description"}, {"OrderNumber", "B.OrderNumber"},
                 {"DocumentType", "A.DocumentType"}},
    .defaultOrder = "Order by A.ItemCode, A.DDate, A.DocumentNumber, A.LinkNum"};

// The same rows as the grid (the header join included), so the totals match what is shown.
const char* const productSalesTotals =
    "SELECT SUM(" CREDIT_SIGNED("Qty") ") AS Qty, SUM(" CREDIT_SIGNED("DiscountAmount") ") AS DiscountAmount, "
    "SUM(" CREDIT_SIGNED("FCDiscountAmount") ") AS FCDiscountAmount, COUNT(*) AS N FROM HISTORYLINES A "
    "INNER JOIN HISTORYHEADER B ON B.DocumentNumber = A.DocumentNumber AND B.DocumentType = A.DocumentType WHERE "
    "A.DocumentType in (3,103,4,104,5,105) and A.CustomerCode = :CustomerCode and A.DDate >= :DateStart "
    "and A.DDate <= :DateEnd and A.SearchType <> 7";

// A product-sales row is one line of one document: (type, line, number) print the right document.
const char* const productSalesLine =
    "SELECT COUNT(*) AS N FROM HistoryHeader WHERE DocumentNumber = :DocumentNumber AND DocumentType = :DocumentType "
    "AND CustomerCode = :CustomerCode";

// Lines of type 102 documents that still have a non-zero QtyLeft, ordered by document and line.
const char* const openOrders =
    "SELECT A.DocumentNumber, A.DocumentDate, A.OrderNumber, B.ItemCode, B.Description, B.Qty, B.QtyLeft, "
    "B.DiscountAmount, B.FCDiscountAmount, B.MultiStore, B.LinkNum FROM HistoryHeader A INNER JOIN HistoryLines B "
    "ON B.DocumentNumber = A.DocumentNumber AND B.DocumentType = A.DocumentType WHERE A.DocumentType = 102 "
    "AND A.CustomerCode = :CustomerCode AND B.QtyLeft <> 0 ORDER BY A.DocumentNumber, B.LinkNum";

// A CurrencyCode of 0 shows as 'Home' instead of the joined currency description.
const char* const information =
    "SELECT A.Category, A.ExemptRef, A.LastCrDate, A.LastCrAmount, A.Blocked, A.CurrencyCode, A.CreditLimit, "
    "A.UserDefined01, A.UserDefined02, A.UserDefined03, A.UserDefined04, A.UserDefined05, B.CCDesc, "
    "IF(A.CurrencyCode=0, 'Home', C.CurrDesc) as CurrencyName FROM CustomerMaster A "
    "LEFT OUTER JOIN CustomerCategories B ON A.Category=B.CCCode LEFT OUTER JOIN CurrencyFile C "
    "ON C.CurrCode=A.CurrencyCode WHERE A.CustomerCode = :CustomerCode";

// Thirteen period columns each for This and Last, with a total of all thirteen for each.
const char* const salesPerPeriod =
    "SELECT SalesThis01, SalesThis02, SalesThis03, SalesThis04, SalesThis05, SalesThis06, SalesThis07, SalesThis08, "
    "SalesThis09, SalesThis10, SalesThis11, SalesThis12, SalesThis13, SalesThis01 + SalesThis02 + SalesThis03 + "
    "SalesThis04 + SalesThis05 + SalesThis06 + SalesThis07 + SalesThis08 + SalesThis09 + SalesThis10 + SalesThis11 + "
    "SalesThis12 + SalesThis13 AS TotalThisSales, SalesLast01, SalesLast02, SalesLast03, SalesLast04, SalesLast05, "
    "SalesLast06, SalesLast07, SalesLast08, SalesLast09, SalesLast10, SalesLast11, SalesLast12, SalesLast13, "
    "SalesLast01 + SalesLast02 + SalesLast03 + SalesLast04 + SalesLast05 + SalesLast06 + SalesLast07 + SalesLast08 + "
    "SalesLast09 + SalesLast10 + SalesLast11 + SalesLast12 + SalesLast13 AS TotalLastSales FROM CUSTOMERMASTER "
    "WHERE CustomerCode = :CustomerCode";

// Builds cumulative columns: each BalanceLastNN is the sum of BalanceLast01 to NN, and each
// BalanceThisNN adds BalanceThis01 to NN onto all thirteen BalanceLast columns, e.g. BalanceThis02
// = BalanceLast01 + ... + BalanceLast13 + BalanceThis01 + BalanceThis02. The aliases reuse the
// stored names, so callers read running balances under those names.
std::string balancesPerPeriod() {
    // Large enough for the 13-character names plus the terminator.
    char name[32];
    std::string sum, columns;
    for (int n = 1; n <= 13; ++n) {
        std::snprintf(name, sizeof name, "BalanceLast%02d", n);
        sum += (n > 1 ? " + " : "") + std::string(name);
        columns += (n > 1 ? ", " : "") + sum + " AS " + name;
    }
    // Keeps the full thirteen-term BalanceLast sum as the base of every BalanceThis column.
    const std::string lastYear = sum;
    sum.clear();
    for (int n = 1; n <= 13; ++n) {
        std::snprintf(name, sizeof name, "BalanceThis%02d", n);
        // The leading " + " is needed because sum is appended after lastYear.
        sum += " + " + std::string(name);
        columns += ", " + lastYear + sum + " AS " + name;
    }
    return "SELECT " + columns + " FROM CustomerMaster WHERE CustomerCode = :CustomerCode";
}

}  // namespace customer_sql
