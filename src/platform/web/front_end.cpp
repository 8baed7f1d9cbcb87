/*
 * An HTTP front end in which one I/O thread, driven by asio, accepts connections on a listening
 * socket taken over from Poco and reads each request whole into memory. It then hands the request
 * to a worker pool, where Poco request handlers run on buffered request and response objects. Each
 * Connection moves through Idle, Head, Body and Working phases, and one timer limits whichever
 * phase it is in. A worker posts the finished bytes back to the I/O thread, which writes them and
 * then either waits for the next request or closes. Impl counts connections per client address for
 * admission and keeps weak references to open connections so that stop can close them on the I/O
 * thread before the pool and the thread go.
 */
#include "platform/web/front_end.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <future>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/web/buffered_exchange.h"
#include "platform/web/work_pool.h"

namespace web {

using asio::ip::tcp;

namespace {

// Written raw when a request expects 100-continue and its body has not all arrived, so the client
// goes on to send it.
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A short answer of the front end itself (a request refused before any handler saw it).
std::string refusal(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& text) {
    BufferedResponse resp;
    resp.setStatusAndReason(status);
    resp.setKeepAlive(false);
    resp.setContentType("text/plain; charset=utf-8");
    resp.set("Cache-Control", "no-store");
    resp.setDate(Poco::Timestamp());
    resp.sendBuffer(text.data(), text.size());
    // The body goes with the answer (false: not a HEAD request), and keep-alive off tells the
    // client the connection ends.
    return resp.finish(false);
}

Poco::Net::SocketAddress pocoAddress(const tcp::endpoint& e) {
    // Asio endpoints are turned into Poco addresses by text and port, for the buffered request's
    // clientAddress and serverAddress.
    return Poco::Net::SocketAddress(e.address().to_string(), e.port());
}

}  // namespace

class Connection;

struct FrontEnd::Impl {
    ServerConfig config;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
    // Shared by every request and passed to each BufferedRequest by reference, so it must outlive
    // all of them.
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;

    // Declared before the I/O context: connections still held by its handlers when it is
    // destroyed give their counts back here.
    std::mutex countMutex;  // open connections by client address
    // Entries are removed when their count falls to zero, so the map holds only addresses with
    // open connections.
    std::unordered_map<std::string, std::size_t> perAddress;
    std::mutex openMutex;  // the open connections, to close them at stop
    // Weak references, so this list never keeps a connection alive: a connection ends when its
    // last handler or worker lets go.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    // Optional so it is built in the constructor once the worker count is known, and reset in stop
    // before the I/O context stops.
    std::optional<WorkPool> pool;
    std::thread ioThread;
    // Set once by stop. The accept handlers check it so that no new accept starts after shutdown
    // begins.
    std::atomic<bool> stopping{false};

    void accept();
    bool admit(const std::string& address);
    void release(const std::string& address);
    void closeAll();
};

// One client connection; lives as long as an operation or a worker holds it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(FrontEnd::Impl& server, tcp::socket socket, std::string address)
        : server_(server), socket_(std::move(socket)), timer_(server.io), address_(std::move(address)) {}
    // Gives back the slot that admit took for this address, however the connection ended.
    ~Connection() { server_.release(address_); }

    void start() {
        {
            std::lock_guard lock(server_.openMutex);
            // Needs the shared_ptr built by make_shared, which is why start is separate from the
            // constructor.
            server_.open[this] = weak_from_this();
        }
        asio::error_code ec;
        // Errors are ignored: an endpoint that cannot be read leaves a default address.
        client_ = pocoAddress(socket_.remote_endpoint(ec));
        local_ = pocoAddress(socket_.local_endpoint(ec));
        waitForRequest();
    }

    void close() {
        // Guards against closing twice, since timeouts, read errors and closeAll can each reach
        // here.
        if (closed_) return;
        closed_ = true;
        asio::error_code ec;
        timer_.cancel();
        // Shutdown and close abort any pending read or write, whose handlers then see an error and
        // release their hold on the connection.
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        std::lock_guard lock(server_.openMutex);
        server_.open.erase(this);
    }

private:
    enum class Phase { Idle, Head, Body, Working };

