#pragma once
// The customer note page, reached from the customer information page's hidden "Customer Note"
// button: a page without a template that holds one file control and nothing else. A file the user
// picks is kept in the session's cache folder only; the page does nothing with it.
#include "platform/web/controls/files.h"
#include "platform/web/pages/page.h"

class Tcrmcustomernote : public web::Page {
public:
    explicit Tcrmcustomernote(web::PageContext& ctx);

    web::FileUpload IWFile1{this, "IWFile1"};
};
