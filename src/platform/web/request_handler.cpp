#include "platform/web/request_handler.h"

#include <Poco/Logger.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <fstream>
#include <map>

#include "platform/web/application.h"
#include "platform/web/compression.h"
#include "platform/web/document.h"
#include "platform/web/random.h"
#include "platform/web/static_files.h"
#include "platform/web/upload.h"

#include <nlohmann/json.hpp>

namespace web {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

namespace {

Poco::Logger& log() { return Poco::Logger::get("web"); }

const char* kGenericError = "The request could not be completed. Please try again.";

bool validHex(const std::string& s, size_t len) {
    if (s.size() != len) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string hostHeader(const HTTPServerRequest& req) {
    std::string host = req.getHost();
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return req.serverAddress().toString();
    return host.empty() ? req.serverAddress().toString() : host;
}

// One response body, sent with the request's cookies and the chosen encoding.
void sendBody(HTTPServerRequest& req, HTTPServerResponse& resp, const Cookies& cookies, const std::string& body,
              const std::string& contentType, HTTPResponse::HTTPStatus status = HTTPResponse::HTTP_OK) {
    resp.setStatusAndReason(status);
    for (const auto& c : cookies.outgoing()) resp.add("Set-Cookie", c);
    resp.setContentType(contentType);
    resp.set("Cache-Control", "no-store");
    resp.set("X-Content-Type-Options", "nosniff");
    Encoding enc = Encoding::Identity;
    if (body.size() > 512 && compressible(contentType)) enc = chooseEncoding(req.get("Accept-Encoding", ""));
    if (compressible(contentType)) resp.set("Vary", "Accept-Encoding");
    if (enc != Encoding::Identity) {
        // Compressed into this thread's buffer and sent from there; a buffer grown by a very
        // large body is not kept.
        thread_local std::string room;
        std::string_view z = compressInto(room, body, enc);
        resp.set("Content-Encoding", encodingName(enc));
        resp.sendBuffer(z.data(), z.size());
        if (room.size() > (4u << 20)) std::string().swap(room);
    } else {
        resp.sendBuffer(body.data(), body.size());
    }
}

void redirect(HTTPServerResponse& resp, const Cookies& cookies, const std::string& url) {
    for (const auto& c : cookies.outgoing()) resp.add("Set-Cookie", c);
    resp.set("Cache-Control", "no-store");
    resp.set("Location", url);
    resp.setStatusAndReason(HTTPResponse::HTTP_SEE_OTHER);
    resp.setContentLength(0);
    resp.send();
}

void sendJson(HTTPServerRequest& req, HTTPServerResponse& resp, const Cookies& cookies, const Actions& actions) {
    nlohmann::json j = {{"actions", actions.list()}};
    sendBody(req, resp, cookies, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
             "application/json; charset=utf-8");
}

void sendPlain(HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const std::string& text) {
    resp.setStatusAndReason(status);
    resp.setContentType("text/plain; charset=utf-8");
    resp.set("Cache-Control", "no-store");
    resp.sendBuffer(text.data(), text.size());
}

std::string dispositionName(const std::string& name) {
    std::string ascii;
    for (unsigned char c : name) ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encodeUrl(name);
}

// Runs a handler of the active page as an event and collects what the browser must do.
class EventRun {
public:
    EventRun(Session& s, Page& page) : s_(s), page_(page) {}

    template <class Fn>
    Actions run(Fn&& handler, bool async) {
        std::map<std::string, std::string> before;
        if (async)
            forEachControl(page_, [&](Control& c) {
                c.clearRefresh();
                before[c.name()] = c.fingerprint();
            });
        page_.setAsyncEvent(async);
        try {
            handler();
        } catch (const UserError& e) {
            page_.showMessage(Html(e.what()), MessageKind::Error);
        } catch (const std::exception& e) {
            log().error(std::string("page handler failed: ") + e.what());
            page_.showMessage(Html(kGenericError), MessageKind::Error);
        }
        page_.setAsyncEvent(false);
        Actions actions;
        if (s_.terminating()) return actions;
        if (s_.activePage() != &page_) return actions;
        if (async) {
            forEachControl(page_, [&](Control& c) {
                std::string after = c.fingerprint();
                auto it = before.find(c.name());
                if (it == before.end() || it->second != after || c.refreshRequested())
                    c.emitChange(it == before.end() ? std::string() : it->second, after, actions);
                c.clearRefresh();
            });
            actions.append(page_.pendingActions());
            page_.pendingActions().clear();
        }
        return actions;
    }

private:
    Session& s_;
    Page& page_;
};

void applyValues(Page& page, const Poco::Net::HTMLForm& form) {
    for (const auto& [name, value] : form) {
        if (name.size() < 3 || name.compare(0, 2, "v.") != 0) continue;
        Control* c = page.findControl(std::string_view(name).substr(2));
        if (c && c->takesValue() && c->acceptsInput()) c->readValue(value);
    }
}

// Writes an uploaded part into the session's cache folder, refusing parts above the limit.
class UploadPartHandler : public Poco::Net::PartHandler {
public:
    UploadPartHandler(std::filesystem::path dir, std::uint64_t limit) : dir_(std::move(dir)), limit_(limit) {}
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
        std::string disp = header.get("Content-Disposition", "");
        std::string params;
        Poco::Net::NameValueCollection nvc;
        Poco::Net::MessageHeader::splitParameters(disp, params, nvc);
        if (!nvc.has("filename") || file_) {
            char buf[4096];
            while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {}
            return;
        }
        UploadedFile f;
        f.clientName = baseName(nvc.get("filename"));
        f.contentType = header.get("Content-Type", "application/octet-stream");
        std::filesystem::create_directories(dir_);
        f.path = dir_ / ("upload-" + randomToken(12));
        std::ofstream out(f.path, std::ios::binary);
        char buf[65536];
        while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {
            f.size += static_cast<std::uint64_t>(stream.gcount());
            if (limit_ && f.size > limit_) {
                tooLarge_ = true;
                out.close();
                std::error_code ec;
                std::filesystem::remove(f.path, ec);
                while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {}
                return;
            }
            out.write(buf, stream.gcount());
        }
        out.close();
        file_ = std::move(f);
    }
    std::optional<UploadedFile> file_;
    bool tooLarge_ = false;

private:
    std::filesystem::path dir_;
    std::uint64_t limit_;
};

}  // namespace

void RequestHandler::handleRequest(HTTPServerRequest& req, HTTPServerResponse& resp) {
    // A body left unread would be taken for the next request on a kept-alive connection.
    struct Drain {
        HTTPServerRequest& req;
        ~Drain() {
            try {
                std::istream& in = req.stream();
                char buf[65536];
                std::uint64_t total = 0;
                while (in.read(buf, sizeof buf) || in.gcount() > 0) {
                    total += static_cast<std::uint64_t>(in.gcount());
                    if (total > (64u << 20)) break;
                }
            } catch (...) {
            }
        }
    } drain{req};
    Cookies cookies;
    try {
        Poco::URI uri(req.getURI());
        const std::string path = uri.getPath();
        const auto& settings = app_.settings();
        bool secure = req.secure();
        cookies = Cookies(parseCookieHeader(req.get("Cookie", "")), secure);

        auto requestInfo = [&]() {
            RequestInfo info;
            info.remoteAddress = req.clientAddress().host().toString();
            if (!settings.trustedProxy.empty() && info.remoteAddress == settings.trustedProxy &&
                req.has("X-Forwarded-For")) {
                std::string fwd = req.get("X-Forwarded-For");
                size_t comma = fwd.rfind(',');
                std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
                size_t b = last.find_first_not_of(' '), e = last.find_last_not_of(' ');
                if (b != std::string::npos) info.remoteAddress = last.substr(b, e - b + 1);
            }
            info.userAgent = req.get("User-Agent", "");
            info.appUrl = std::string(secure ? "https" : "http") + "://" + hostHeader(req) + "/";
            info.secure = secure;
            info.cookies = &cookies;
            return info;
        };

        if (path == "/" || path.empty()) {
            if (req.getMethod() != "GET" && req.getMethod() != "HEAD") {
                sendPlain(resp, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
                return;
            }
            std::string key = cookies.get(settings.browserCookie);
            if (!validHex(key, 32)) {
                key = randomToken(16);
                cookies.set(settings.browserCookie, key, CookieOptions{});
            }
            auto s = app_.createSession(key, requestInfo());
            redirect(resp, cookies, "/_s/" + s->id() + "/");
            return;
        }

        if (path.rfind("/_s/", 0) != 0) {
            if (req.getMethod() != "GET" && req.getMethod() != "HEAD") {
                sendPlain(resp, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
                return;
            }
            auto file = files_.resolve(path);
            auto content = file ? files_.load(*file) : nullptr;
            if (!content) {
                sendPlain(resp, HTTPResponse::HTTP_NOT_FOUND, "Not found");
                return;
            }
            resp.set("ETag", content->etag);
            resp.set("Last-Modified", content->lastModified);
            resp.set("Cache-Control", "public, max-age=3600");
            resp.set("X-Content-Type-Options", "nosniff");
            if (req.get("If-None-Match", "") == content->etag) {
                resp.setStatusAndReason(HTTPResponse::HTTP_NOT_MODIFIED);
                resp.setContentLength(0);
                resp.send();
                return;
            }
            resp.setContentType(content->contentType);
            const std::string* body = &content->bytes;
            if (!content->gzipped.empty()) {
                resp.set("Vary", "Accept-Encoding");
                if (chooseEncoding(req.get("Accept-Encoding", "")) == Encoding::Gzip) {
                    resp.set("Content-Encoding", "gzip");
                    body = &content->gzipped;
                }
            }
            if (req.getMethod() == "HEAD") {
                resp.setContentLength(static_cast<std::streamsize>(body->size()));
                resp.send();
            } else {
                resp.sendBuffer(body->data(), body->size());
            }
            return;
        }

        // /_s/<id>/<route>
        std::string rest = path.substr(4);
        size_t slash = rest.find('/');
        std::string sid = rest.substr(0, slash);
        std::string route = slash == std::string::npos ? "" : rest.substr(slash + 1);
        bool isGet = req.getMethod() == "GET" || req.getMethod() == "HEAD";
        bool isPost = req.getMethod() == "POST";

        auto unknownSession = [&]() {
            if (route == "event" || route == "upload") {
                Actions a;
                a.navigate("/");
                sendJson(req, resp, cookies, a);
            } else if (route.rfind("dl/", 0) == 0) {
                sendPlain(resp, HTTPResponse::HTTP_NOT_FOUND, "This download is no longer available.");
            } else {
                redirect(resp, cookies, "/");
            }
        };

        auto s = validHex(sid, 40) ? app_.findSession(sid) : nullptr;
        if (!s || !sameSecret(cookies.get(settings.browserCookie), s->browserKey())) {
            unknownSession();
            return;
        }
        std::unique_lock lock(s->requestMutex());
        if (s->ended()) {
            unknownSession();
            return;
        }
        s->beginRequest(requestInfo());
        SessionScope scope(s.get());
        const std::string base = "/_s/" + s->id() + "/";
        struct EndRequest {
            Session& s;
            ~EndRequest() { s.endRequest(); }
        } endRequest{*s};

        auto finishTerminated = [&]() -> bool {
            if (!s->terminating()) return false;
            std::string url = s->terminateUrl();
            s->endRequest();
            s->end();
            lock.unlock();
            app_.endSession(s->id());
            if (route == "event" || route == "upload") {
                Actions a;
                a.navigate(url);
                sendJson(req, resp, cookies, a);
            } else {
                redirect(resp, cookies, url);
            }
            return true;
        };

        // Moves a session that is not logged in to the login page; true when it did.
        auto guard = [&]() -> bool {
            Page* p = s->activePage();
            if (p && app_.loginAllows(*s, p->pageClass())) return false;
            if (!p && app_.mainForm() && app_.loginAllows(*s, app_.mainForm())) return false;
            s->moveToPage(app_.loginPage() ? app_.loginPage() : app_.mainForm());
            return true;
        };

        if (route.empty() && isGet) {
            if (!s->activePage()) {
                if (!app_.mainForm()) throw std::logic_error("no main form registered");
                s->moveToPage(app_.mainForm());
            }
            Page* page = nullptr;
            for (int i = 0; i < 8; ++i) {
                guard();
                page = s->activePage();
                forEachControl(*page, [](Control& c) { c.beforePageRender(); });
                page->onRender();
                if (s->terminating() || s->activePage() == page) break;
            }
            if (finishTerminated()) return;
            Html body = page->renderBody();
            if (finishTerminated()) return;
            Actions onLoad = s->takeNextPageActions();
            onLoad.append(page->pendingActions());
            page->pendingActions().clear();
            std::string doc = buildDocument(*page, body, onLoad, settings, base);
            if (req.getMethod() == "HEAD") doc.clear();
            sendBody(req, resp, cookies, doc, "text/html; charset=utf-8");
            return;
        }

        if (route.rfind("dl/", 0) == 0 && isGet) {
            auto d = s->takeDownload(route.substr(3));
            if (!d) {
                sendPlain(resp, HTTPResponse::HTTP_NOT_FOUND, "This download is no longer available.");
                return;
            }
            std::ifstream in(d->file, std::ios::binary);
            if (!in) {
                sendPlain(resp, HTTPResponse::HTTP_NOT_FOUND, "This download is no longer available.");
                return;
            }
            resp.setContentType(d->contentType);
            resp.set("Content-Disposition", dispositionName(d->name));
            resp.set("Cache-Control", "no-store");
            resp.set("X-Content-Type-Options", "nosniff");
            resp.setContentLength64(static_cast<Poco::Int64>(std::filesystem::file_size(d->file)));
            for (const auto& c : cookies.outgoing()) resp.add("Set-Cookie", c);
            std::ostream& out = resp.send();
            Poco::StreamCopier::copyStream(in, out);
            return;
        }

        if (!isPost || (route != "submit" && route != "event" && route != "upload")) {
            sendPlain(resp, HTTPResponse::HTTP_NOT_FOUND, "Not found");
            return;
        }

        Page* page = s->activePage();
        std::string token;
        std::string target;
        std::unique_ptr<Poco::Net::HTMLForm> form;
        std::unique_ptr<UploadPartHandler> parts;
        if (route == "upload") {
            Poco::URI::QueryParameters q = uri.getQueryParameters();
            for (const auto& [k, v] : q) {
                if (k == "t") token = v;
                if (k == "c") target = v;
            }
        } else {
            form = std::make_unique<Poco::Net::HTMLForm>();
            form->setFieldLimit(5000);
            form->setValueLengthLimit(16 << 20);
            form->load(req, req.stream());
            token = form->get("__token", "");
            target = form->get("__target", "");
        }
        if (token.empty()) {
            sendPlain(resp, HTTPResponse::HTTP_BAD_REQUEST, "Missing page token");
            return;
        }
        bool async = route != "submit";
        // A page that is no longer the session's active page reloads; so does one the login guard
        // has just replaced (guard() runs only for the active page).
        if (!page || !sameSecret(token, page->token()) || guard()) {
            if (async) {
                Actions a;
                a.navigate(base);
                sendJson(req, resp, cookies, a);
            } else {
                redirect(resp, cookies, base);
            }
            return;
        }

        EventRun run(*s, *page);
        Actions actions;
        if (route == "upload") {
            auto* up = dynamic_cast<UploadTarget*>(page->findControl(target));
            if (!up) {
                sendPlain(resp, HTTPResponse::HTTP_BAD_REQUEST, "Unknown upload control");
                return;
            }
            parts = std::make_unique<UploadPartHandler>(s->cacheDir() / "uploads", up->maxSize());
            Poco::Net::HTMLForm uform;
            uform.load(req, req.stream(), *parts);
            applyValues(*page, uform);
            actions = run.run(
                [&] {
                    if (parts->tooLarge_)
                        throw UserError("The file is larger than the allowed " + std::to_string(up->maxSize()) +
                                        " bytes.");
                    if (!parts->file_) throw UserError("No file was received.");
                    up->uploaded(*parts->file_);
                },
                true);
        } else {
            applyValues(*page, *form);
            std::string event = form->get("__event", "click");
            std::string arg = form->get("__arg", "");
            Control* c = target.empty() ? nullptr : page->findControl(target);
            actions = run.run(
                [&] {
                    if (c && c->acceptsEvents()) c->handleEvent(event, arg);
                },
                async);
        }
        if (finishTerminated()) return;
        if (s->activePage() != page) {
            // Whatever the released page meant to show, the next page shows.
            s->activePage()->pendingActions().append(page->pendingActions());
            page->pendingActions().clear();
            if (async) {
                Actions a;
                a.navigate(base);
                sendJson(req, resp, cookies, a);
            } else {
                redirect(resp, cookies, base);
            }
            return;
        }
        if (async)
            sendJson(req, resp, cookies, actions);
        else
            redirect(resp, cookies, base);
    } catch (const std::exception& e) {
        log().error(std::string("request failed: ") + e.what());
        if (!resp.sent()) sendPlain(resp, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, kGenericError);
    }
}

}  // namespace web
