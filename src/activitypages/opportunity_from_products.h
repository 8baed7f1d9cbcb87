#pragma once
// A new sales opportunity made from a list of products: one OPPHEADER row, one OPPLINES row per
// product and the link from the source to the new opportunity, written together in the session's
// separate write transaction (TransWriteSep). Prices are carried over in the home currency and
// converted to the opportunity's currency; tax, costs and the header totals are worked out exactly
// (opportunity_amounts.h).
//
// The source decides where the products come from, which look-ups give a line's store, unit, cost
// and tax code, which keys the rows get and what is linked:
//
//   source        products                                      linked
//   task          the current task's products (tblTaskProduct)   TASKS OPPID of the task
//   desktop task  the desktop task page's own product query      TASKS OPPID of the task
//   campaign      CMPPRODUCTS of the campaign, by LINEID         CMPPROSPECTS OPPHEADER of the row
//
// The desktop task reads the accounting values through the routines that take the accounting
// connection (PastelItemExists, PastelTaxAmount, PastelConvertCurrency, ...); the other two
// through the session routines.
//
// A failure anywhere before the commit stores nothing: no header, no lines, no link. The
// opportunity number is taken by GetNextOppNo in a transaction of its own that commits at once,
// so a creation that fails later skips that number (it is never handed out twice).
#include <string>

namespace data {
class Query;
}

// The source of the products.
enum class OppProductSource { TemplateTask, DesktopTask, Campaign };

struct CreatedOpportunity {
    std::string key;         // OPPHEADER ID; empty when nothing was created
    std::string reference;   // its opportunity number
    bool created() const { return !key.empty(); }
};

// From the products of the session's current task (tblTasks, tblTaskProduct), for the session's
// ContactType and the task's account. Nothing happens (an empty result) when ContactType is 3
// (supplier), when the task is already linked to an opportunity or when it has no products.
// After the commit the task itself gets OPPID in the session's record and is posted, which
// stores its other pending edits too; a failure of that post is logged (the link is stored
// already).
// Throws web::UserError (a campaign task, ContactType 99, a task not stored yet) or the error of
// a failed look-up or write; then nothing is stored.
CreatedOpportunity CreateOpportunityFromTaskProducts();

// The same from the desktop task page: the products are the rows of the page's own query of the
// task's products (TASKPRODUCTS of the session's NoteID), in the order it holds them; a pending
// row is posted first. The page shows the alert for a task that is already linked.
CreatedOpportunity CreateOpportunityFromDesktopTask(data::Query& products);

// From the products of the campaign `campaignId`, for the account of the campaign prospect row
// `campaignProspectId` (CMPPROSPECTS ID), whose OPPHEADER is set to the new opportunity in the
// same transaction. Nothing happens (an empty result) when the row does not exist or the
// campaign has no products. The caller makes the opportunity current (SalesID) and opens it.
// Throws as above.
CreatedOpportunity CreateOpportunityFromCampaignProducts(const std::string& campaignProspectId,
                                                         const std::string& campaignId);
