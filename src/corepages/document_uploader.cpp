/*
 * Sets a file upload control's drop-area texts for dropping, choosing, cancelling, failure, the
 * single-file rule, removal and the size limit.
 */
#include "corepages/document_uploader.h"

void UseDocumentDropArea(web::FileUpload& upload) {
    upload.setDropArea({.drop = "Drop files here to upload",
                        .button = "Upload a file",
                        .cancel = "Cancel",
                        .failed = "Upload failed",
                        .singleOnly = "You may only drop a single file",
                        .remove = "Remove",
                        .limit = "Largest file:"});
}
