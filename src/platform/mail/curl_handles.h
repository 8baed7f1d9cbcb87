#pragma once
// libcurl's process-wide set-up and its handles as owning pointers, for every part of the program
// that speaks through libcurl (the SMTP client, the Slack notices).
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace libcurl {

// Sets libcurl up once for the whole process; call before the first handle is made.
inline void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListCleanup {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlCleanup {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using List = std::unique_ptr<curl_slist, ListCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;

}  // namespace libcurl
