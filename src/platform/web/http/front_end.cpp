#include "platform/web/http/front_end.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <future>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/data/database_waits.h"
#include "platform/web/http/answer_hold.h"
#include "platform/web/http/buffered_exchange.h"
#include "platform/web/http/connection_cap.h"
#include "platform/web/http/session_path.h"
#include "platform/web/http/work_pool.h"

namespace web {

using asio::ip::tcp;

namespace {

constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Connections accepted in a row before the accepting lane runs its other handlers.
constexpr int kAcceptsPerWake = 8;

// A short answer of the front end itself (a request refused before any handler saw it).
std::string refusal(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& text) {
    BufferedResponse resp;
    resp.setStatusAndReason(status);
    resp.setKeepAlive(false);
    resp.setContentType("text/plain; charset=utf-8");
    resp.set("Cache-Control", "no-store");
    resp.setDate(Poco::Timestamp());
    resp.sendBuffer(text.data(), text.size());
    return resp.finish(false);
}

// The request's path, without its query.
std::string_view pathOf(const BufferedRequest& r) {
    const std::string& uri = r.getURI();
    return std::string_view(uri.data(), std::min(uri.size(), uri.find('?')));
}

// Static files run on workers of their own: a request that names no session route and no start
// of a session (an escaped path may mean anything, so it goes with the pages).
bool staticRequest(const BufferedRequest& r) {
    if (r.getMethod() != "GET" && r.getMethod() != "HEAD") return false;
    const std::string_view path = pathOf(r);
    return path.size() > 1 && path[0] == '/' && !sessionPath(path) && path.find('%') == path.npos;
}

// A request that only reads (a page or file, a grid's fetch of rows) is dropped unrun when its client
// has gone; a submit, event or upload runs anyway: a browser that leaves a page cancels what it
// was still sending, and the user's change must not be lost for it.
bool readOnlyRequest(const BufferedRequest& r) {
    if (r.getMethod() == "GET" || r.getMethod() == "HEAD") return true;
    const std::string_view path = pathOf(r);
    return r.getMethod() == "POST" && sessionPath(path) && path.ends_with("/data");
}

Poco::Net::SocketAddress pocoAddress(const tcp::endpoint& e) {
    return Poco::Net::SocketAddress(e.address().to_string(), e.port());
}

// Takes over a duplicate of a bound, listening socket.
void assignListening(tcp::acceptor& acceptor, const Poco::Net::ServerSocket& listening) {
    const int fd = ::dup(listening.impl()->sockfd());
    if (fd < 0) throw std::runtime_error("Cannot take over the listening socket");
    const auto family = listening.address().family() == Poco::Net::SocketAddress::IPv6 ? tcp::v6() : tcp::v4();
    asio::error_code ec;
    acceptor.assign(family, fd, ec);
    if (!ec) acceptor.non_blocking(true, ec);   // the drain after each wake must not block
    if (ec) {
        ::close(fd);
        throw std::runtime_error("Cannot take over the listening socket: " + ec.message());
    }
}

// The server side of TLS 1.2 and later with the certificate chain and key of the settings.
std::unique_ptr<asio::ssl::context> tlsContext(const ServerConfig& config) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                     asio::ssl::context::single_dh_use);
    const auto load = [](const std::filesystem::path& file, const char* what, auto&& use) {
        asio::error_code ec;
        use(file.string(), ec);
        if (ec) throw std::runtime_error(std::string("cannot load the ") + what + " " + file.string() + ": " + ec.message());
    };
    load(config.certFile, "certificate", [&](const std::string& f, asio::error_code& ec) {
        ctx->use_certificate_chain_file(f, ec);
    });
    load(config.keyFile, "private key", [&](const std::string& f, asio::error_code& ec) {
        ctx->use_private_key_file(f, asio::ssl::context::pem, ec);
    });
    if (!config.rootCertFile.empty())
        load(config.rootCertFile, "root certificate", [&](const std::string& f, asio::error_code& ec) {
            ctx->load_verify_file(f, ec);
        });
    // TLS 1.2: forward secrecy and authenticated encryption only (ECDHE with AES-GCM or
    // ChaCha20-Poly1305), in the server's order; TLS 1.3 keeps OpenSSL's own suites.
    if (SSL_CTX_set_cipher_list(ctx->native_handle(),
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1)
        throw std::runtime_error("cannot set the TLS ciphers");
    SSL_CTX_set_options(ctx->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
    return ctx;
}

}  // namespace

class Connection;

struct FrontEnd::Impl {
    ServerConfig config;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;

