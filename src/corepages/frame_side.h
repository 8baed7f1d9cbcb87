#pragma once
// The side menu of the desktop pages: Home, Customers and back to the classic main menu.
//
// It leads to the pages by the names they are registered under in the application's page
// registry, so the frame does not depend on the desktop pages. A page that is not installed shows
// a notice instead.
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"

class Tqorfrmside : public web::Frame {
public:
    static constexpr int kCustomerPage = 1;   // TqorCustomer
    static constexpr int kMainMenu = 2;       // Ttolvmain
    static constexpr int kHomePage = 7;       // Tqorhome

    explicit Tqorfrmside(web::Container* parent, std::string name = "frmside");

    // The registered page name a code leads to; empty for other codes.
    static const char* TargetOf(int code);

    // 1 the customer desktop, 2 the classic main menu, 7 the desktop home page; other codes do nothing.
    void GoToPage(int code);

    web::Region IWFrameRegion;
    web::Region mnumain{&IWFrameRegion, "mnumain"};
    web::Button btnhome{&mnumain, "btnhome", "Home", [this] { mnuhomeExecute(); }, web::Button::Mode::Async};
    web::Button btncustomer{&mnumain, "btncustomer", "Customers", [this] { mnucustomerExecute(); },
                            web::Button::Mode::Async};
    web::Button gotoMobile1{&mnumain, "gotoMobile1", "goMobile", [this] { mnugomobileExecute(); },
                            web::Button::Mode::Async};

    void mnuhomeExecute() { GoToPage(kHomePage); }
    void mnucustomerExecute() { GoToPage(kCustomerPage); }
    void mnugomobileExecute() { GoToPage(kMainMenu); }
};
