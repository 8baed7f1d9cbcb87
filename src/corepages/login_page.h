#pragma once
// The login page: the first page of every session, and the page a logout shows again.
#include "corepages/classic_page.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"

#include <string>

// What the login page's message of a failed login starts with (markup), before the reason.
inline constexpr const char* kFailedLoginHeading = " ** Failed to log in ** <br><br>";

class Tweblogin : public ClassicPage {
public:
    explicit Tweblogin(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

private:
    web::Region crmdesktop{this, "crmdesktop"};
    web::Layout crmlayout{&crmdesktop, "crmlayout", "CRMLAYOUT_STATECOOKIE"};
    web::LayoutPanel pnltop{&crmlayout, "pnltop", web::LayoutPanel::Position::Top, 82};
    web::Label lblheader{&pnltop, "lblheader"};
    web::Image imgheader{&pnltop, "imgheader", "/files/images/headerlogo.png"};
    web::LayoutPanel pnldesktop{&crmlayout, "pnldesktop", web::LayoutPanel::Position::Center};
    web::Label lbluserid{&pnldesktop, "lbluserid", "User ID: "};
    web::Edit edtuser{&pnldesktop, "edtuser"};
    web::Label lblpassword{&pnldesktop, "lblpassword", "Password: "};
    web::Edit edtpassword{&pnldesktop, "edtpassword"};
    web::Label lblcompany{&pnldesktop, "lblcompany", "Select company: "};
    web::ComboBox companylist{&pnldesktop, "companylist"};
    web::LockIndicator IWCGJQLockIndicator1{&pnldesktop, "IWCGJQLockIndicator1", "Please wait..."};
    web::Button btnlogin{&pnldesktop, "btnlogin", "Login", [this] { btnloginJQButtonOptionsClick(); },
                         web::Button::Mode::Async};
    web::Button btnexit{&pnldesktop, "btnexit", "Exit", [this] { btnexitJQEventsClick(); }, web::Button::Mode::Async};
    web::CheckBox cbrememberme{&pnldesktop, "cbrememberme", "Remember me"};
    web::LayoutPanel pnlbottom{&crmlayout, "pnlbottom", web::LayoutPanel::Position::Bottom, 50};
    web::Label lblfooter{&pnlbottom, "lblfooter"};

    // The password deciphered from the remember-me cookie. It stays on the server: the page only
    // shows that a password is remembered, and the login uses it while the field is left empty.
    std::string FRememberedPassword;

    void IWAppFormCreate();
    void IWAppFormRender() override;
    void btnloginJQButtonOptionsClick();
    void btnexitJQEventsClick();
    void LoadCompanyList();
};

// Cookie names of the remembered login and of the chosen company.
inline constexpr const char* kCookieRemember = "vostrumremember";
inline constexpr const char* kCookieName = "vostrumname";
inline constexpr const char* kCookiePassword = "vostrumpwd";
inline constexpr const char* kCookieCompany = "CRMCompany";

// The remembered-password cookie's cipher with the configured pass phrase.
std::string EncryptCookieValue(const std::string& passPhrase, const std::string& text);
std::string DecryptCookieValue(const std::string& passPhrase, const std::string& base64);
