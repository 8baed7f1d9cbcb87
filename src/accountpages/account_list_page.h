#pragma once
// What the four account and item list pages share: a search edit and "Search", a list tag that
// shows what the last search found (once, at the render after the press), a hidden click grid that
// receives the touch on an entry, and the standard buttons.
//
// The list shows its first 50 entries and the count of all; "More" loads the next 50 through the
// data route (web::ListPager), for the search text of the list on the page.
//
// A touch arrives only with a key this page rendered (the click grid checks that); the page checks
// it against the access rule once more before it stores it in the session and opens the entry's
// information page. Until that page is installed, the touch shows the menu's notice.
#include "corepages/classic_page.h"
#include "library/text_cut.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/list_pager.h"

#include <cstddef>

#include <string>

class AccountListPage : public ClassicPage {
public:
    struct Names {
        const char* templateFile;  // "crmcustomers.html"
        const char* title;         // "Customers"
        const char* searchEdit;    // "edtcustomer"
        const char* grid;          // "customerlist"; its name in capitals is the list tag, and
                                   // the fetch control of its later windows is "customerlistmore"
        const char* infoPage;      // the registered name of the page a touch opens
    };

    AccountListPage(web::PageContext& ctx, const Names& names);

protected:
    web::Edit searchEdit;
    web::Button btnsearch;
    web::ClickGrid grid;
    StandardButtons buttons{this};
    std::string FSearchName;
    web::ListPager pager;

    // The search text for the list being rendered now, trimmed; FSearchName is cleared, so the
    // next render shows no list until "Search" is pressed again. Empty: no list at all.
    std::string takeSearchText();

    // "Search": keeps the typed text for the next render. Pages on the accounting database check
    // first that it can be reached, so a failure ends the press before the text is kept.
    virtual void btnsearchClick();
    // The page's list for the list tag.
    virtual web::Html renderList() = 0;
    // The list tag's answer from listWindow: the first window for the text of the last "Search"
    // (and the count of every entry it finds), or no list at all.
    web::Html renderPagedList(const char* filterPlaceholder, const char* dividerText);
    // Writes the entries for the search text from offset (at most limit) and answers how many the
    // search finds in all (under the access rule, as the entries).
    virtual std::size_t listWindow(const std::string& text, std::size_t offset, std::size_t limit,
                                   web::ListView& list) = 0;
    // Whether the logged-in user may open this account (the access rule, row form).
    virtual bool mayOpen(const std::string& key) = 0;
    // Stores the touched key in the page's session property.
    virtual void storeKey(const std::string& key) = 0;

private:
    std::string listTag_, infoPage_;
    std::string listedText_;   // the search text of the list on the page
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) final;
    void columns0Click(const std::string& key);
};

// Opens the session's accounting connection when it is closed and keeps it open for the list:
// the search press of the accounting lists reports an unreachable database before it keeps the
// text. (Connecting and disconnecting on every search cost a connection per press.)
void CheckAccountingConnection();
