/*
 * Posts a notice to a Slack web hook. qorslacktask trims the hook and checks that its scheme is
 * https, then builds the JSON body with slackPayload and takes a copy of the shared options under
 * their mutex. It then configures a libcurl easy handle and maps the outcome to 1 or 0. A
 * setSlackOptions call during a post does not affect that post, because the post uses its copy.
 * Failures are logged without the hook address, and any exception ends as 0.
 */
#include "platform/ext/slack.h"

#include "platform/mail/curl_handles.h"
#include "platform/text/line_ends.h"

#include <Poco/Logger.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace ext {

namespace {

// Guards currentOptions; readers take a copy through options() rather than holding the lock while
// posting.
std::mutex optionsMutex;
SlackOptions currentOptions;

SlackOptions options() {
    std::lock_guard lock(optionsMutex);
    return currentOptions;
}

// Strips isspace characters from both ends; an all-blank input gives an empty string.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool isHttpsUrl(const std::string& url) {
    // Parses with libcurl's URL API, so an address it cannot parse counts as not https; the handle
    // is freed on every return by its owning pointer.
    libcurl::Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    // On failure scheme is not set, so there is nothing to free.
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const bool https = std::string_view(scheme) == "https";
    curl_free(scheme);
    return https;
}

// Reporting every byte as handled lets the transfer finish without error; without a write callback
// libcurl would print the reply to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

Poco::Logger& log() { return Poco::Logger::get("ext.slack"); }

}  // namespace

void setSlackOptions(SlackOptions o) {
    std::lock_guard lock(optionsMutex);
    currentOptions = std::move(o);
}

// Works byte by byte, so UTF-8 sequences (all bytes 0x80 or above) pass unchanged; "a<b & c"
// becomes "a&lt;b &amp; c".
std::string slackEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string slackPayload(std::string_view notes, std::string_view username, std::string_view icon,
                         std::string_view emoji, std::string_view channel, std::string_view message) {
    nlohmann::json j;
    std::string textValue = text::unixLineEnds(message);
    // The trimmed notes only decide whether notes are included; the untrimmed notes are what go in
    // front of the message.
    if (const std::string n = trim(notes); !n.empty()) textValue = text::unixLineEnds(notes) + "\n\n" + textValue;
    j["text"] = slackEscape(textValue);
    if (const std::string v = trim(username); !v.empty()) j["username"] = v;
    if (const std::string v = trim(channel); !v.empty()) j["channel"] = v;
    // An emoji always wins: with emoji ":x:" and icon ":y:" the body has icon_emoji ":x:" and no
    // icon; an https icon still becomes icon_url alongside it.
    const std::string e = trim(emoji), i = trim(icon);
    if (!e.empty()) j["icon_emoji"] = e;
    if (i.rfind("https://", 0) == 0) j["icon_url"] = i;
    else if (e.empty() && !i.empty() && i.front() == ':') j["icon_emoji"] = i;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int32_t qorslacktask(std::string_view hook, std::string_view notes, std::string_view username,
                          std::string_view icon, std::string_view emoji, std::string_view channel,
                          std::string_view message) {
    try {
        const std::string url = trim(hook);
        if (url.empty()) return 0;
        // Only the kind of problem is logged, never the hook, which holds the secret.
        if (!isHttpsUrl(url)) {
            log().warning("Slack notice not sent: the web hook is not an https address");
            return 0;
        }
        const std::string body = slackPayload(notes, username, icon, emoji, channel, message);
        const SlackOptions o = options();

        // Must run before the first easy handle is made.
        libcurl::globalInit();
        libcurl::Easy curl(curl_easy_init());
        if (!curl) return 0;
        CURL* c = curl.get();
        libcurl::List headers(
            curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
        // The chain stops at the first option libcurl refuses. Only https is allowed, redirects
        // are not followed (so a 3xx reply ends as 0 below), and TLS 1.2 or newer with peer and
        // host checks is required. NOSIGNAL keeps the time-out from using signals in threaded
        // callers. POSTFIELDS is not copied by libcurl, so body and headers must outlive
        // curl_easy_perform, which they do as locals.
        bool ok = headers && curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count())) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                  (o.caFile.empty() || curl_easy_setopt(c, CURLOPT_CAINFO, o.caFile.c_str()) == CURLE_OK) &&
                  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK;
        if (!ok) return 0;

        const CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK) {
            // curl_easy_strerror names the kind of failure only, never the address.
            log().warning(std::string("Slack notice not sent: ") + curl_easy_strerror(rc));
            return 0;
        }
        long status = 0;
        // If the query fails, status stays 0 and the post counts as not sent.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            log().warning("Slack notice not sent: the service answered " + std::to_string(status));
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace ext
