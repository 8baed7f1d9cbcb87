/*
 * Login page that fills the form from remember-me cookies on create, and reloads the web settings
 * and the company list at each render. On Login it checks the user against the chosen database.
 * The deciphered remembered password is used when the password field is left empty. Login cookies
 * are set only after a successful check, and they are removed on any attempt made with Remember me
 * unchecked. The chosen company is stored by its list position in its own cookie.
 */
#include "corepages/login_page.h"

#include "corepages/main_menu.h"
#include "platform/crypto/cookie_cipher.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"
#include "settings/cookie_key.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

constexpr auto kYear = std::chrono::hours(24 * 365);
constexpr auto kSixtyDays = std::chrono::hours(24 * 60);

// Cookie options for the login cookies: site-wide path, the given lifetime, and not readable by
// page scripts.
web::CookieOptions lasting(std::chrono::seconds age) {
    web::CookieOptions o;
    o.path = "/";
    o.maxAge = age;
    o.httpOnly = true;  // read by this page on the server only
    return o;
}

// Whether this file exists decides whether the company choice is shown.
std::string companyListFile() { return ServerController().WebExeFolder + "tolvane.dat"; }

}  // namespace

std::string EncryptCookieValue(const std::string& passPhrase, const std::string& text) {
    return crypto::encryptCookieValue(passPhrase, text);
}

std::string DecryptCookieValue(const std::string& passPhrase, const std::string& base64) {
    return crypto::decryptCookieValue(passPhrase, base64);
}

Tweblogin::Tweblogin(web::PageContext& ctx) : ClassicPage(ctx, "qorlogin.html", Guard::None) {
    setTitle("Tolvane");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = true;
    lblheader.setHtml({});
    edtpassword.setKind(web::Edit::Kind::Password);   // autocomplete="current-password"
    edtuser.setAttribute("autocomplete", "username");
    lbluserid.setFor(edtuser);
    lblpassword.setFor(edtpassword);
    companylist.setNoSelectionText("-- No Selection --");
    // The company choice stays hidden until LoadCompanyList finds the list file.
    companylist.setVisible(false);
    lblcompany.setVisible(false);
    btnlogin.setLockIndicator(&IWCGJQLockIndicator1);
}

void Tweblogin::IWAppFormCreate() {
    auto& cookies = session().cookies();
    try {
        // Each cookie is read in its own try, so one missing or unreadable cookie only clears its
        // own field; Remember me is ticked only for the value "-1".
        cbrememberme.setChecked(cookies.get(kCookieRemember) == "-1");
    } catch (const std::exception&) {
        cbrememberme.setChecked(false);
    }
    try {
        edtuser.setText(cookies.get(kCookieName));
    } catch (const std::exception&) {
        edtuser.setText({});
    }
    try {
        // The web layer has percent-decoded the cookie value already.
        const std::string value = Poco::trim(cookies.get(kCookiePassword));
        // A value of another key or of the older unsalted form opens empty: the password is asked once.
        FRememberedPassword = value.empty() ? std::string() : crypto::openCookieValue(CookiePassPhrase(), value);
    } catch (const std::exception&) {
        FRememberedPassword.clear();
    }
    if (!FRememberedPassword.empty()) edtpassword.setPlaceholder("(password remembered)");
    edtpassword.onEnter([this] { btnloginJQButtonOptionsClick(); });  // Enter in the password logs in
}

void Tweblogin::IWAppFormRender() {
    // LoadWebSettings runs at every render, before the theme, footer and header read the current
    // settings.
    LoadWebSettings(ServerController().WebExeFolder + "tolvane.ini");
    const auto settings = WebSettings::current();
    web::setStyleSheet(settings->WebTheme);
    auto& s = UserSession();
    // The session's users are reset whenever the login page renders, including when a logout
    // brings the session back here.
    s.ResetUsers();
    s.URL = session().appUrl();
    lblfooter.setText(settings->WebBranding);
    lblheader.setHtml(web::raw("<h2>Qor CRM web interface</h2><h3>") + web::Html(settings->WebBranding) +
                      web::raw("</h3>"));
    std::error_code ec;
    if (std::filesystem::exists(companyListFile(), ec)) LoadCompanyList();
}

