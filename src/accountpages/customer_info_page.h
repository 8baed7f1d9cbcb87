#pragma once
// The customer information page: one customer of the accounting database (the session's
// CustomerNo) with its addresses and main contact, details, balances and sales per period, open
// sales order lines, invoiced and credited products, tags and further delivery addresses with
// their tags. From it the user starts a task or an opportunity, or opens the customer's product
// sales, its reports, the quick creation or the customer list.
//
// The labels are read when the page is created, the tags at every render.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"

class Tcrmcustomerinfo : public ClassicPage {
public:
    explicit Tcrmcustomerinfo(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

    web::Html RenderContacts();
    web::Html RenderSales();
    web::Html RenderBalance();
    web::Html RenderInfo();
    web::Html RenderProducts();
    web::Html RenderOpenOrders();
    web::Html RenderTags();

private:
    web::Label lblname{this, "lblname"};
    web::Label lblpostaddress{this, "lblpostaddress"};
    web::Label lbldeladdress{this, "lbldeladdress"};
    web::Label lblcontact{this, "lblcontact"};
    web::ClickGrid ContactList{this, "ContactList", [this](const std::string& code) { ContactListColumns0Click(code); }};
    web::Button btnnewtask{this, "btnnewtask", "New Task", [this] { btnnewtaskClick(); }};
    web::Button btnsalesopp{this, "btnsalesopp", "New Sales opportunity", [this] { btnsalesoppClick(); }};
    web::Button btnSales{this, "btnSales", "Product Sales", [this] { btnSalesClick(); }};
    web::Button btncustinfo{this, "btncustinfo", "Customer information", [this] { btncustinfoClick(); }};
    web::Button btncustomerbudget{this, "btncustomerbudget", "Customer Budgets", [this] { btncustomerbudgetClick(); }};
    web::Button btncustomercreate{this, "btncustomercreate", "Create Customer", [this] { btncustomercreateClick(); }};
    web::Button btnNote{this, "btnNote", "Customer Note", [this] { btnNoteClick(); }};
    web::Button btnsearch{this, "btnsearch", "Find customer", [this] { btnsearchClick(); }};
    StandardButtons buttons{this, "Main menu"};

    void IWAppFormCreate();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void ContactListColumns0Click(const std::string& code);
    void btnnewtaskClick();
    void btnsalesoppClick();
    void btnSalesClick();
    void btncustinfoClick();
    void btncustomerbudgetClick();
    void btncustomercreateClick();
    void btnNoteClick();
    void btnsearchClick();
};
