#pragma once
// The customer desktop: on the left the customers the user may see (a list filtered on the server
// as the user types), on the right the chosen customer (the session's CustomerNo) with its name,
// postal address and logo, and tabs: contacts (editable through the grid's form), tasks, sales
// opportunities, and the accounting tabs (open orders, documents, product sales, additional
// information, balances; desktop_customer_tabs.cpp). Printed documents open in the page's PDF
// viewer. From the tabs a task or an opportunity opens in its desktop page, which returns here.
//
// The access rule is checked for the chosen customer on every render and click: a customer the
// user may not see shows as no customer.
#include <cstddef>
#include <optional>
#include <string>

#include "accountpages/desktop_customer_tabs.h"
#include "corepages/desktop_page.h"
#include "library/account_access.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/controls/panel_list.h"

namespace data {
class Query;
}

class TqorCustomer : public DesktopPage {
public:
    explicit TqorCustomer(web::PageContext& ctx);

    void LoadCustomer();
    void LoadCustomerTasks();
    // The chosen customer's code when the user may see it; empty otherwise.
    const std::string& CustomerCode() const { return customer_; }

    // --- layout ---
    web::Label lblfooter{this, "lblfooter"};
    web::LockIndicator IWCGJQLockIndicator1{this, "IWCGJQLockIndicator1", "Please wait loading data..."};
    web::PanelList qorcustlist{this, "qorcustlist", "edtcustfilter"};

    // --- the customer header ---
    web::Region regdesktopaddr{this, "regdesktopaddr"};
    web::Label vwcustomername{&regdesktopaddr, "vwcustomername"};
    web::Label vwpostaladdress01{&regdesktopaddr, "vwpostaladdress01"};
    web::Label vwpostaladdress02{&regdesktopaddr, "vwpostaladdress02"};
    web::Label vwpostaladdress03{&regdesktopaddr, "vwpostaladdress03"};
    web::Label vwpostaladdress04{&regdesktopaddr, "vwpostaladdress04"};
    web::Label vwpostaladdress05{&regdesktopaddr, "vwpostaladdress05"};
    web::Image imgcompany{&regdesktopaddr, "imgcompany"};

    // --- the tabs ---
    web::Tabs pnldetails{this, "pnldetails"};
    web::TabPage tabcontacts{&pnldetails, "tabcontacts", "Contact Details"};
    web::TabPage tabtasks{&pnldetails, "tabtasks", "Tasks"};
    web::TabPage tabsalesopps{&pnldetails, "tabsalesopps", "Sales Opportunities"};
    web::TabPage tabOpenOrder{&pnldetails, "tabOpenOrder", "Open Orders"};
    web::TabPage tabdocuments{&pnldetails, "tabdocuments", "Documents"};
    web::TabPage tabproductsales{&pnldetails, "tabproductsales", "Product Sales"};
    web::TabPage tabInfo{&pnldetails, "tabInfo", "Additional Info"};
    web::TabPage tabBalances{&pnldetails, "tabBalances", "Balances"};

    web::DataGrid gridcontacts;
    web::Region regoption{&tabtasks, "regoption"};
    web::Button btnTaskView{&regoption, "btnTaskView", "View Task...", {}, web::Button::Mode::Async};
    web::CheckBox cbviewopen{&regoption, "cbviewopen", "View open items only"};
    web::DataGrid gridtasks;
    web::DataGrid gridsalesopp;

    // The accounting tabs.
    CustomerAccountingTabs accounting;

private:
    void IWAppFormRender() override;
    void qorcustlistClick(const std::string& code);
    void btnTaskViewJQEventsClick();
    void gridsalesoppStatusClick(const std::string& id);

    void fillCustomerList(const web::FetchRequest& r, web::FetchAnswer& a);
    void fillContacts();
    void fillTasks();
    void fillOpportunities(const web::FetchRequest& r, web::FetchAnswer& a);
    std::size_t readOpportunities(data::Query& q, const web::FetchRequest& r, web::FetchAnswer& a);
    std::vector<std::optional<std::string>> opportunityTotals();
    web::GridErrors saveContact(const std::string& contactCode, const web::GridValues& values);

    std::string customer_;  // CustomerNo trimmed, when the access rule lets the user see it
    std::optional<AccessCondition> listAccess_;  // the customer list's rule, read once per render
};

// The address of a customer's logo: "/companyimg/<code>.png" when that file exists in the content
// folder and the code is a plain file name, else "/companyimg/nocustomer.png".
std::string CustomerLogoUrl(const std::string& customerCode);
