#pragma once
// The inventory list: items whose description contains the search text, with their category and
// the stock on hand of the main store. Items without a main-store row are not listed.
#include "accountpages/account_list_page.h"

class Tcrminventory : public AccountListPage {
public:
    explicit Tcrminventory(web::PageContext& ctx);

    web::Html RenderInventoryList();

private:
    void btnsearchClick() override;
    web::Html renderList() override { return RenderInventoryList(); }
    std::size_t listWindow(const std::string& text, std::size_t offset, std::size_t limit, web::ListView& list) override;
    bool mayOpen(const std::string&) override { return true; }   // items are open to every user
    void storeKey(const std::string& code) override;
};
