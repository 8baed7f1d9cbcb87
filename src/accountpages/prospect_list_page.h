#pragma once
// The prospect list: prospects of the CRM database whose name contains the search text, with their
// main contact, less those that ACTVALID hides from the user.
#include "accountpages/account_list_page.h"

class TcrmProspects : public AccountListPage {
public:
    explicit TcrmProspects(web::PageContext& ctx);

    web::Html RenderProspectList();

private:
    web::Button btncustomercreate{this, "btncustomercreate", "Create Customer", [this] { btncustomercreateClick(); }};
    web::Button btnnew{this, "btnnew", "New", [this] { btnnewClick(); }};

    void btnsearchClick() override;
    void btncustomercreateClick();
    void btnnewClick();
    web::Html renderList() override { return RenderProspectList(); }
    std::size_t listWindow(const std::string& text, std::size_t offset, std::size_t limit, web::ListView& list) override;
    bool mayOpen(const std::string& code) override;
    void storeKey(const std::string& code) override;
};
