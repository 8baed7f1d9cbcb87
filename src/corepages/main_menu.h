#pragma once
// The classic main menu: one button per page family.
#include "platform/web/controls.h"
#include "platform/web/page.h"

class Ttolvmain : public web::TemplatePage {
public:
    explicit Ttolvmain(web::PageContext& ctx);

    void onRender() override { IWAppFormRender(); }
    web::Html unknownTag(const std::string& upperName) override { return tolvtemplatesUnknownTag(upperName); }

    // Where a menu button leads. A family whose pages are not installed shows a notice instead.
    static void setTarget(const std::string& button, web::PageClass page);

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
    web::Button btnlogout{this, "btnlogout", "Logout", [this] { btnlogoutClick(); }};
    web::Button btnexit{this, "btnexit", "Exit", [this] { btnexitClick(); }};

    void IWAppFormRender();
    web::Html tolvtemplatesUnknownTag(const std::string& tag);
    void go(const std::string& button);
    void btnlogoutClick();
    void btnexitClick();
};

inline constexpr const char* kNotAvailableYet = "This part of the system is not available yet.";
