#pragma once
// The customer list: customers whose name contains the search text, with the contact details of
// their own (account-level) delivery address, as far as the access rule lets the user see them.
#include "accountpages/account_list_page.h"

class TcrmCustomers : public AccountListPage {
public:
    explicit TcrmCustomers(web::PageContext& ctx);

    web::Html RenderCustomerList();

private:
    web::Button btncustomercreate{this, "btncustomercreate", "Create Customer", [this] { btncustomercreateClick(); }};

    void btnsearchClick() override;
    void btncustomercreateClick();
    web::Html renderList() override { return RenderCustomerList(); }
    std::size_t listWindow(const std::string& text, std::size_t offset, std::size_t limit, web::ListView& list) override;
    bool mayOpen(const std::string& code) override;
    void storeKey(const std::string& code) override;
};
