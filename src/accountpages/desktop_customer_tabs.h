#pragma once
// The accounting tabs of the customer desktop (TqorCustomer): open orders, documents, product
// sales, additional information and balances of the chosen customer, read from the accounting
// database, and the printed document of a grid row shown in the page's PDF viewer.
//
// Documents and product sales are read when the user asks ("Load documents", "Load Sales") for
// the dates shown then; their rows, sort and footer totals keep those conditions until the next
// load. Totals are sums of the database's numbers under the very conditions of the rows. A
// document is printed only when it belongs to the customer shown.
#include <optional>
#include <string>
#include <vector>

#include "platform/web/controls/choice.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/controls/date_time.h"

class TqorCustomer;

class CustomerAccountingTabs {
public:
    explicit CustomerAccountingTabs(TqorCustomer& page);

    // The document types of the list (its OnCreate).
    void FillDocumentTypes();
    // Both date ranges to the current month (every render of the page).
    void SetCurrentMonth();
    // Information, balances and open orders of the page's customer, and empty documents and
    // product sales (LoadCustomer).
    void LoadCustomer();

    void LoadDocuments();
    void LoadProductSales();
    void LoadInfoAndBalances();
    void LoadOpenOrders();

    // --- "Documents" ---
    web::Region regdocuments;
    web::Label lbldocumenttype{&regdocuments, "lbldocumenttype", "Document type"};
    web::ComboBox cbdocumenttype{&regdocuments, "cbdocumenttype"};
    web::Label lbldocdatestart{&regdocuments, "lbldocdatestart", "Date Start"};
    web::DatePicker docdatestart{&regdocuments, "docdatestart"};
    web::Label lbldocdateend{&regdocuments, "lbldocdateend", "Date End"};
    web::DatePicker docdateend{&regdocuments, "docdateend"};
    web::Button btndocuments;
    web::DataGrid griddocuments;
    // --- "Product Sales" ---
    web::Region regproductsales;
    web::Label lblprddatestart{&regproductsales, "lblprddatestart", "Date Start"};
    web::DatePicker prddatestart{&regproductsales, "prddatestart"};
    web::Label lblprddateend{&regproductsales, "lblprddateend", "Date End"};
    web::DatePicker prddateend{&regproductsales, "prddateend"};
    web::Button btnload;
    web::DataGrid gridproductsales;
    // --- "Additional Info", "Balances", "Open Orders" ---
    web::DataGrid gridInfo;
    web::DataGrid gridbalances;
    web::DataGrid gridorders;

private:
    // The conditions the rows of a grid were loaded with; the rows, the sort and the totals use them.
    struct Loaded {
        std::string customer;
        int posted = 0, notPosted = 0;  // documents only
        std::string start, end;         // "yyyy-mm-dd"
    };
    void fillDocuments(const web::FetchRequest& r, web::FetchAnswer& a);
    void fillProductSales(const web::FetchRequest& r, web::FetchAnswer& a);
    std::vector<std::optional<std::string>> documentTotals();
    std::vector<std::optional<std::string>> productSalesTotals();
    void printDocument(const std::string& number);
    void printProductSalesDocument(const std::string& key);
    void showPdf(const std::string& file, const std::string& number);

    TqorCustomer& page_;
    std::optional<Loaded> documents_, productSales_;
    std::vector<std::optional<std::string>> orderTotals_;
};
