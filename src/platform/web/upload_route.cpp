// POST /_s/<id>/upload?t=<token>&c=<control>: one file for an upload control of the active
// page, stored under a unique name in the session's cache folder, then the control's handler.
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>

#include <optional>

#include "platform/web/event_run.h"
#include "platform/web/page.h"
#include "platform/web/request_checks.h"
#include "platform/web/request_scope.h"
#include "platform/web/routes.h"
#include "platform/web/upload.h"

namespace web::routes {

namespace {

// Writes the uploaded file part into the session's cache folder, refusing parts above the limit.
class UploadPartHandler : public Poco::Net::PartHandler {
public:
    UploadPartHandler(std::filesystem::path dir, std::uint64_t limit) : dir_(std::move(dir)), limit_(limit) {}
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
        std::string disp = header.get("Content-Disposition", "");
        std::string params;
        Poco::Net::NameValueCollection nvc;
        Poco::Net::MessageHeader::splitParameters(disp, params, nvc);
        if (!nvc.has("filename") || file_) {
            char buf[4096];
            while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {}
            return;
        }
        try {
            UploadedFile f = storeUpload(stream, dir_, nvc.get("filename"), limit_);
            f.contentType = header.get("Content-Type", "application/octet-stream");
            file_ = std::move(f);
        } catch (const UploadTooLarge&) {
            tooLarge_ = true;
        }
    }
    std::optional<UploadedFile> file_;
    bool tooLarge_ = false;

private:
    std::filesystem::path dir_;
    std::uint64_t limit_;
};

}  // namespace

void upload(RequestScope& scope) {
    if (!acceptPageToken(scope, scope.queryParameter("t"), true)) return;
    Page& page = *scope.session().activePage();
    auto* up = dynamic_cast<UploadTarget*>(page.findControl(scope.queryParameter("c")));
    if (!up) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "Unknown upload control");
        return;
    }
    UploadPartHandler parts(scope.session().cacheDir() / "uploads", up->maxSize());
    Poco::Net::HTMLForm form;
    form.setValueLengthLimit(kMaxFormValue);
    form.load(scope.request(), scope.request().stream(), parts);
    applyValues(page, form);
    Actions actions = runEvent(
        scope, page,
        [&] {
            if (parts.tooLarge_)
                throw UserError("The file is larger than the allowed " + std::to_string(up->maxSize()) + " bytes.");
            if (!parts.file_) throw UserError("No file was received.");
            up->uploaded(*parts.file_);
        },
        true);
    answerEvent(scope, page, actions, true);
}

}  // namespace web::routes
