/*
 * Draws an upload input, either bare in a span or inside a drop area whose texts travel as data
 * attributes, and passes each stored file to the completion handler. It also writes byte counts in
 * whole units and queues download and open-link actions on the page. FileUpload's size limit
 * reaches the browser as data-max and the upload side through maxSize(), and stored files come
 * back through uploaded(). FileDownload asks the session for a one-time URL, then adds an action
 * that carries its messages to the browser.
 */
#include "platform/web/controls/files.h"

#include "platform/web/markup/escape.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/session.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
// Escapes and quotes an attribute value, so every attribute built below arrives as name="...".
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

FileUpload::FileUpload(Container* parent, std::string name, std::uint64_t maxSize, UploadHandler done)
    : Control(parent, std::move(name)), max_(maxSize), done_(std::move(done)) {}

// With no handler set, nothing runs for an arrived file.
void FileUpload::uploaded(const UploadedFile& file) {
    if (done_) done_(file);
}

Html FileUpload::renderControl() {
    // The tag is left open so each branch can add its own attributes and the disabled attribute
    // before closing it with ">".
    std::string input = "<input type=\"file\" data-upload=" + q(name()) + " data-max=\"" + std::to_string(max_) + "\"";
    if (!accept_.empty()) input += " accept=" + q(accept_);
    if (lock_) input += " data-lock=" + q(lock_->name());
    if (multiple_) input += " multiple";
    // Without drop-area texts, the bare input goes into a span that carries the control's
    // attributes.
    if (!drop_) return raw("<span" + attrs("upload") + ">" + input + disabledAttr() + "></span>");

    const DropAreaTexts& t = *drop_;
    std::string s = "<div" + attrs("upload", "web-upload-drop") + " data-drop=" + q(name()) + " data-cancel=" + q(t.cancel) +
                    " data-failed=" + q(t.failed) + " data-single=" + q(t.singleOnly) + " data-remove=" + q(t.remove) + ">";
    s += "<div class=\"web-upload-droptext\">" + escapeHtml(t.drop) + "</div>";
    // The input sits hidden inside the label, so a click on the label opens the file chooser.
    s += "<label class=\"ui-btn ui-btn-inline web-upload-button\">" + escapeHtml(t.button) + input +
         " data-role=\"none\" style=\"display:none\"" + disabledAttr() + "></label>";
    // A limit of zero shows no limit line; the default 10485760 with limit "Largest file:" shows
    // "Largest file: 10 MB".
    if (max_ > 0) s += "<div class=\"web-upload-limit\">" + escapeHtml(t.limit + " " + sizeText(max_)) + "</div>";
    return raw(s + "</div>");
}

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    // Takes the largest unit that divides the count evenly: 3145728 gives "3 MB", while 1536 is no
    // whole KB and gives "1536 bytes"; zero gives "0 bytes".
    if (bytes >= kGB && bytes % kGB == 0) return std::to_string(bytes / kGB) + " GB";
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    if (bytes >= kKB && bytes % kKB == 0) return std::to_string(bytes / kKB) + " KB";
    return std::to_string(bytes) + " bytes";
}

FileDownload::FileDownload(Container* parent, std::string name) : Control(parent, std::move(name)) {}

void FileDownload::download(const std::filesystem::path& file, const std::string& attachmentName,
                            const std::string& contentType) {
    // The session turns the file into a one-time URL; the action also carries the waiting and
    // failure texts and the title.
    std::string url = page().session().offerDownload(file, attachmentName, contentType);
    page().pendingActions().add(
        {{"op", "download"}, {"url", url}, {"preparing", preparing_}, {"fail", fail_}, {"title", title_}});
}

void FileDownload::openLink(const std::string& url) {
    // Only web links leave the application.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw UserError("Only http and https links can be opened.");
    page().pendingActions().add({{"op", "open"}, {"url", url}});
}

// The markup is an empty hidden span that only carries the preparing text and title.
Html FileDownload::renderControl() {
    return raw("<span" + attrs("download") + " data-preparing=" + q(preparing_) + " data-title=" + q(title_) +
               " hidden></span>");
}

}  // namespace web
