// GET /<file>: a file of wwwroot, revalidated by its ETag, gzipped from its cached copy.
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include "platform/web/http/compression.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"
#include "platform/web/http/static_files.h"

namespace web::routes {

void staticFile(RequestScope& scope, StaticFiles& files) {
    using Poco::Net::HTTPResponse;
    auto& req = scope.request();
    if (!scope.isGet()) {
        scope.response().plain(HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
        return;
    }
    auto file = files.resolve(scope.path());
    auto content = file ? files.load(*file) : nullptr;
    if (!content) {
        scope.response().plain(HTTPResponse::HTTP_NOT_FOUND, "Not found");
        return;
    }
    bool unchanged = req.get("If-None-Match", "") == content->etag;
    auto& resp = scope.response().start(unchanged ? HTTPResponse::HTTP_NOT_MODIFIED : HTTPResponse::HTTP_OK,
                                        "public, max-age=3600");
    resp.set("ETag", content->etag);
    resp.set("Last-Modified", content->lastModified);
    if (unchanged) {
        resp.setContentLength(0);
        resp.send();
        return;
    }
    resp.setContentType(content->contentType);
    const std::string* body = &content->bytes;
    if (!content->gzipped.empty()) {
        resp.set("Vary", "Accept-Encoding");
        if (chooseEncoding(req.get("Accept-Encoding", "")) == Encoding::Gzip) {
            resp.set("Content-Encoding", "gzip");
            body = &content->gzipped;
        }
    }
    if (req.getMethod() == "HEAD") {
        resp.setContentLength(static_cast<std::streamsize>(body->size()));
        resp.send();
    } else {
        resp.sendBuffer(body->data(), body->size());
    }
}

}  // namespace web::routes
