#pragma once
// The header of the desktop pages: logo, the accounting company's name, Logout and Exit, the
// welcome text and the user's picture. Read again at every render.
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"

class Tqorfrmtop : public web::Frame {
public:
    explicit Tqorfrmtop(web::Container* parent, std::string name = "frmtop");

    web::Region regionheader{this, "regionheader"};
    web::Image imgheader{&regionheader, "imgheader", "/files/images/headerlogo.png"};
    web::Label lblcompany{&regionheader, "lblcompany"};
    web::Button btnlogout{&regionheader, "btnlogout", "Logout", [this] { btnlogoutJQButtonOptionsClick(); },
                          web::Button::Mode::Async};
    web::Button btnexit{&regionheader, "btnexit", "Exit", [this] { btnexitJQButtonOptionsClick(); },
                        web::Button::Mode::Async};
    web::Label lblusername{&regionheader, "lblusername"};
    web::Image imguser{&regionheader, "imguser"};

    void regionheaderRender();
    void btnexitJQButtonOptionsClick();
    void btnlogoutJQButtonOptionsClick();
};

// The address of the user's picture: "/companyimg/user<id>.png" when that file exists under the
// content folder, else "/companyimg/nouser.png".
std::string UserPictureUrl(int crmUser);
