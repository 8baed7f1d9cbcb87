#include "platform/web/http/response.h"

#include "platform/data/error.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <nlohmann/json.hpp>

#include "platform/web/pages/actions.h"
#include "platform/web/http/compression.h"
#include "platform/web/http/cookies.h"
#include "platform/web/markup/escape.h"

namespace web {

bool Response::unreachable(const std::exception& e) {
    const auto* data = dynamic_cast<const data::Error*>(&e);
    return data && data->unreachable();
}

const char* Response::failureText(const std::exception& e) {
    if (unreachable(e)) return kUnreachableText;
    const auto* tooLarge = dynamic_cast<const FormTooLarge*>(&e);
    if (!tooLarge) return kFailedText;
    return tooLarge->tooManyFields() ? kTooManyFieldsText : kTooLargeText;
}

Response::Status Response::failureStatus(const std::exception& e) {
    if (unreachable(e)) return Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE;
    return dynamic_cast<const FormTooLarge*>(&e) ? Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE
                                                : Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
}

Poco::Net::HTTPServerResponse& Response::start(Status status, const std::string& cacheControl) {
    if (check_) std::exchange(check_, {})();
    resp_.setStatusAndReason(status);
    for (const auto& c : cookies_.outgoing()) resp_.add("Set-Cookie", c);
    resp_.set("Cache-Control", cacheControl);
    resp_.set("X-Content-Type-Options", "nosniff");
    return resp_;
}

bool Response::sent() const { return resp_.sent(); }

void Response::body(const std::string& body, const std::string& contentType, Status status) {
    start(status);
    resp_.setContentType(contentType);
    Encoding enc = Encoding::Identity;
    if (body.size() > 512 && compressible(contentType)) enc = chooseEncoding(req_.get("Accept-Encoding", ""));
    if (compressible(contentType)) resp_.set("Vary", "Accept-Encoding");
    if (enc != Encoding::Identity) {
        // Compressed into this thread's buffer and sent from there; a buffer grown by a very
        // large body is not kept.
        thread_local std::string room;
        std::string_view z = compressInto(room, body, enc);
        resp_.set("Content-Encoding", encodingName(enc));
        resp_.sendBuffer(z.data(), z.size());
        if (room.size() > (4u << 20)) std::string().swap(room);
    } else {
        resp_.sendBuffer(body.data(), body.size());
    }
}

void Response::json(const nlohmann::json& j, Status status) {
    body(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json; charset=utf-8", status);
}

void Response::actions(const Actions& actions, Status status) {
    json(nlohmann::json{{"actions", actions.list()}}, status);
}

void Response::plain(Status status, const std::string& text) {
    start(status);
    resp_.setContentType("text/plain; charset=utf-8");
    resp_.sendBuffer(text.data(), text.size());
}

void Response::errorPage(Status status, const std::string& text, const std::vector<Link>& links) {
    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>The page could not be shown</title>"
        "<style>body{font-family:sans-serif;margin:0;padding:1.5em 1em;max-width:40em}"
        "p{line-height:1.4}.web-error-links a{display:inline-block;margin:.4em 1em .4em 0;padding:.6em 1em;"
        "border:1px solid #888;border-radius:4px;text-decoration:none;color:inherit}</style>"
        "</head><body class=\"web-error\"><p class=\"web-error-text\">" +
        escapeHtml(text) + "</p><p class=\"web-error-links\">";
    for (const auto& link : links)
        html += "<a href=\"" + escapeAttr(link.url) + "\">" + escapeHtml(link.text) + "</a>";
    html += "</p></body></html>";
    body(html, "text/html; charset=utf-8", status);
}

void Response::redirect(const std::string& url) {
    start(Poco::Net::HTTPResponse::HTTP_SEE_OTHER);
    resp_.set("Location", url);
    resp_.setContentLength(0);
    resp_.send();
}

}  // namespace web
