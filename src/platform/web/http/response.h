#pragma once
// The answer to one request. Every response goes out through here: one place sets what every
// answer carries (the request's cookies, no sniffing, the cache rule) and runs the request's
// last checks before the first byte leaves.
#include <Poco/Net/HTTPResponse.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

namespace web {

class Actions;
class Cookies;

// A request whose form holds more than the server takes (a field over its size, too many fields):
// answered 413 with Response::kTooLargeText, or kTooManyFieldsText for a form of too many fields.
class FormTooLarge : public std::runtime_error {
public:
    explicit FormTooLarge(bool tooManyFields = false)
        : std::runtime_error(tooManyFields ? "a posted form of more fields than the server takes"
                                           : "a posted form field over the server's limit"),
          tooManyFields_(tooManyFields) {}
    bool tooManyFields() const { return tooManyFields_; }

private:
    bool tooManyFields_;
};

class Response {
public:
    using Status = Poco::Net::HTTPResponse::HTTPStatus;
    static constexpr Status OK = Poco::Net::HTTPResponse::HTTP_OK;
    // What the user sees of a failure whose details go to the log only.
    static constexpr const char* kFailedText = "The request could not be completed. Please try again.";
    static constexpr const char* kUnreachableText = "The database cannot be reached. Please try again in a moment.";
    static constexpr const char* kTooLargeText =
        "What you entered is too large to be sent: one field takes at most 1 MB. Please shorten it and try again.";
    static constexpr const char* kTooManyFieldsText =
        "What you entered is too large to be sent: it has more fields than a page may send at once. "
        "Please send less at a time and try again.";
    // Whether a failure's cause is a database that cannot be reached. Ask this rather than compare
    // texts: the same literal need not have one address in every object file.
    static bool unreachable(const std::exception& e);
    // The text of a failure for the user: the database's unreachable text, the too-large text,
    // else kFailedText; and its status (503, 413, else 500).
    static const char* failureText(const std::exception& e);
    static Status failureStatus(const std::exception& e);

    Response(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, Cookies& cookies)
        : req_(request), resp_(response), cookies_(cookies) {}

    // Runs once, right before the headers of the answer are written.
    void beforeSending(std::function<void()> check) { check_ = std::move(check); }

    // A body that is not cached, compressed when it is worth it and the browser takes it.
    void body(const std::string& body, const std::string& contentType, Status status = OK);
    void json(const nlohmann::json& j, Status status = OK);
    // An event's answer: {"actions": [...]}.
    void actions(const Actions& actions, Status status = OK);
    void plain(Status status, const std::string& text);
    // A failure in place of a page: the text and links that lead on, readable on a phone.
    struct Link {
        std::string url, text;
    };
    void errorPage(Status status, const std::string& text, const std::vector<Link>& links);
    void redirect(const std::string& url);

    // The common headers of an answer whose body the caller sends itself (static files,
    // downloads); returns the response to add headers to and send.
    Poco::Net::HTTPServerResponse& start(Status status, const std::string& cacheControl = "no-store");

    bool sent() const;

private:
    Poco::Net::HTTPServerRequest& req_;
    Poco::Net::HTTPServerResponse& resp_;
    Cookies& cookies_;
    std::function<void()> check_;
};

}  // namespace web
