/*
 * Parses the request head from a string and gathers the response body in a string stream, allowing
 * only one of the sending calls per response. finish then turns the response into the bytes the
 * front end writes.
 */
#include "platform/web/http/buffered_exchange.h"

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>

namespace web {

BufferedRequest::BufferedRequest(const std::string& head, Poco::Net::SocketAddress client,
                                 Poco::Net::SocketAddress server, const Poco::Net::HTTPServerParams& params)
    : client_(std::move(client)), server_(std::move(server)), params_(params) {
    std::istringstream in(head);
    // The inherited Poco parser reads the request line and headers, and throws on a malformed
    // head.
    read(in);
}

Poco::Net::HTTPServerResponse& BufferedRequest::response() const {
    // Only serve sets the response, so a handler that asks for it outside that path gets an
    // exception.
    if (!response_) throw Poco::IllegalStateException("the request has no response yet");
    return *response_;
}

void BufferedResponse::markSent() {
    // A second send, file, buffer, redirect or authentication call on the same response throws.
    if (sent_) throw Poco::IllegalStateException("the answer was sent already");
    sent_ = true;
}

std::ostream& BufferedResponse::send() {
    markSent();
    return body_;
}

void BufferedResponse::sendFile(const std::string& path, const std::string& mediaType) {
    // The file is opened before the answer counts as sent, so if the open fails a 500 can still be
    // sent.
    Poco::FileInputStream in(path);  // throws when the file cannot be opened
    markSent();
    setContentType(mediaType);
    Poco::StreamCopier::copyStream(in, body_);
}

void BufferedResponse::sendBuffer(const void* buffer, std::size_t length) {
    markSent();
    body_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
}

void BufferedResponse::redirect(const std::string& uri, HTTPStatus status) {
    markSent();
    setStatusAndReason(status);
    set("Location", uri);
}

void BufferedResponse::requireAuthentication(const std::string& realm) {
    markSent();
    setStatusAndReason(HTTP_UNAUTHORIZED);
    set("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
}

std::string BufferedResponse::finish(bool head) {
    std::string body = std::move(body_).str();
    setChunkedTransferEncoding(false);  // the whole body is known: it goes with its length
    // A HEAD answer whose handler set a length keeps it. Otherwise the length is the body's real
    // size, for example 1200 bytes of body give Content-Length 1200.
    if (!(head && body.empty() && hasContentLength())) setContentLength64(static_cast<Poco::Int64>(body.size()));
    std::ostringstream out;
    write(out);
    std::string bytes = std::move(out).str();
    // The headers are serialized before the body is appended, so the bytes match the length set
    // above.
    if (!head) bytes += body;
    return bytes;
}

}  // namespace web