    // Declared before the I/O context: connections still held by its handlers when it is
    // destroyed give their counts back here.
    std::mutex countMutex;  // open connections by client address
    std::unordered_map<std::string, std::size_t> perAddress;
    std::mutex openMutex;  // the open connections, to close them at stop
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;
    std::optional<ConnectionCap> cap;   // all open connections

    // The I/O threads, each running a context of its own. A connection lives on one of them (its
    // socket, its timer and every handler of it run there, one at a time); the first also accepts.
    // One thread alone fell behind when thousands of connections opened at once and their first
    // requests came in together: every answer waited for it to set up, read and write all the others.
    struct Lane {
        asio::io_context io;
        std::thread thread;
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    std::size_t nextLane = 0;   // the lane of the next connection accepted (used on the accepting thread)
    asio::io_context& io() { return lanes.front()->io; }
    std::optional<tcp::acceptor> acceptor, tlsAcceptor;  // on the first lane; the TLS one open when HTTPS is served
    std::unique_ptr<asio::ssl::context> tls;
    std::optional<WorkPool> pool;        // pages, events, sessions: work that may wait on a database
    std::optional<WorkPool> staticPool;  // static files
    std::atomic<bool> stopping{false};
    bool started = false;

    void accept(tcp::acceptor& on, bool secure);
    asio::io_context& laneForNext();
    void take(tcp::socket socket, bool secure);   // a connection just accepted
    bool admit(const std::string& address);
    void release(const std::string& address);
    void closeAll();
};

// One client connection; lives as long as an operation or a worker holds it.
class Connection : public std::enable_shared_from_this<Connection>, public ConnectionCap::Member {
public:
    // With a TLS context the connection speaks HTTPS: the handshake comes first.
    // The socket's own context (one of the lanes) runs every handler of the connection.
    Connection(FrontEnd::Impl& server, tcp::socket socket, std::string address, asio::ssl::context* tls)
        : ConnectionCap::Member(*server.cap), server_(server), timer_(socket.get_executor()), address_(std::move(address)) {
        if (tls) tls_.emplace(std::move(socket), *tls);
        else plain_.emplace(std::move(socket));
    }
    ~Connection() override {
        if (!closed_) server_.cap->release();
        server_.release(address_);
    }

    void closeForNewcomer() override {
        asio::post(executor(), [self = shared_from_this()] { self->close(); });
    }

    void start() {
        {
            std::lock_guard lock(server_.openMutex);
            server_.open[this] = weak_from_this();
        }
        asio::error_code ec;
        client_ = pocoAddress(socket().remote_endpoint(ec));
        local_ = pocoAddress(socket().local_endpoint(ec));
        if (!tls_) return waitForRequest();
        // A handshake that stalls is let go like headers that never end.
        phase_ = Phase::Handshake;
        arm(server_.config.headerTimeout);
        tls_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](const asio::error_code& e) {
            if (!e) return self->waitForRequest();
            if (e.category() == asio::error::get_ssl_category() && ERR_GET_REASON(e.value()) == SSL_R_HTTP_REQUEST)
                return self->refusePlain();
            self->close();
        });
    }

    // The connection's lane, where each of its handlers runs.
    tcp::socket::executor_type executor() { return socket().get_executor(); }

