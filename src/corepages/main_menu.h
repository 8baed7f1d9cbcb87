#pragma once
// The classic main menu: one button per page family. A button leads to its page by the name the
// page is registered under (see web::PageRegistry); a family whose pages are not installed shows
// the notice kNotAvailableYet instead.
#include "corepages/classic_page.h"
#include "corepages/page_navigation.h"

class Ttolvmain : public ClassicPage {
public:
    explicit Ttolvmain(web::PageContext& ctx);

    // The registered page name each menu button leads to.
    static const char* TargetOf(const std::string& button);

private:
    web::Button btncustomers{this, "btncustomers", "Customers", [this] { go("btncustomers"); }};
    web::Button btnsupplier{this, "btnsupplier", "Suppliers", [this] { go("btnsupplier"); }};
    web::Button btninventory{this, "btninventory", "Inventory", [this] { go("btninventory"); }};
    web::Button btnsalesops{this, "btnsalesops", "Sales opportunities", [this] { go("btnsalesops"); }};
    web::Button btntasks{this, "btntasks", "Tasks", [this] { go("btntasks"); }};
    web::Button btnreports{this, "btnreports", "Reports", [this] { go("btnreports"); }};
    web::Button btnprospects{this, "btnprospects", "Prospects", [this] { go("btnprospects"); }};
    web::Button btncampaign{this, "btncampaign", "Campaigns", [this] { go("btncampaign"); }};
    web::Button btngodesktop{this, "btngodesktop", "goDesktop", [this] { go("btngodesktop"); }};
    LogoutButton btnlogout{this};
    ExitButton btnexit{this};

    void go(const std::string& button);
};
