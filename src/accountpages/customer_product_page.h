#pragma once
// The customer product sales page: the current customer's posted invoice and credit note lines of
// inventory items whose code lies in the range the user types, with quantity, unit price and
// amount, and the net total. Opened from the customer information page and returns there.
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"

class Tcrmcustomerproduct : public ClassicPage {
public:
    explicit Tcrmcustomerproduct(web::PageContext& ctx);

    web::Html RenderProductSales();

private:
    web::Edit edtItemStart{this, "edtItemStart"};
    web::Edit edtItemEnd{this, "edtItemEnd"};
    web::Button btnSearch{this, "btnSearch", "List Products", [this] { btnSearchClick(); }};
    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};
    StandardButtons buttons{this, "Main menu"};

    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void btnSearchClick();
    void btnReturnClick();
};