    // Each call replaces the previous limit: expires_after cancels the pending wait, whose handler
    // then gets an error and does nothing.
    void arm(std::chrono::seconds limit) {
        timer_.expires_after(limit);
        // The wait holds a reference, so an armed timer alone keeps the connection alive until it
        // fires or is cancelled.
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->close();  // the time limit passed (a cancelled wait ends with an error)
        });
    }

    void waitForRequest() {
        phase_ = Phase::Idle;
        // Leftover bytes of a pipelined request are processed at once and not left waiting for the
        // next read.
        arm(server_.config.idleTimeout);
        process();
    }

    void read() {
        socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec,
                                                                                   std::size_t n) {
            // An end of stream from the client arrives here as an error and closes the connection.
            if (ec) return self->close();
            self->in_.append(self->chunk_.data(), n);
            self->process();
        });
    }

    // Moves on with what has arrived: always ends with a read pending, the request handed to the
    // workers, an answer being written or the connection closed.
    void process() {
        if (closed_) return;
        const auto& cfg = server_.config;
        if (phase_ == Phase::Idle) {
            // The idle limit stays in force until the first byte of a new request arrives.
            if (in_.empty()) return read();
            phase_ = Phase::Head;
            // The header limit starts at the first byte, so a slow trickle of headers is cut off
            // even if bytes keep arriving.
            arm(cfg.headerTimeout);
        }
        if (phase_ == Phase::Head) {
            const auto end = in_.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Without the end of the head yet, too much buffered is refused at once and not
                // read further.
                if (in_.size() > cfg.maxHeaderBytes)
                    return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                  "The request's headers are too large.");
                return read();
            }
            // Also checked when the end was found, because one read can bring an oversized head
            // together with its terminator.
            if (end + 4 > cfg.maxHeaderBytes)
                return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                              "The request's headers are too large.");
            // startBody needs the head still in in_ to know how many body bytes have already
            // arrived, so the erase comes after it.
            if (!startBody(in_.substr(0, end + 4))) return;
            in_.erase(0, end + 4);
        }
        if (phase_ == Phase::Body) {
            // Example: with Content-Length 10 and 4 bytes after the head, it reads again until at
            // least 10 are buffered, and any bytes past 10 stay in in_ for the next request.
            if (in_.size() < bodyLength_) return read();
            request_->setBody(in_.substr(0, bodyLength_));
            in_.erase(0, bodyLength_);
            // A request without a length has bodyLength_ 0 and is dispatched as soon as its head
            // is complete.
            dispatch();
        }
    }

    // Parses the head and decides how long the body is; false when the request was refused.
    bool startBody(const std::string& head) {
        try {
            // Parsing errors leave request_ empty, which is refused below like an unsupported HTTP
            // version.
            request_ = std::make_unique<BufferedRequest>(head, client_, local_, *server_.params);
        } catch (const Poco::Exception&) {
            request_.reset();
        }
        if (!request_ || (request_->getVersion() != Poco::Net::HTTPMessage::HTTP_1_1 &&
                          request_->getVersion() != Poco::Net::HTTPMessage::HTTP_1_0)) {
            refuse(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "The request is malformed.");
            return false;
        }
        bodyLength_ = 0;
        // Read before the length checks, so a request that is let through with conflicting lengths
        // still has its connection closed.
        closeAfter_ = !request_->getKeepAlive();
        // The same reading of the length as the request checks, which refuse one that reads two ways.
        std::set<std::string> lengths;
        bool hasEncoding = false;
        for (const auto& [name, value] : *request_) {
            if (Poco::icompare(name, "Content-Length") == 0) lengths.insert(Poco::trim(value));
            if (Poco::icompare(name, "Transfer-Encoding") == 0) hasEncoding = true;
        }
        // Two differing Content-Length values, or one alongside Transfer-Encoding, go on with an
        // empty body so the handler sees the headers and refuses the request.
        if (lengths.size() > 1 || (hasEncoding && !lengths.empty())) {
            closeAfter_ = true;  // the handler refuses it; nothing after it is read
            phase_ = Phase::Body;
            return true;
        }
        // Chunked or other transfer encodings are not read here: a body must come with a length.
        if (hasEncoding) {
            refuse(Poco::Net::HTTPResponse::HTTP_LENGTH_REQUIRED, "A request body needs a Content-Length.");
            return false;
        }
        if (lengths.size() == 1) {
            Poco::UInt64 length = 0;
            // Any text that is not a plain unsigned 64-bit number is refused, for example a
            // negative value or one with trailing letters.
            if (!Poco::NumberParser::tryParseUnsigned64(*lengths.begin(), length)) {
                refuse(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "The request's Content-Length is not a number.");
                return false;
            }
            if (length > server_.config.maxBodyBytes) {
                refuse(Poco::Net::HTTPResponse::HTTP_REQUESTENTITYTOOLARGE, "The request is too large.");
                return false;
            }
            // The cast cannot narrow, because the length was already checked against maxBodyBytes.
            bodyLength_ = static_cast<std::size_t>(length);
        }
        phase_ = Phase::Body;
        arm(server_.config.bodyTimeout);
        // in_ still holds the head, so the difference is the body already buffered. Example: a
        // 200-byte head with 250 bytes in in_ means 50 body bytes, and a length of 1000 with
        // Expect: 100-continue sends the continue line.
        if (bodyLength_ > in_.size() - (head.size()) && request_->getExpectContinue()) {
            auto self = shared_from_this();
            asio::async_write(socket_, asio::buffer(kContinue, std::strlen(kContinue)),
                              [self](const asio::error_code& ec, std::size_t) {
                                  if (ec) self->close();
                              });
        }
        return true;
    }

    void dispatch() {
        phase_ = Phase::Working;
        // A handler may run as long as it needs, since no time limit applies while the request is
        // on a worker.
        timer_.cancel();
        auto self = shared_from_this();
        // Made shared so the task that copies it stays copyable, and the request lives as long as
        // the task.
        auto request = std::shared_ptr<BufferedRequest>(std::move(request_));
        const bool ok = server_.pool->submit([self, request] { self->serve(*request); });
        // When the pool refuses more work, a 503 goes out and the connection closes without the
        // request being handled.
        if (!ok)
            write(refusal(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                          "The server is busy. Please try again in a moment."),
                  true);
    }

    // On a worker: runs the request handler and hands the answer to the I/O thread.
    void serve(BufferedRequest& request) {
        BufferedResponse response;
        request.setResponse(response);
        response.setVersion(request.getVersion());
        // The handler may still turn keep-alive off, and the value it leaves decides whether the
        // connection closes after the write.
        response.setKeepAlive(!closeAfter_);
        response.setDate(Poco::Timestamp());
        try {
            std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(server_.factory->createRequestHandler(request));
            if (handler) handler->handleRequest(request, response);
            // A handler that sent nothing, or no handler at all, still yields an answer: an empty
            // one with the response's default status.
            if (!response.sent()) response.send();
        } catch (const std::exception& e) {
            Poco::Logger::get("web").error(std::string("request failed: ") + e.what());
            if (!response.sent()) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                response.send();
            }
        }
        // Read before finish, whose result no longer carries the response object.
        const bool last = !response.getKeepAlive();
        // For HEAD the headers are built with the length the GET would carry, but no body bytes
        // follow.
        auto bytes = std::make_shared<std::string>(response.finish(request.getMethod() == "HEAD"));
        // The write runs on the I/O thread, which alone touches the socket and the connection's
        // buffers.
        asio::post(server_.io, [self = shared_from_this(), bytes, last] { self->write(std::move(*bytes), last); });
    }

    void refuse(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& text) {
        write(refusal(status, text), true);
    }

    void write(std::string bytes, bool thenClose) {
        if (closed_) return;
        phase_ = Phase::Working;
        out_ = std::move(bytes);
        // Once set, a close is never undone by a later write on the same connection.
        closeAfter_ = closeAfter_ || thenClose;
        // The body limit doubles as the write limit, so a client that stops reading cannot hold
        // the connection forever.
        arm(server_.config.bodyTimeout);  // a client that does not take its answer is let go
        asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const asio::error_code& ec,
                                                                                    std::size_t) {
            // Frees the sent answer's memory at once, not just its length, before the connection
            // may sit idle.
            std::string().swap(self->out_);
            if (ec || self->closeAfter_) return self->close();
            // After each answer the phase returns to Idle under the idle limit, and any pipelined
            // bytes already buffered are processed.
            self->waitForRequest();
        });
    }

    FrontEnd::Impl& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string address_;
    Poco::Net::SocketAddress client_, local_;
    Phase phase_ = Phase::Idle;
    std::string in_, out_;
    std::array<char, 16384> chunk_{};
    std::unique_ptr<BufferedRequest> request_;
    std::size_t bodyLength_ = 0;
    bool closeAfter_ = false;
    bool closed_ = false;
};