    void close() {
        if (closed_) return;
        asio::error_code ec;
        timer_.cancel();
        closed_ = true;
        server_.cap->busy(*this);   // no longer one to close for a newcomer
        socket().shutdown(tcp::socket::shutdown_both, ec);
        socket().close(ec);
        server_.cap->release();
        std::lock_guard lock(server_.openMutex);
        server_.open.erase(this);
    }

private:
    enum class Phase { Handshake, Idle, Head, Body, Working };

    tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }

    // Runs an operation on the connection's stream, TLS or plain.
    template <class Operation>
    void onStream(Operation&& op) {
        if (tls_) op(*tls_);
        else op(*plain_);
    }

    // A plain HTTP request on the HTTPS port: answered in clear text, then closed.
    void refusePlain() {
        plainRefusal_ = refusal(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
                                "This port speaks HTTPS only: use an https:// address.");
        asio::async_write(socket(), asio::buffer(plainRefusal_),
                          [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
    }

    void arm(std::chrono::seconds limit) {
        timer_.expires_after(limit);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->close();  // the time limit passed (a cancelled wait ends with an error)
        });
    }

    void waitForRequest() {
        phase_ = Phase::Idle;
        arm(server_.config.idleTimeout);
        process();
    }

    // At most one read is pending. While a request waits for a worker or runs, the read goes on:
    // a client that closes the connection meanwhile has gone (a request that only reads is then
    // dropped before its work starts); bytes of a next request are kept (up to the header cap).
    void read() {
        if (reading_) return;
        reading_ = true;
        onStream([this](auto& stream) {
            stream.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec,
                                                                                      std::size_t n) {
                self->reading_ = false;
                if (ec) {
                    self->gone_ = true;
                    return self->close();
                }
                self->in_.append(self->chunk_.data(), n);
                if (self->phase_ == Phase::Working) {
                    if (self->in_.size() < self->server_.config.maxHeaderBytes) self->read();
                    return;
                }
                self->process();
            });
        });
    }

    // Moves on with what has arrived: always ends with a read pending, the request handed to the
    // workers, an answer being written or the connection closed.
    void process() {
        if (closed_) return;
        const auto& cfg = server_.config;
        if (phase_ == Phase::Idle) {
            if (in_.empty()) {
                server_.cap->idle(shared_from_this(), asked_, own_);
                return read();
            }
            if (!server_.cap->busy(*this)) return close();   // chosen to close for a newcomer meanwhile
            asked_ = true;
            phase_ = Phase::Head;
            arm(cfg.headerTimeout);
        }
        if (phase_ == Phase::Head) {
            const auto end = in_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (in_.size() > cfg.maxHeaderBytes)
                    return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                  "The request's headers are too large.");
                return read();
            }
            if (end + 4 > cfg.maxHeaderBytes)
                return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                              "The request's headers are too large.");
            // Each header field line has its own cap (the request line is the parser's).
            for (auto at = in_.find("\r\n"); at < end;) {
                const auto next = in_.find("\r\n", at + 2);
                if (next - (at + 2) > cfg.maxHeaderLineBytes)
                    return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                  "A header line of the request is too large.");
                at = next;
            }
            if (!startBody(in_.substr(0, end + 4))) return;
            in_.erase(0, end + 4);
        }
        if (phase_ == Phase::Body) {
            if (chunked_) return readChunks();
            if (in_.size() < bodyLength_) return read();
            request_->setBody(in_.substr(0, bodyLength_));
            in_.erase(0, bodyLength_);
            dispatch();
        }
    }

    // Parses the head and decides how long the body is; false when the request was refused.
    bool startBody(const std::string& head) {
        try {
            request_ = std::make_unique<BufferedRequest>(head, client_, local_, *server_.params);
            request_->setSecure(tls_.has_value());
        } catch (const Poco::Exception&) {
            request_.reset();
        }
        if (!request_ || (request_->getVersion() != Poco::Net::HTTPMessage::HTTP_1_1 &&
                          request_->getVersion() != Poco::Net::HTTPMessage::HTTP_1_0)) {
            refuse(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "The request is malformed.");
            return false;
        }
        bodyLength_ = 0;
        chunked_ = false;
        closeAfter_ = !request_->getKeepAlive();
        // The same reading of the length as the request checks, which refuse one that reads two ways.
        std::set<std::string> lengths;
        bool hasEncoding = false;
        std::string encoding;
        for (const auto& [name, value] : *request_) {
            if (Poco::icompare(name, "Content-Length") == 0) lengths.insert(Poco::trim(value));
            if (Poco::icompare(name, "Transfer-Encoding") == 0) {
                encoding += (hasEncoding ? "," : "") + Poco::trim(value);
                hasEncoding = true;
            }
        }
        if (lengths.size() > 1 || (hasEncoding && !lengths.empty())) {
            closeAfter_ = true;  // the handler refuses it; nothing after it is read
            phase_ = Phase::Body;
            return true;
        }
        if (hasEncoding) {
            if (Poco::icompare(encoding, "chunked") != 0) {
                refuse(Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED,
                       "Only the chunked transfer coding is understood.");
                return false;
            }
            chunked_ = true;
            chunkState_ = ChunkState::Size;
            chunkLeft_ = 0;
            trailerBytes_ = 0;
            body_.clear();
        }
        if (lengths.size() == 1) {
            Poco::UInt64 length = 0;
            if (!Poco::NumberParser::tryParseUnsigned64(*lengths.begin(), length)) {
                refuse(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "The request's Content-Length is not a number.");
                return false;
            }
            if (length > server_.config.maxBodyBytes) {
                refuse(Poco::Net::HTTPResponse::HTTP_REQUESTENTITYTOOLARGE, "The request is too large.");
                return false;
            }
            bodyLength_ = static_cast<std::size_t>(length);
        }
        phase_ = Phase::Body;
        arm(server_.config.bodyTimeout);
        const bool bodyToCome = chunked_ ? in_.size() == head.size() : bodyLength_ > in_.size() - head.size();
        if (bodyToCome && request_->getExpectContinue()) {
            onStream([this](auto& stream) {
                asio::async_write(stream, asio::buffer(kContinue, std::strlen(kContinue)),
                                  [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                      if (ec) self->close();
                                  });
            });
        }
        return true;
    }

    // Decodes a chunked body as it arrives: chunk sizes in hexadecimal (extensions after ';'
    // ignored), each chunk followed by CR LF, a last chunk of size 0, then trailer fields (read
    // and dropped) up to an empty line. The decoded body has the same cap as any other; the
    // request goes on with its Content-Length set to it.
    void readChunks() {
        using Status = Poco::Net::HTTPResponse;
        constexpr std::size_t kMaxSizeLine = 4096;
        const auto malformed = [this] { refuse(Status::HTTP_BAD_REQUEST, "The request's chunked body is malformed."); };
        for (;;) {
            switch (chunkState_) {
            case ChunkState::Size: {
                const auto eol = in_.find("\r\n");
                if (eol == std::string::npos) return in_.size() > kMaxSizeLine ? malformed() : read();
                std::string_view line(in_.data(), std::min(eol, in_.find(';')));
                while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
                if (line.empty() || line.size() > 15 || line.find_first_not_of("0123456789abcdefABCDEF") != line.npos)
                    return malformed();
                const std::size_t size = std::stoull(std::string(line), nullptr, 16);
                in_.erase(0, eol + 2);
                if (size > server_.config.maxBodyBytes - body_.size())
                    return refuse(Status::HTTP_REQUESTENTITYTOOLARGE, "The request is too large.");
                chunkLeft_ = size;
                chunkState_ = size == 0 ? ChunkState::Trailer : ChunkState::Data;
                break;
            }
            case ChunkState::Data: {
                const std::size_t n = std::min(chunkLeft_, in_.size());
                body_.append(in_, 0, n);
                in_.erase(0, n);
                chunkLeft_ -= n;
                if (chunkLeft_ > 0) return read();
                chunkState_ = ChunkState::DataEnd;
                break;
            }
            case ChunkState::DataEnd:
                if (in_.size() < 2) return read();
                if (in_.compare(0, 2, "\r\n") != 0) return malformed();
                in_.erase(0, 2);
                chunkState_ = ChunkState::Size;
                break;
            case ChunkState::Trailer: {
                const auto eol = in_.find("\r\n");
                if (eol == std::string::npos || trailerBytes_ + eol > server_.config.maxHeaderBytes) {
                    if (trailerBytes_ + in_.size() <= server_.config.maxHeaderBytes) return read();
                    return refuse(Status::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "The request's trailer is too large.");
                }
                in_.erase(0, eol + 2);
                trailerBytes_ += eol + 2;
                if (eol > 0) break;  // a trailer field, dropped
                request_->erase("Transfer-Encoding");
                request_->setContentLength64(static_cast<Poco::Int64>(body_.size()));
                request_->setBody(std::move(body_));
                body_.clear();
                return dispatch();
            }
            }
        }
    }

    void dispatch() {
        phase_ = Phase::Working;
        timer_.cancel();
        auto self = shared_from_this();
        auto request = std::shared_ptr<BufferedRequest>(std::move(request_));
        auto& pool = staticRequest(*request) ? *server_.staticPool : *server_.pool;
        const bool droppable = readOnlyRequest(*request);
        const auto arrived = AnswerClock::now();
        // A page request goes ahead when it is an own user's; any request marks its connection as
        // one of theirs (a connection serves one browser), static files included, since a browser
        // fetches them on connections of their own as well.
        // Among themselves they take turns by session or device, not by address: many share one.
        const bool pages = &pool == &*server_.pool;
        std::string turn;
        if (server_.config.ahead && (pages || !own_)) turn = server_.config.ahead(*request);
        const bool ownRequest = !turn.empty();
        own_ = own_ || ownRequest;
        const bool ok = pool.submit([self, request, droppable, arrived] { self->serve(*request, droppable, arrived); },
                                    pages && ownRequest ? turn : address_, pages && ownRequest);
        if (!ok)
            return write(refusal(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                                 "The server is busy. Please try again in a moment."),
                         true);
        read();
    }

    // On a worker: runs the request handler and hands the answer to the I/O thread, which writes it
    // at once or when its hold ends (answer_hold.h). A request that only reads is dropped unrun when
    // its client has gone meanwhile.
    void serve(BufferedRequest& request, bool droppable, AnswerClock::time_point arrived) {
        if (droppable && gone_) return;
        BufferedResponse response;
        request.setResponse(response);
        response.setVersion(request.getVersion());
        response.setKeepAlive(!closeAfter_);
        response.setDate(Poco::Timestamp());
        answer_hold::begin(arrived);
        try {
            std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(server_.factory->createRequestHandler(request));
            if (handler) handler->handleRequest(request, response);
            if (!response.sent()) response.send();
        } catch (const std::exception& e) {
            Poco::Logger::get("web").error(std::string("request failed: ") + e.what());
            if (!response.sent()) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                response.send();
            }
        }
        const auto until = answer_hold::end();
        const bool last = !response.getKeepAlive();
        auto bytes = std::make_shared<std::string>(response.finish(request.getMethod() == "HEAD"));
        asio::post(executor(), [self = shared_from_this(), bytes, last, until] {
            if (self->closed_) return;   // the client went meanwhile
            if (until <= AnswerClock::now()) return self->write(std::move(*bytes), last);
            // The timer is free while a request is worked on; closing the connection cancels it.
            // Meanwhile the connection holds nothing for anyone: at the server's cap it may close.
            self->server_.cap->holding(self);
            self->timer_.expires_at(until);
            self->timer_.async_wait([self, bytes, last](const asio::error_code& ec) {
                if (!ec && self->server_.cap->busy(*self)) self->write(std::move(*bytes), last);
            });
        });
    }

    void refuse(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& text) {
        write(refusal(status, text), true);
    }

    void write(std::string bytes, bool thenClose) {
        if (closed_) return;
        phase_ = Phase::Working;
        out_ = std::move(bytes);
        closeAfter_ = closeAfter_ || thenClose;
        arm(server_.config.bodyTimeout);  // a client that does not take its answer is let go
        onStream([this](auto& stream) {
            asio::async_write(stream, asio::buffer(out_), [self = shared_from_this()](const asio::error_code& ec,
                                                                                       std::size_t) {
                std::string().swap(self->out_);
                if (ec || self->closeAfter_) return self->close();
                self->waitForRequest();
            });
        });
    }

    FrontEnd::Impl& server_;
    std::optional<tcp::socket> plain_;
    std::optional<asio::ssl::stream<tcp::socket>> tls_;
    std::string plainRefusal_;
    asio::steady_timer timer_;
    std::string address_;
    Poco::Net::SocketAddress client_, local_;
    Phase phase_ = Phase::Idle;
    std::string in_, out_;
    std::array<char, 16384> chunk_{};
    std::unique_ptr<BufferedRequest> request_;
    std::size_t bodyLength_ = 0;
    // A chunked body: where the decoder stands, the bytes left of the current chunk, the trailer
    // read so far and the body decoded so far.
    enum class ChunkState { Size, Data, DataEnd, Trailer };
    bool chunked_ = false;
    ChunkState chunkState_ = ChunkState::Size;
    std::size_t chunkLeft_ = 0, trailerBytes_ = 0;
    std::string body_;
    bool closeAfter_ = false;
    bool closed_ = false;
    bool reading_ = false;
    bool asked_ = false;   // a request has arrived on it
    bool own_ = false;     // it has carried a request of the server's own users (ServerConfig::ahead)
    std::atomic<bool> gone_{false};  // the client closed the connection (read on workers)
};

