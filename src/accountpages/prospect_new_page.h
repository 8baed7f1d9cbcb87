#pragma once
// The new prospect page: a name, a proposed code, and "Create Prospect", which opens the
// prospect of that code or starts a new one with its main contact on the prospect edit page.
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"

class Tcrmprospectnew : public ClassicPage {
public:
    explicit Tcrmprospectnew(web::PageContext& ctx);

private:
    web::Edit edtprospectname{this, "edtprospectname"};
    web::Edit edtcode{this, "edtcode"};
    web::Button btncreateprospect, btnprospects;
    StandardButtons buttons{this};

    void edtprospectnameAsyncExit();
    void btncreateprospectClick();
};