bool FrontEnd::Impl::admit(const std::string& address) {
    std::lock_guard lock(countMutex);
    // A new address starts at zero through the map's default value.
    auto& n = perAddress[address];
    // Example: with a limit of 4 and 4 open from one address, a fifth is refused and the count
    // stays 4.
    if (n >= config.maxConnectionsPerAddress) return false;
    ++n;
    return true;
}

void FrontEnd::Impl::release(const std::string& address) {
    std::lock_guard lock(countMutex);
    auto it = perAddress.find(address);
    // An address that release finds absent is ignored, so its count never goes below zero.
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

void FrontEnd::Impl::accept() {
    // Capturing the raw Impl is enough because stop stops the I/O context and joins its thread
    // before Impl is destroyed.
    acceptor.async_accept([self = this](const asio::error_code& ec, tcp::socket socket) {
        if (self->stopping) return;
        if (ec) {
            // Out of descriptors or memory: wait a moment instead of spinning on the error.
            self->acceptPause.expires_after(std::chrono::milliseconds(100));
            self->acceptPause.async_wait([self](const asio::error_code&) {
                if (!self->stopping) self->accept();
            });
            return;
        }
        asio::error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        // A socket whose peer cannot be read is closed at once, without being counted.
        const std::string address = peerError ? std::string() : peer.address().to_string();
        if (!peerError && self->admit(address)) {
            asio::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(*self, std::move(socket), address)->start();
        } else {
            asio::error_code ignored;
            socket.close(ignored);  // too many connections from this address
        }
        // One accept is always pending while running, and the next one starts only after this one
        // is handled.
        self->accept();
    });
}

FrontEnd::FrontEnd(const Poco::Net::ServerSocket& listening, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                   const ServerConfig& config)
    : impl_(std::make_unique<Impl>()) {
    impl_->config = config;
    impl_->factory = std::move(factory);
    // A duplicate of the descriptor, so asio owns its own copy and closing it leaves the Poco
    // socket open.
    const int fd = ::dup(listening.impl()->sockfd());
    if (fd < 0) throw std::runtime_error("Cannot take over the listening socket");
    // The protocol must match the socket's family for assign to accept the descriptor.
    const auto family = listening.address().family() == Poco::Net::SocketAddress::IPv6 ? tcp::v6() : tcp::v4();
    asio::error_code ec;
    impl_->acceptor.assign(family, fd, ec);
    if (ec) {
        ::close(fd);
        throw std::runtime_error("Cannot take over the listening socket: " + ec.message());
    }
    const std::size_t workers =
        config.maxThreads > 0 ? static_cast<std::size_t>(config.maxThreads) : WorkPool::sizeForMachine();
    impl_->pool.emplace(workers, config.maxQueued);
}

FrontEnd::~FrontEnd() { stop(); }

void FrontEnd::start() {
    // Starting a second time does nothing while the I/O thread exists.
    if (impl_->ioThread.joinable()) return;
    impl_->accept();
    impl_->ioThread = std::thread([impl = impl_.get()] {
        for (;;) {
            try {
                // run returns once stop has been called or no work is left. An exception thrown by
                // a handler is logged, and the loop goes on serving the other connections.
                impl->io.run();
                return;
            } catch (const std::exception& e) {
                Poco::Logger::get("web").error(std::string("connection handling: ") + e.what());
            }
        }
    });
}

void FrontEnd::Impl::closeAll() {
    asio::error_code ec;
    // The acceptor closes first, so no new connection joins the list while it is gathered.
    acceptor.close(ec);
    acceptPause.cancel();
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(openMutex);
        // Only connections still alive are collected, and each is held strongly until it is
        // closed.
        for (auto& entry : open)
            if (auto c = entry.second.lock()) all.push_back(std::move(c));
    }
    // Closed outside the lock because close takes openMutex itself.
    for (auto& c : all) c->close();
}

void FrontEnd::stop() {
    // Only the first call does anything, whether it comes from stop or from the destructor.
    if (impl_->stopping.exchange(true)) return;
    Impl* impl = impl_.get();
    if (impl->ioThread.joinable()) {
        auto closed = std::make_shared<std::promise<void>>();
        auto done = closed->get_future();
        asio::post(impl->io, [impl, closed] {
            impl->closeAll();
            closed->set_value();
        });
        // Waits at most five seconds, so stop goes on even if the I/O thread never runs the task.
        done.wait_for(std::chrono::seconds(5));  // the I/O thread runs it at once unless it is gone
    }
    impl->pool.reset();  // requests running finish; their answers go nowhere
    // Handlers still queued are dropped, and the join below returns once run has come back.
    impl->io.stop();
    if (impl->ioThread.joinable()) impl->ioThread.join();
}

}  // namespace web
