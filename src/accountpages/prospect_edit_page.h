#pragma once
// The prospect edit page: the current prospect (name, addresses, user fields, blocked, category)
// and its current contact, the list of its contacts, new contacts, Save and Cancel. It works on
// the session's prospect queries, so edits outlast a move to another page until saved or
// cancelled.
#include "corepages/classic_page.h"
#include "library/data_adapters.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"

#include <string>
#include <vector>

class Tcrmprospectedit : public ClassicPage {
public:
    explicit Tcrmprospectedit(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

    // Reads the contacts again into the contact list and returns to the first contact.
    void RenderItems();

    struct ContactRow {
        std::string code, contact, telephone, cellphone, email, knownas;
    };
    const std::vector<ContactRow>& contactRows() const { return rows_; }

private:
    DataSourceFields prospect_, contact_, categories_, salesmen_;

    web::DBEdit iwcode, edtname, edtaddress1, edtaddress2, edtaddress3, edtaddress4, edtaddress5, edtUser1, edtUser2,
        edtuser3, edtuser4, edtuser5;
    web::DBCheckBox edtblocked;
    web::LookupCombo edtpascategory;
    web::DBEdit edtcontactcode;
    web::LookupCombo edtsalescode;
    web::DBEdit edtContact, edtknownas, edtjobtitle, edttelephone, edtcellphone, edtfax, edtemail, edtskype,
        edtsalutation, edtcontactname, edtcontactaddress1, edtcontactaddress2, edtcontactaddress3, edtcontactaddress4,
        edtcontactaddress5;
    web::Region contactlist;
    web::ClickGrid contactlinks;
    web::Button btnsave, btncancel, btnnewcontact, btnrefresh, btnnew, btnSearch, btncustomercreate;
    StandardButtons buttons{this};
    std::vector<ContactRow> rows_;

    void IWAppFormCreate();
    void IWAppFormRender() override;
    web::Html renderContactList();

    void btnsaveAsyncClick();
    void btncancelAsyncClick();
    void btnnewcontactClick();
    void btnrefreshClick();
    void btnnewClick();
    void btncustomercreateClick();
    void contactlistAfterGotoLink(const std::string& contactCode);
};
