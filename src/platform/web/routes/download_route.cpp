// GET /_s/<id>/dl/<token>: a file the session offered, once.
// GET /_s/<id>/view/<token>: a file shown inline by the page that offered it, while it is shown.
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StreamCopier.h>

#include <fstream>
#include <optional>

#include "platform/web/markup/escape.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"
#include "platform/web/pages/session.h"

namespace web::routes {

namespace {

// Builds a Content-Disposition value with two names: an ASCII fallback where control bytes,
// non-ASCII bytes, quotes and backslashes each become '_', and the full name through encodeUrl as
// UTF-8. For the name a"b.pdf the fallback is a_b.pdf.
std::string dispositionName(const std::string& kind, const std::string& name) {
    std::string ascii;
    for (unsigned char c : name) ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    return kind + "; filename=\"" + ascii + "\"; filename*=UTF-8''" + encodeUrl(name);
}

// An empty lookup and a file that no longer opens both give 404 with the missing text. Otherwise
// the length is read from the file on disk at send time and the file is streamed as it stands.
void sendFile(RequestScope& scope, const std::optional<Session::Download>& d, const std::string& kind,
              const std::string& missing) {
    std::ifstream in;
    if (d) in.open(d->file, std::ios::binary);
    if (!d || !in) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, missing);
        return;
    }
    auto& resp = scope.response().start(Poco::Net::HTTPResponse::HTTP_OK);
    resp.setContentType(d->contentType);
    resp.set("Content-Disposition", dispositionName(kind, d->name));
    resp.setContentLength64(static_cast<Poco::Int64>(std::filesystem::file_size(d->file)));
    std::ostream& out = resp.send();
    Poco::StreamCopier::copyStream(in, out);
}

}  // namespace

void download(RequestScope& scope, const std::string& token) {
    // takeDownload is the lookup used for one-time files and findView the one for inline
    // documents; both share sendFile's 404 when nothing is found.
    sendFile(scope, scope.session().takeDownload(token), "attachment", "This download is no longer available.");
}

void view(RequestScope& scope, const std::string& token) {
    sendFile(scope, scope.session().findView(token), "inline", "This document is no longer available.");
}

}  // namespace web::routes
