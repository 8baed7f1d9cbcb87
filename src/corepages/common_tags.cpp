/*
 * Fills the template tags shared by pages (BRANDING, COMPANYNAME, USERNAME, IPADDRESS) and builds
 * the footer from the branding and the session's IP address.
 */
#include "corepages/common_tags.h"

#include "library/accounting_lookups.h"
#include "settings/web_settings.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

std::string DesktopCompanyName() {
    try {
        return GetPastelCompanyName();
    } catch (const std::exception& e) {
        // A failed read is logged, and the tag becomes empty instead of failing the page.
        Poco::Logger::get("pages").error(std::string("the accounting company's name cannot be read: ") + e.what());
        return {};
    }
}

void FillCommonTag(const std::string& tag, std::string& value) {
    // Tags match in any case, since the name is upper-cased. An unknown tag leaves value
    // unchanged.
    const std::string name = Poco::toUpper(tag);
    if (name == "BRANDING") value = WebSettings::current()->WebBranding;
    else if (name == "COMPANYNAME") value = DesktopCompanyName();
    else if (name == "USERNAME") value = UserSession().Username;
    else if (name == "IPADDRESS") value = UserSession().IPAddress;
}

std::string GetFooterHTML() {
    // The branding text, then "/IP:", then the session's IP address.
    return WebSettings::current()->WebBranding + "/" + "IP:" + UserSession().IPAddress;
}
