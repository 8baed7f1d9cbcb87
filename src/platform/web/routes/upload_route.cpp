// POST /_s/<id>/upload?t=<token>&c=<control>: files for an upload control of the active page,
// each stored under a unique name in the session's cache folder, then the control's handler once
// for each of them.
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>

#include <string>
#include <vector>

#include "platform/web/pages/application.h"
#include "platform/web/routes/event_run.h"
#include "platform/web/pages/page.h"
#include "platform/web/http/request_checks.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"
#include "platform/web/pages/upload.h"

namespace web::routes {

namespace {

// Writes each uploaded file part into the session's cache folder, refusing parts above the limit,
// beyond the user's upload quota or while the disk has less free space than the settings keep.
class UploadPartHandler : public Poco::Net::PartHandler {
public:
    UploadPartHandler(Session& session, std::filesystem::path dir, std::uint64_t limit)
        : session_(session), dir_(std::move(dir)), limit_(limit) {}
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
        std::string disp = header.get("Content-Disposition", "");
        std::string params;
        Poco::Net::NameValueCollection nvc;
        Poco::Net::MessageHeader::splitParameters(disp, params, nvc);
        if (!nvc.has("filename") || files_.size() + tooLarge_.size() >= kMaxFiles) return drain(stream);
        const std::string name = baseName(nvc.get("filename"));
        if (!diskHasRoom()) {
            noRoom_.push_back(name);
            return drain(stream);
        }
        try {
            UploadedFile f = storeUpload(stream, dir_, nvc.get("filename"), limit_);
            if (!session_.app().chargeUpload(session_, f.size)) {
                std::error_code ec;
                std::filesystem::remove(f.path, ec);
                overQuota_.push_back(name);
                return;
            }
            f.contentType = header.get("Content-Type", "application/octet-stream");
            files_.push_back(std::move(f));
        } catch (const UploadTooLarge&) {
            tooLarge_.push_back(name);
        }
    }
    static constexpr std::size_t kMaxFiles = 20;  // files taken from one request
    std::vector<UploadedFile> files_;
    std::vector<std::string> tooLarge_, overQuota_, noRoom_;

private:
    static void drain(std::istream& stream) {
        char buf[4096];
        while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {}
    }
    bool diskHasRoom() const {
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        const auto space = std::filesystem::space(dir_, ec);
        return !ec && space.available >= session_.app().settings().minFreeDiskBytes;
    }
    Session& session_;
    std::filesystem::path dir_;
    std::uint64_t limit_;
};

std::string sizeText(std::uint64_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

std::string periodText(std::chrono::seconds period) {
    return period.count() % 3600 == 0 ? std::to_string(period.count() / 3600) + " hours"
                                      : std::to_string(period.count()) + " seconds";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

void upload(RequestScope& scope) {
    if (!acceptPageToken(scope, scope.queryParameter("t"), true)) return;
    Page& page = *scope.session().activePage();
    auto* up = dynamic_cast<UploadTarget*>(page.findControl(scope.queryParameter("c")));
    if (!up) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "Unknown upload control");
        return;
    }
    UploadPartHandler parts(scope.session(), scope.session().cacheDir() / "uploads", up->maxSize());
    Poco::Net::HTMLForm form;
    form.setValueLengthLimit(kMaxFormValue);
    form.load(scope.request(), scope.request().stream(), parts);
    applyValues(page, form);
    Actions actions = runEvent(
        scope, page,
        [&] {
            // The handler runs once for each stored file; refused files are named after.
            for (const auto& f : parts.files_) up->uploaded(f);
            const auto& st = scope.app().settings();
            std::string refused;
            if (!parts.tooLarge_.empty())
                refused += "The file is larger than the allowed " + std::to_string(up->maxSize()) +
                           " bytes: " + joined(parts.tooLarge_) + "\n";
            if (!parts.overQuota_.empty())
                refused += "Your uploads would exceed the " + sizeText(st.uploadQuotaBytes) + " allowed in " +
                           periodText(st.uploadQuotaPeriod) + ": " + joined(parts.overQuota_) + "\n";
            if (!parts.noRoom_.empty())
                refused += "The server's disk is nearly full, so uploads are refused. Please tell your "
                           "administrator: " + joined(parts.noRoom_) + "\n";
            if (!refused.empty()) throw UserError(refused.substr(0, refused.size() - 1));
            if (parts.files_.empty()) throw UserError("No file was received.");
        },
        true);
    answerEvent(scope, page, actions, true);
}

}  // namespace web::routes
