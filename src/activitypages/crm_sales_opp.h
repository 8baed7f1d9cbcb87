#pragma once
// The classic opportunity list: every opportunity in progress that the user may see (the account
// access rule applies to its account), each entry opening the entry page on that opportunity.
#include "corepages/classic_page.h"
#include "platform/web/click_grid.h"

class Tcrmsalesopp : public ClassicPage {
public:
    explicit Tcrmsalesopp(web::PageContext& ctx);

    web::Html RenderSalesList();

private:
    web::ClickGrid salesopplist{this, "salesopplist", [this](const std::string& id) { salesopplistColumns0Click(id); }};
    StandardButtons buttons{this};

    void salesopplistColumns0Click(const std::string& id);
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};
