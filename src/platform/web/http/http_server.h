#pragma once
// The HTTP (and, when configured, HTTPS) server of an application: page renders, submits,
// asynchronous events, uploads, one-time downloads and the static files of wwwroot.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServerRequest;
}

namespace web {

class Application;

struct ServerConfig {
    std::string bindAddress = "0.0.0.0";
    int port = 10847;   // 0: any free port (see HttpServer::port)
    int httpsPort = 0;  // 0: no TLS
    std::filesystem::path certFile, keyFile, rootCertFile;
    // Threads for the page work of requests; 0: sized from the machine (WorkPool::sizeForMachine).
    // Open connections, HTTP and HTTPS, wait in the front end without a thread.
    int maxThreads = 0;
    // Threads of their own for static files, so that they never wait behind page work.
    int staticThreads = 4;
    // Threads that read and write the open connections; 0: sized from the machine
    // (FrontEnd::ioThreadsForMachine).
    int ioThreads = 0;
    std::size_t maxQueued = 4096;                  // requests waiting for a worker (in each pool); beyond: 503
    std::size_t maxConnectionsPerAddress = 4096;   // open connections of one client address (offices behind one NAT)
    // Open connections in all; 0, or more than the process's file limit leaves room for: that room
    // (ConnectionCap::forFileLimit). At the cap a connection that holds nothing closes for a new one.
    std::size_t maxConnections = 0;
    std::chrono::seconds idleTimeout{60};          // a kept-alive connection without a request
    std::chrono::seconds headerTimeout{10};        // from a request's first byte to its last header; a TLS handshake
    std::chrono::seconds bodyTimeout{60};          // for a request's body
    std::size_t maxHeaderBytes = 64 * 1024;        // beyond: 431
    std::size_t maxHeaderLineBytes = 8 * 1024;     // one header field line; beyond: 431
    std::size_t maxBodyBytes = 64 * 1024 * 1024;   // beyond: 413
    // The requests of the server's own users: their page requests go ahead of all others to the
    // workers (WorkPool::submit), taking turns by what this answers (a session, a device), and their
    // connections are the last the connection cap closes when idle. Answers empty for any other
    // request. Asked of every page request, and of a static file's on a connection not yet known to
    // be theirs; on an I/O thread, so it must be quick. Empty: the application's
    // (Application::aheadTurn).
    std::function<std::string(const Poco::Net::HTTPServerRequest&)> ahead;
};

class HttpServer {
public:
    // Throws std::invalid_argument for a port outside 0..65535, std::runtime_error when a port
    // cannot be bound or the TLS files cannot be loaded.
    HttpServer(Application& app, ServerConfig config);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void start();
    void stop();
    int port() const;       // the bound HTTP port
    int httpsPort() const;  // the bound HTTPS port, 0 without TLS

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
