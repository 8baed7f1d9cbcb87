#include "accountpages/account_list_page.h"

#include "corepages/page_navigation.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <utility>

AccountListPage::AccountListPage(web::PageContext& ctx, const Names& names)
    : ClassicPage(ctx, names.templateFile),
      searchEdit(this, names.searchEdit),
      btnsearch(this, "btnsearch", "Search", [this] { btnsearchClick(); }),
      grid(this, names.grid, [this](const std::string& key) { columns0Click(key); }),
      pager(this, std::string(names.grid) + "more", grid,
            [this](std::size_t offset, std::size_t limit, web::ListView& list) {
                return listWindow(listedText_, offset, limit, list);
            }),
      listTag_(Poco::toUpper(std::string(names.grid))),
      infoPage_(names.infoPage) {
    setTitle(names.title);
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    searchEdit.setEnterButton(btnsearch);  // Enter in the search box searches
}

std::string AccountListPage::takeSearchText() { return Poco::trim(std::exchange(FSearchName, {})); }

web::Html AccountListPage::renderPagedList(const char* filterPlaceholder, const char* dividerText) {
    listedText_ = takeSearchText();
    if (listedText_.empty()) {
        pager.hide();
        return {};
    }
    return pager.render(filterPlaceholder, dividerText);
}

void AccountListPage::btnsearchClick() { FSearchName = searchEdit.text(); }

web::Html AccountListPage::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == listTag_) return renderList();
    return {};
}

void AccountListPage::columns0Click(const std::string& key) {
    if (!mayOpen(key)) {
        notify("This account is not available to you.", web::MessageKind::Error);
        return;
    }
    storeKey(key);
    GoToRegisteredPage(*this, infoPage_);
}

void CheckAccountingConnection() { UserSession().conPastel.connect(); }

