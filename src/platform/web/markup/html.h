#pragma once
// A piece of markup that is safe to write into a page. Built from plain text it is escaped;
// markup the code itself builds is taken as it stands only through raw(), a visible choice.
#include <string>
#include <string_view>

#include "platform/web/markup/escape.h"

namespace web {

class Html {
public:
    Html() = default;
    Html(std::string_view text) : s_(escapeHtml(text)) {}  // NOLINT: plain text is escaped
    Html(const std::string& text) : s_(escapeHtml(text)) {}  // NOLINT
    Html(const char* text) : s_(escapeHtml(text ? text : "")) {}  // NOLINT

    static Html raw(std::string markup) {
        Html h;
        h.s_ = std::move(markup);
        return h;
    }
    const std::string& str() const { return s_; }
    bool empty() const { return s_.empty(); }

    Html& operator+=(const Html& o) {
        s_ += o.s_;
        return *this;
    }
    friend Html operator+(Html a, const Html& b) { return a += b; }
    friend bool operator==(const Html& a, const Html& b) { return a.s_ == b.s_; }

private:
    std::string s_;
};

inline Html raw(std::string markup) { return Html::raw(std::move(markup)); }

}  // namespace web
