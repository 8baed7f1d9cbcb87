/*
 * Two page controls for files. The upload control renders a file input that carries its name, its
 * size limit, any accepted types and the name of an optional lock control, and it passes each
 * uploaded file to its handler. The download control asks the session to offer a file under a URL,
 * or checks an outside link. It then queues either one as a pending action for the page to carry
 * out.
 */
#include "platform/web/files.h"

#include "platform/web/page.h"
#include "platform/web/session.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
// Wraps a value in double quotes after escaping it, so names and titles can go straight into an
// attribute.
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

FileUpload::FileUpload(Container* parent, std::string name, std::uint64_t maxSize, UploadHandler done)
    : Control(parent, std::move(name)), max_(maxSize), done_(std::move(done)) {}

void FileUpload::uploaded(const UploadedFile& file) {
    // Without a handler an uploaded file is dropped silently.
    if (done_) done_(file);
}

Html FileUpload::renderControl() {
    std::string s = "<span" + attrs("upload") + "><input type=\"file\" data-upload=" + q(name()) + " data-max=\"" +
                    std::to_string(max_) + "\"";
    if (!accept_.empty()) s += " accept=" + q(accept_);
    if (lock_) s += " data-lock=" + q(lock_->name());
    s += disabledAttr() + "></span>";
    return raw(s);
}

FileDownload::FileDownload(Container* parent, std::string name) : Control(parent, std::move(name)) {}

void FileDownload::download(const std::filesystem::path& file, const std::string& attachmentName,
                            const std::string& contentType) {
    std::string url = page().session().offerDownload(file, attachmentName, contentType);
    // The fail text travels with the action so the page can show it if the download cannot be
    // fetched.
    page().pendingActions().add({{"op", "download"}, {"url", url}, {"fail", fail_}});
}

void FileDownload::openLink(const std::string& url) {
    // Only web links leave the application.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw UserError("Only http and https links can be opened.");
    // Nothing is opened here: the page acts on the queued action after the current answer reaches
    // it.
    page().pendingActions().add({{"op", "open"}, {"url", url}});
}

Html FileDownload::renderControl() {
    return raw("<span" + attrs("download") + " data-preparing=" + q(preparing_) + " data-title=" + q(title_) +
               " hidden></span>");
}

}  // namespace web
