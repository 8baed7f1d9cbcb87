#pragma once
// The inventory item page: one item of the accounting database with its master data and picture,
// its history lines with a running stock figure, stock per store, this year's movement per store
// and period, its ten prices per store and the store details. Everything on it is read-only.
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"

#include <string>

class Tcrminventoryinfo : public ClassicPage {
public:
    explicit Tcrminventoryinfo(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

    // The tags' answers: runs of table rows.
    web::Html RenderInventory();
    web::Html RenderInventoryStock();
    web::Html RenderMovement();
    web::Html RenderPrice();
    web::Html RenderstoreInfo();

    double stock() const { return FStock; }

private:
    StandardButtons buttons{this, "Main menu"};
    web::Button btnsearch;
    web::Label lblItem{this, "lblItem"}, lblCategory{this, "lblCategory"}, lblDescription{this, "lblDescription"},
        lblBarcode{this, "lblBarcode"}, lblblocked{this, "lblblocked", "No"}, lblunitsize{this, "lblunitsize"},
        lbluserdeftext01{this, "lbluserdeftext01"}, lbluserdeftext02{this, "lbluserdeftext02"},
        lbluserdeftext03{this, "lbluserdeftext03"}, lbluserdefnum01{this, "lbluserdefnum01"},
        lbluserdefnum02{this, "lbluserdefnum02"}, lbluserdefnum03{this, "lbluserdefnum03"},
        lblcommodity{this, "lblcommodity"}, lblnettmass{this, "lblnettmass"};
    web::Image itemimage{this, "itemimage"};

    double FStock = 0;   // signed quantity total of the history rows rendered last

    void IWAppFormCreate();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};

// Stock sign of a history line of the given document type: -1 for invoices, debit notes and
// supplier returns, 0 for quotations, sales orders and purchase orders (they move no stock), +1
// for every other type.
int HistoryStockSign(int documentType);

// The text of the type cell of a history line; empty for a type without a name (quotations,
// sales orders), whose cell stays empty.
const char* HistoryTypeName(int documentType);
