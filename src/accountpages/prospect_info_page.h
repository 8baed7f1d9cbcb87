#pragma once
// The prospect information page: one prospect of the CRM database with its addresses, main
// contact card, details, tags and further contacts (each with its tags and a "New Task" link). From
// here the user opens a new task or sales opportunity, edits the prospect or creates another.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"

#include <string>

class Tcrmprospectinfo : public ClassicPage {
public:
    explicit Tcrmprospectinfo(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

    web::Html RenderContacts();
    web::Html RenderInfo();
    web::Html RenderTags();

private:
    StandardButtons buttons{this, "Main menu"};
    web::Button btnsearch, btnnewtask, btnsalesopp, btnedit, btncustomercreate;
    web::Label lblname{this, "lblname"}, lblpostaddress{this, "lblpostaddress"}, lbldeladdress{this, "lbldeladdress"},
        lblcontact{this, "lblcontact"};
    web::ClickGrid ContactList;

    void IWAppFormCreate();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;

    void btneditClick();
    void btncustomercreateClick();
};