bool FrontEnd::Impl::admit(const std::string& address) {
    std::lock_guard lock(countMutex);
    auto& n = perAddress[address];
    if (n >= config.maxConnectionsPerAddress) return false;
    ++n;
    return true;
}

void FrontEnd::Impl::release(const std::string& address) {
    std::lock_guard lock(countMutex);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

asio::io_context& FrontEnd::Impl::laneForNext() {
    auto& lane = lanes[nextLane]->io;
    nextLane = (nextLane + 1) % lanes.size();
    return lane;
}

void FrontEnd::Impl::accept(tcp::acceptor& on, bool secure) {
    on.async_accept(laneForNext(), [self = this, &on, secure](const asio::error_code& ec, tcp::socket socket) {
        if (self->stopping) return;
        if (ec) {
            // Out of descriptors or memory: wait a moment instead of spinning on the error.
            auto pause = std::make_shared<asio::steady_timer>(self->io(), std::chrono::milliseconds(100));
            pause->async_wait([self, pause, &on, secure](const asio::error_code&) {
                if (!self->stopping) self->accept(on, secure);
            });
            return;
        }
        self->take(std::move(socket), secure);
        // A burst fills the listen queue faster than one accept per wake empties it: take a few
        // more that are waiting before waiting again. Only a few: this lane serves connections
        // too, and clients that reconnect as soon as the cap closes them refill the queue as fast
        // as it is emptied; a drain to the end then held this lane's answers for up to a second.
        for (int more = 0; more < kAcceptsPerWake; ++more) {
            asio::error_code again;
            tcp::socket next = on.accept(self->laneForNext(), again);
            if (again) break;   // would block (the queue is empty), or an error the next wait reports
            self->take(std::move(next), secure);
        }
        self->accept(on, secure);
    });
}

void FrontEnd::Impl::take(tcp::socket socket, bool secure) {
    asio::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    const std::string address = peerError ? std::string() : peer.address().to_string();
    if (!peerError && admit(address)) {
        if (!cap->admit()) {
            // Every open connection holds a request: this one is refused until one ends.
            release(address);
            asio::error_code ignored;
            socket.close(ignored);
            return;
        }
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Started on its own lane, so that none of its handlers runs before start() has returned.
        auto connection = std::make_shared<Connection>(*this, std::move(socket), address, secure ? tls.get() : nullptr);
        asio::post(connection->executor(), [connection] { connection->start(); });
    } else {
        asio::error_code ignored;
        socket.close(ignored);  // too many connections from this address
    }
}

FrontEnd::FrontEnd(const Poco::Net::ServerSocket& listening, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                   const ServerConfig& config)
    : impl_(std::make_unique<Impl>()) {
    impl_->config = config;
    impl_->factory = std::move(factory);
    const std::size_t forFiles = ConnectionCap::forFileLimit(openFileLimit());
    impl_->cap.emplace(config.maxConnections > 0 ? std::min(config.maxConnections, forFiles) : forFiles);
    const std::size_t lanes = config.ioThreads > 0 ? static_cast<std::size_t>(config.ioThreads) : ioThreadsForMachine();
    for (std::size_t i = 0; i < lanes; ++i) impl_->lanes.push_back(std::make_unique<Impl::Lane>());
    impl_->acceptor.emplace(impl_->io());
    impl_->tlsAcceptor.emplace(impl_->io());
    assignListening(*impl_->acceptor, listening);
    const std::size_t workers =
        config.maxThreads > 0 ? static_cast<std::size_t>(config.maxThreads) : WorkPool::sizeForMachine();
    // Page work yields the processors to the I/O thread and the static files when they are short.
    impl_->pool.emplace(workers, config.maxQueued, 5);
    // A stalled database holds at most three quarters of the page workers: the rest answer the
    // requests that need none, and fail the others at once (database_waits.h).
    const std::size_t spare = std::max<std::size_t>(2, workers / 4);
    data::DatabaseWaits::limitWaiting(workers > spare ? workers - spare : 0);
    impl_->staticPool.emplace(static_cast<std::size_t>(std::max(1, config.staticThreads)), config.maxQueued);
}

FrontEnd::~FrontEnd() { stop(); }

void FrontEnd::serveTls(const Poco::Net::ServerSocket& listening) {
    impl_->tls = tlsContext(impl_->config);
    assignListening(*impl_->tlsAcceptor, listening);
}

void FrontEnd::start() {
    if (impl_->started) return;
    impl_->started = true;
    impl_->accept(*impl_->acceptor, false);
    if (impl_->tlsAcceptor->is_open()) impl_->accept(*impl_->tlsAcceptor, true);
    for (auto& lane : impl_->lanes) {
        // A lane without work would return from run() at once: it waits for its first connection.
        lane->thread = std::thread([io = &lane->io] {
            auto keep = asio::make_work_guard(*io);
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (const std::exception& e) {
                    Poco::Logger::get("web").error(std::string("connection handling: ") + e.what());
                }
            }
        });
    }
}

