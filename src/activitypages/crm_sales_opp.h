#pragma once
// The classic opportunity list: every opportunity in progress that the user may see (the account
// access rule applies to its account, in the statement), each entry opening the entry page on that
// opportunity. The list shows 50 and the count of all; "More" loads the next 50.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/list_pager.h"

#include <cstddef>

class Tcrmsalesopp : public ClassicPage {
public:
    explicit Tcrmsalesopp(web::PageContext& ctx);

    web::Html RenderSalesList();

private:
    web::ClickGrid salesopplist{this, "salesopplist", [this](const std::string& id) { salesopplistColumns0Click(id); }};
    web::ListPager salesopppages{this, "salesopplistmore", salesopplist,
                                 [this](std::size_t offset, std::size_t limit, web::ListView& list) {
                                     return SalesListWindow(offset, limit, list);
                                 }};
    StandardButtons buttons{this};

    // The opportunities from offset (at most limit); the number in all.
    std::size_t SalesListWindow(std::size_t offset, std::size_t limit, web::ListView& list);

    void salesopplistColumns0Click(const std::string& id);
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};
