/*
 * Classic main menu page. Each button passes its own control name to go, which looks up the
 * registered page name in TargetOf and hands it to GoToRegisteredPage.
 */
#include "corepages/main_menu.h"

#include <map>

Ttolvmain::Ttolvmain(web::PageContext& ctx) : ClassicPage(ctx, "crmmain.html") {
    setTitle("Tolvane Main Menu");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

const char* Ttolvmain::TargetOf(const std::string& button) {
    static const std::map<std::string, const char*> targets{
        {"btncustomers", "TcrmCustomers"}, {"btnsupplier", "TcrmSupplier"},  {"btninventory", "Tcrminventory"},
        {"btnsalesops", "Tcrmsalesopp"},   {"btntasks", "Tcrmtasks"},        {"btnreports", "Tcrmreports"},
        {"btnprospects", "TcrmProspects"}, {"btncampaign", "Tcrmcmpactivity"}, {"btngodesktop", "Tqorhome"},
    };
    auto it = targets.find(button);
    // A button name that is not in the map yields an empty page name rather than failing.
    return it == targets.end() ? "" : it->second;
}

void Ttolvmain::go(const std::string& button) { GoToRegisteredPage(*this, TargetOf(button)); }