std::size_t FrontEnd::ioThreadsForMachine() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

void FrontEnd::Impl::closeAll() {
    asio::error_code ec;
    acceptor->close(ec);
    tlsAcceptor->close(ec);
}

void FrontEnd::stop() {
    if (impl_->stopping.exchange(true)) return;
    Impl* impl = impl_.get();
    if (impl->started) {
        // The acceptors close on the first lane, each connection on its own; a lane runs what was
        // posted to it in order, so its last post finds its connections closed.
        asio::post(impl->io(), [impl] { impl->closeAll(); });
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock(impl->openMutex);
            for (auto& entry : impl->open)
                if (auto c = entry.second.lock()) all.push_back(std::move(c));
        }
        for (auto& c : all) asio::post(c->executor(), [c] { c->close(); });
        all.clear();
        std::vector<std::future<void>> closed;
        for (auto& lane : impl->lanes) {
            auto done = std::make_shared<std::promise<void>>();
            closed.push_back(done->get_future());
            asio::post(lane->io, [done] { done->set_value(); });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto& f : closed) f.wait_until(until);  // each lane runs it at once unless it is gone
    }
    impl->pool.reset();  // requests running finish; their answers go nowhere
    impl->staticPool.reset();
    for (auto& lane : impl->lanes) lane->io.stop();
    for (auto& lane : impl->lanes)
        if (lane->thread.joinable()) lane->thread.join();
}

}  // namespace web
