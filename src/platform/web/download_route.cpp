// GET /_s/<id>/dl/<token>: a file the session offered, once.
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StreamCopier.h>

#include <fstream>

#include "platform/web/escape.h"
#include "platform/web/request_scope.h"
#include "platform/web/routes.h"

namespace web::routes {

namespace {

std::string dispositionName(const std::string& name) {
    std::string ascii;
    // Bytes outside printable ASCII, and quotes and backslashes, become '_' in the plain name;
    // filename* carries the full UTF-8 name percent-encoded, so "Résumé.pdf" gives "R__sum__.pdf"
    // and "R%C3%A9sum%C3%A9.pdf".
    for (unsigned char c : name) ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encodeUrl(name);
}

}  // namespace

void download(RequestScope& scope, const std::string& token) {
    auto d = scope.session().takeDownload(token);
    std::ifstream in;
    if (d) in.open(d->file, std::ios::binary);
    // An unknown token and a file that cannot be opened both get the same 404 answer.
    if (!d || !in) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "This download is no longer available.");
        return;
    }
    auto& resp = scope.response().start(Poco::Net::HTTPResponse::HTTP_OK);
    resp.setContentType(d->contentType);
    resp.set("Content-Disposition", dispositionName(d->name));
    // The length is the file's size on disk, read before the body is streamed.
    resp.setContentLength64(static_cast<Poco::Int64>(std::filesystem::file_size(d->file)));
    std::ostream& out = resp.send();
    Poco::StreamCopier::copyStream(in, out);
}

}  // namespace web::routes
