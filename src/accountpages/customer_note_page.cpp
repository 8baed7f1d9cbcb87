#include "accountpages/customer_note_page.h"

Tcrmcustomernote::Tcrmcustomernote(web::PageContext& ctx) : web::Page(ctx) { setTitle("Customer Note"); }
