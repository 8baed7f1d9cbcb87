#pragma once
// A browser stand-in for tests against a running web::HttpServer: opens a session and posts
// events with the page's token and the controls' values.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace webtest {

struct Browser {
    int port = 0;
    std::string cookie, base, token;

    std::string get(const std::string& path, Poco::Net::HTTPResponse& head) const {
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        if (!cookie.empty()) req.set("Cookie", cookie);
        http.sendRequest(req);
        std::string body;
        Poco::StreamCopier::copyToString(http.receiveResponse(head), body);
        return body;
    }

    // Starts a session and loads its first page; returns the page's markup.
    std::string open() {
        Poco::Net::HTTPResponse head;
        get("/", head);
        cookie = head.get("Set-Cookie").substr(0, head.get("Set-Cookie").find(';'));
        base = head.get("Location");
        return reload();
    }

    std::string reload() {
        Poco::Net::HTTPResponse head;
        std::string page = get(base, head);
        const auto at = page.find("\"token\":\"");
        if (at != std::string::npos) token = page.substr(at + 9, 32);
        return page;
    }

    // Posts a body to a route of the session ("event", "data?t=...&c=..."): the status and the answer.
    std::pair<int, std::string> post(const std::string& route, const std::string& body, const std::string& type) const {
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, base + route, Poco::Net::HTTPMessage::HTTP_1_1);
        req.setContentType(type);
        req.setContentLength(static_cast<std::streamsize>(body.size()));
        req.set("Cookie", cookie);
        http.sendRequest(req) << body;
        Poco::Net::HTTPResponse resp;
        std::string out;
        Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
        return {resp.getStatus(), out};
    }

    // Posts an event; values is "&v.name=value..." (URL-encoded by the caller).
    nlohmann::json event(const std::string& target, const std::string& ev, const std::string& arg = {},
                         const std::string& values = {}) const {
        const std::string body = "__token=" + token + "&__target=" + target + "&__event=" + ev + "&__arg=" + arg + values;
        return nlohmann::json::parse(post("event", body, "application/x-www-form-urlencoded").second);
    }
};

}  // namespace webtest
