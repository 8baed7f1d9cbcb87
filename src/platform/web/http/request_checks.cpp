#include "platform/web/http/request_checks.h"

#include <Poco/String.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"

namespace web {

using Poco::Net::HTTPResponse;

namespace {

void refuse(Poco::Net::HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const std::string& text) {
    resp.setKeepAlive(false);
    resp.setStatusAndReason(status);
    resp.setContentType("text/plain; charset=utf-8");
    resp.set("Cache-Control", "no-store");
    resp.sendBuffer(text.data(), text.size());
}

// The host name of the request without its port; empty when it holds anything but a name or address.
std::string hostName(const Poco::Net::HTTPServerRequest& req) {
    std::string host = req.getHost();
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return {};
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(0, close + 1);
    }
    const auto colon = host.find(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

}  // namespace

bool refuseAmbiguousLength(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) {
    std::set<std::string> lengths;
    bool transferEncoding = false;
    for (const auto& [name, value] : req) {
        if (Poco::icompare(name, "Content-Length") == 0) lengths.insert(Poco::trim(value));
        if (Poco::icompare(name, "Transfer-Encoding") == 0) transferEncoding = true;
    }
    if (lengths.size() <= 1 && !(transferEncoding && !lengths.empty())) return false;
    refuse(resp, HTTPResponse::HTTP_BAD_REQUEST, "Bad request: the message length is ambiguous");
    return true;
}

bool refuseWithoutHost(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) {
    std::size_t hosts = 0;
    for (auto it = req.find("Host"); it != req.end() && Poco::icompare(it->first, "Host") == 0; ++it) ++hosts;
    // HTTP/1.0 does not require the header; HTTP/1.1 requires exactly one.
    if (hosts == 1 || (hosts == 0 && req.getVersion() == Poco::Net::HTTPMessage::HTTP_1_0)) return false;
    refuse(resp, HTTPResponse::HTTP_BAD_REQUEST, "Bad request: the request must name its host");
    return true;
}

bool enforceTransport(const Application& app, Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) {
    resp.set("X-Frame-Options", "SAMEORIGIN");
    resp.set("Content-Security-Policy", "frame-ancestors 'self'");
    resp.set("X-Content-Type-Options", "nosniff");
    resp.set("Referrer-Policy", "same-origin");  // page addresses carry the session id
    if (req.secure()) {
        resp.set("Strict-Transport-Security", "max-age=31536000");
        return false;
    }
    const int tlsPort = app.httpsPort();
    if (tlsPort <= 0) return false;
    std::string host = hostName(req);
    if (host.empty()) host = req.serverAddress().host().toString();
    if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
    std::string target = req.getURI();
    if (target.empty() || target[0] != '/') target = "/";
    resp.set("Location", "https://" + host + (tlsPort == 443 ? "" : ":" + std::to_string(tlsPort)) + target);
    resp.set("Cache-Control", "no-store");
    resp.setKeepAlive(false);
    resp.setStatusAndReason(HTTPResponse::HTTP_PERMANENT_REDIRECT);
    resp.setContentLength(0);
    resp.send();
    return true;
}

bool renewedBase(const Session& s, std::string& base) {
    std::string now = "/_s/" + s.id() + "/";
    if (now == base) return false;
    base = std::move(now);
    return true;
}

}  // namespace web
