#pragma once
// The connections of the server, plain HTTP and HTTPS alike. A few I/O threads keep every open
// connection (idle kept-alive ones included) with Asio, each connection on one of them: it completes
// a TLS handshake, reads a whole request within the time limits and size caps, hands it to the
// worker pool, which runs the request handler on an in-memory request and answer, and writes the
// answer back. A connection holds a worker only while its request runs. The open connections have
// a cap (connection_cap.h) below the process's file limit.
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/ServerSocket.h>

#include <memory>

#include "platform/web/http/http_server.h"

namespace web {

class FrontEnd {
public:
    // Serves the connections of a bound, listening socket (the front end keeps a duplicate of it).
    FrontEnd(const Poco::Net::ServerSocket& listening, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
             const ServerConfig& config);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Serves HTTPS on a second bound, listening socket with the configuration's certificate and key
    // files, before start(); throws std::runtime_error when they cannot be loaded.
    void serveTls(const Poco::Net::ServerSocket& listening);

    void start();
    void stop();  // closes every connection; requests running finish first

    // The I/O threads when the configuration leaves them to the machine: half its cores, 1 to 4.
    static std::size_t ioThreadsForMachine();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
