#include "platform/web/pages/template.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace web {

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

namespace {
std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}
}  // namespace

Template Template::parse(std::string_view src) {
    Template t;
    std::string literal;
    size_t pos = 0;
    while (pos < src.size()) {
        size_t open = src.find("{%", pos);
        if (open == std::string_view::npos) break;
        size_t close = src.find("%}", open + 2);
        if (close == std::string_view::npos) break;
        std::string name = trimmed(src.substr(open + 2, close - open - 2));
        // A tag name is one word; anything else (a brace in a script, say) stays literal text.
        bool word = !name.empty() && name.find_first_of(" \t\r\n{}<>\"'") == std::string::npos;
        if (!word) {
            literal.append(src.substr(pos, open + 2 - pos));
            pos = open + 2;
            continue;
        }
        literal.append(src.substr(pos, open - pos));
        if (!literal.empty()) {
            t.literalSize_ += literal.size();
            t.parts_.push_back({false, std::move(literal)});
            literal.clear();
        }
        t.parts_.push_back({true, std::move(name)});
        pos = close + 2;
    }
    literal.append(src.substr(pos));
    if (!literal.empty()) {
        t.literalSize_ += literal.size();
        t.parts_.push_back({false, std::move(literal)});
    }
    return t;
}

void Template::render(std::string& out, const std::function<Html(const std::string&)>& resolve) const {
    // Tags first, in document order, so that the output is sized once.
    std::vector<Html> values;
    size_t size = out.size() + literalSize_;
    for (const auto& p : parts_) {
        if (!p.isTag) continue;
        values.push_back(resolve(p.text));
        size += values.back().str().size();
    }
    out.reserve(size);
    auto value = values.begin();
    for (const auto& p : parts_) out += p.isTag ? (value++)->str() : p.text;
}

std::shared_ptr<const Template> TemplateCache::load(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("Template file not found: " + file.string());
    const Stamp stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uintmax_t>(st.st_size)};
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(file);
        if (it != entries_.end() && it->second.stamp == stamp) return it->second.tpl;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Template file cannot be read: " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    auto tpl = std::make_shared<const Template>(Template::parse(ss.str()));
    std::lock_guard lock(mutex_);
    entries_[file] = Entry{stamp, tpl};
    return tpl;
}

TemplateCache& TemplateCache::global() {
    static TemplateCache cache;
    return cache;
}

}  // namespace web