void Tweblogin::LoadCompanyList() {
    companylist.clear();
    companylist.setVisible(true);
    lblcompany.setVisible(true);
    try {
        std::ifstream in(companyListFile());
        for (std::string line; std::getline(in, line);) {
            // Strips a trailing carriage return so that files with CRLF line ends give clean
            // names; blank lines are skipped.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const auto eq = line.find('=');
            // A line "Name=path" shows Name and keeps path as the item's value; a line without "="
            // gets an empty value.
            if (eq == std::string::npos) companylist.add(line, {});
            else companylist.add(line.substr(0, eq), line.substr(eq + 1));
        }
    } catch (const std::exception& e) {
        Poco::Logger::get("login").warning(std::string("reading the company list: ") + e.what());
    }
    if (companylist.items().empty()) return;
    companylist.setSelectedIndex(0);
    const std::string cookie = UserSession().getCookieValue(kCookieCompany);
    int position = 0;
    try {
        size_t used = 0;
        position = std::stoi(cookie, &used);
        // Only a cookie that is wholly a number counts: "2x" parses 2 with used 1 against size 2,
        // so position falls back to 0, as it does for a missing cookie.
        if (used != Poco::trim(cookie).size()) position = 0;
    } catch (const std::exception&) {
        position = 0;
    }
    // A negative position clears the selection; a position past the end keeps the first item,
    // which was selected above.
    if (position < 0) companylist.setSelectedIndex(-1);
    else if (position < static_cast<int>(companylist.items().size())) companylist.setSelectedIndex(position);
}

void Tweblogin::btnloginJQButtonOptionsClick() {
    auto& s = UserSession();
    const auto settings = WebSettings::current();

    // The company is taken by its position in the list, so two companies of one name stay apart.
    std::string database = settings->WebFirebirdDatabase;
    // With the list hidden, or nothing selected, the database from the settings is used.
    if (companylist.visible() && companylist.selectedItem()) database = companylist.selectedItem()->value;

    // A field left empty while a password is remembered means the remembered one.
    std::string password = edtpassword.text();
    if (password.empty() && !FRememberedPassword.empty()) password = FRememberedPassword;

    auto& cookies = session().cookies();
    if (!cbrememberme.checked()) {
        // Cookies are removed before the check, so unticking Remember me forgets the login even
        // when the attempt fails.
        for (const char* name : {kCookieRemember, kCookieName, kCookiePassword}) {
            try {
                cookies.remove(name, "/");
            } catch (const std::exception&) {
            }
        }
    }

    if (s.checkUser(edtuser.text(), password, database)) {
        // The login is remembered only once it has succeeded.
        if (cbrememberme.checked()) {
            cookies.set(kCookieRemember, "-1", lasting(kYear));
            cookies.set(kCookieName, edtuser.text(), lasting(kYear));
            try {
                // The password cookie lives sixty days, against a year for the others; a sealing
                // failure is only logged, and the login still goes on.
                cookies.set(kCookiePassword, crypto::sealCookieValue(CookiePassPhrase(), Poco::trim(password)),
                            lasting(kSixtyDays));
            } catch (const std::exception& e) {
                Poco::Logger::get("login").error(std::string("the password cannot be remembered: ") + e.what());
            }
        }
        // Stores the selected position, which LoadCompanyList reads back on the next visit.
        if (companylist.visible() && companylist.selectedIndex() >= 0)
            cookies.set(kCookieCompany, std::to_string(companylist.selectedIndex()), lasting(kYear));
        MoveToPage<Ttolvmain>();
    } else {
        // The failure is reported to the application before the reason from checkUser is shown
        // after the heading.
        session().app().noteFailedLogin(session());
        showMessage(web::raw(kFailedLoginHeading) + web::Html(s.ErrorMsg), web::MessageKind::Warning);
    }
}

void Tweblogin::btnexitJQEventsClick() { UserSession().GoodBye(); }
