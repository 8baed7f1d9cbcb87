#pragma once
// A request read whole and an answer built whole in memory: the request handlers run on these
// in the worker pool, away from the connection, which the front end reads and writes.
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

#include <sstream>
#include <string>

namespace web {

class BufferedRequest : public Poco::Net::HTTPServerRequest {
public:
    // head: the request line and headers; throws Poco::Net::MessageException when they are malformed.
    BufferedRequest(const std::string& head, Poco::Net::SocketAddress client, Poco::Net::SocketAddress server,
                    const Poco::Net::HTTPServerParams& params);
    void setBody(std::string body) { body_.str(std::move(body)); }
    std::string body() const { return body_.str(); }   // whatever stream() has given already
    void setResponse(Poco::Net::HTTPServerResponse& response) { response_ = &response; }

    std::istream& stream() override { return body_; }
    const Poco::Net::SocketAddress& clientAddress() const override { return client_; }
    const Poco::Net::SocketAddress& serverAddress() const override { return server_; }
    const Poco::Net::HTTPServerParams& serverParams() const override { return params_; }
    Poco::Net::HTTPServerResponse& response() const override;
    bool secure() const override { return secure_; }
    void setSecure(bool secure) { secure_ = secure; }  // the request came over TLS

private:
    std::istringstream body_;
    Poco::Net::SocketAddress client_, server_;
    const Poco::Net::HTTPServerParams& params_;
    Poco::Net::HTTPServerResponse* response_ = nullptr;
    bool secure_ = false;
};

class BufferedResponse : public Poco::Net::HTTPServerResponse {
public:
    void sendContinue() override {}  // the front end answers "Expect: 100-continue" itself
    std::ostream& send() override;
    void sendFile(const std::string& path, const std::string& mediaType) override;
    void sendBuffer(const void* buffer, std::size_t length) override;
    void redirect(const std::string& uri, HTTPStatus status = HTTP_FOUND) override;
    void requireAuthentication(const std::string& realm) override;
    bool sent() const override { return sent_; }

    // The bytes of the answer: status line, headers with the body's real length, and the body
    // (none for a HEAD request).
    std::string finish(bool head);

private:
    void markSent();
    std::ostringstream body_;
    bool sent_ = false;
};

}  // namespace web
