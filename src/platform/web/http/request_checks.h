#pragma once
// Checks every request passes before it is served: an unambiguous message length, one Host, and the
// transport (plain HTTP goes to HTTPS when the server has it). Each answers the request itself
// and returns true when the request must not be served further.
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <string>

namespace web {

class Application;

// The longest value of one posted form field.
inline constexpr int kMaxFormValue = 1 << 20;
// The most fields a posted form may hold.
inline constexpr int kMaxFormFields = 5000;

// Two different Content-Length headers, or Content-Length beside Transfer-Encoding: the length
// could be read two ways (request smuggling). Answers 400 and closes the connection.
bool refuseAmbiguousLength(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp);

// No Host header, or more than one: the request names no site (HTTP/1.1 requires exactly one).
// Answers 400 and closes the connection.
bool refuseWithoutHost(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp);

// Sets the security headers of every answer (framing by this site only, no type sniffing, the
// referrer kept to this site, HSTS over TLS). With an HTTPS port, a plain request is sent to the
// same address over HTTPS (308) and true is returned.
bool enforceTransport(const Application& app, Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp);

class Session;

// After a handler: when the session was renewed (a login), `base` becomes its new address
// "/_s/<id>/" and true is returned; the browser must go there.
bool renewedBase(const Session& s, std::string& base);

}  // namespace web
