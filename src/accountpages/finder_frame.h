#pragma once
// The finder: a dialog with a grid in which the user picks an accounting customer, supplier or
// document. A desktop page embeds it, chooses the kind of list, shows the dialog and, on "Use
// selected", reads the key of the selected row (the customer code, the supplier code or the
// document number). The finder reads the accounting database and writes nothing.
//
//   TqorcrmFind qorcrmFinder{this};                      // its controls are named "qorcrmFinder..."
//   qorcrmFinder.onUseSelected([this] {                  // the dialog is already closed
//       const std::string key = trim(qorcrmFinder.SelectedKey());
//       if (key.empty()) return alert("Please, select row to use");
//       edtSupplierAct.setText(key);
//   });
//   // a supplier:
//   qorcrmFinder.SetFinderType(TqorcrmFind::fndSupplier);
//   qorcrmFinder.Show();
//   // a client's invoices (types 3 and 103): account and type first, then the kind of list
//   qorcrmFinder.AccountNo = account;
//   qorcrmFinder.DocumentType = 3;
//   qorcrmFinder.SetFinderType(TqorcrmFind::fndDocument);
//   qorcrmFinder.Show();
//
// The template places the frame by its name ({%qorcrmFinder%}). Rows come a window at a time as
// the user scrolls, searched without regard to case in each column's header filter; each kind of
// list keeps its column state in its own cookie. Only keys the grid sent are taken as the
// selection. The lists follow the account access rule: customers and the documents of customers
// the user may see, suppliers that ACTVALID does not hide; and the grid answers no rows while its
// dialog is not open.
#include <string>

#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

class TqorcrmFind : public web::Frame {
public:
    enum TFinderTypes { fndCustomer = 0, fndSupplier = 1, fndDocument = 2 };

    explicit TqorcrmFind(web::Container* parent, std::string name = "qorcrmFinder");

    TFinderTypes FinderType() const { return FFinderType; }
    // Rebuilds the grid for the kind of list (ApplyFinderType).
    void SetFinderType(TFinderTypes value) { ApplyFinderType(value); }
    // Document list only: this customer's documents when not blank; this type and the same type
    // not yet posted (+100) when not 0. Read by the next SetFinderType.
    std::string AccountNo;
    int DocumentType = 0;

    // The key of the selected row; empty when none is selected.
    const std::string& SelectedKey() const { return gridFinder.selectedKey(); }
    void Show() { dlgqorFinder.open(); }
    void Hide() { dlgqorFinder.close(); }
    // "Use selected": the dialog closes, then the handler runs.
    void onUseSelected(web::Handler handler) { useSelected_ = std::move(handler); }

    web::Region IWFrameRegion;
    web::Dialog dlgqorFinder;
    web::Region regFinderTop;
    web::Button btnSelect;
    web::Button btnClose;
    web::DataGrid gridFinder;

private:
    void ApplyFinderType(TFinderTypes value);
    void FillCustomers(const web::FetchRequest& r, web::FetchAnswer& a);
    void FillSuppliers(const web::FetchRequest& r, web::FetchAnswer& a);
    void FillDocuments(const web::FetchRequest& r, web::FetchAnswer& a);

    TFinderTypes FFinderType = fndCustomer;
    std::string FAccount;
    int FDocumentType = 0;
    web::Handler useSelected_;
};
