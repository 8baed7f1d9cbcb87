#pragma once
// The supplier list: suppliers whose name contains the search text, less those that ACTVALID hides
// from the user.
#include "accountpages/account_list_page.h"

class TcrmSupplier : public AccountListPage {
public:
    explicit TcrmSupplier(web::PageContext& ctx);

    web::Html RenderSupplierList();

private:
    void btnsearchClick() override;
    web::Html renderList() override { return RenderSupplierList(); }
    std::size_t listWindow(const std::string& text, std::size_t offset, std::size_t limit, web::ListView& list) override;
    bool mayOpen(const std::string& code) override;
    void storeKey(const std::string& code) override;
};
