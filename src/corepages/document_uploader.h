#pragma once
// The uploader of the document pages: an area that takes a dropped file, with a button for the
// file chooser, the size limit, and per file its progress, Cancel, and Remove after a failure.
#include "platform/web/controls/files.h"

// Draws the control as the document pages' drop area, with their texts.
void UseDocumentDropArea(web::FileUpload& upload);
