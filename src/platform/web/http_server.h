#pragma once
// The HTTP (and, when configured, HTTPS) server of an application: page renders, submits,
// asynchronous events, uploads, one-time downloads and the static files of wwwroot.
#include <filesystem>
#include <memory>
#include <string>

namespace web {

class Application;

struct ServerConfig {
    std::string bindAddress = "0.0.0.0";
    int port = 10847;   // 0: any free port (see HttpServer::port)
    int httpsPort = 0;  // 0: no TLS
    std::filesystem::path certFile, keyFile, rootCertFile;
    int maxThreads = 100;  // worker threads (each serves one connection at a time)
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
