#pragma once
// The supplier information page: one supplier of the accounting database (the session's Supplier)
// with its addresses and main contact, details, balances and purchases per period, purchased and
// returned products, tags and its contacts of the CRM database with their tags. From it the user
// starts a task for the supplier or returns to the supplier list.
//
// The labels are read when the page is created, the tags at every render.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"

class TcrmSupplierInfo : public ClassicPage {
public:
    explicit TcrmSupplierInfo(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

    web::Html RenderContact();
    web::Html RenderPurchases();
    web::Html RenderBalance();
    web::Html RenderInfo();
    web::Html RenderProducts();
    web::Html RenderTags();

private:
    web::Label lblname{this, "lblname"};
    web::Label lblpostaddress{this, "lblpostaddress"};
    web::Label lbldeladdress{this, "lbldeladdress"};
    web::Label lblcontact{this, "lblcontact"};
    // The contact rows carry no link to it, so it never receives a click; kept for its name.
    web::ClickGrid ContactList{this, "ContactList", [this](const std::string& code) { ContactListColumns0Click(code); }};
    web::Button btnnewtask{this, "btnnewtask", "New Task", [this] { btnnewtaskClick(); }};
    web::Button btnsearch{this, "btnsearch", "Find supplier", [this] { btnsearchClick(); }};
    StandardButtons buttons{this, "Main menu"};

    void IWAppFormCreate();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void ContactListColumns0Click(const std::string& code);
    void btnnewtaskClick();
    void btnsearchClick();
};
