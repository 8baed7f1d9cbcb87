#pragma once
// HTML templates with {%name%} tags. A template is parsed once into literal text and tags;
// rendering asks a resolver for each tag, in document order.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/markup/html.h"

namespace web {

class Template {
public:
    struct Part {
        bool isTag = false;
        std::string text;  // literal text, or the tag's name as written (blanks trimmed)
    };

    static Template parse(std::string_view source);

    // Writes the template into out; each tag is replaced by what resolve gives for its name.
    void render(std::string& out, const std::function<Html(const std::string& name)>& resolve) const;

    const std::vector<Part>& parts() const { return parts_; }
    size_t literalSize() const { return literalSize_; }

private:
    std::vector<Part> parts_;
    size_t literalSize_ = 0;
};

// Parsed templates by file, re-read when the file changes. Safe for concurrent callers.
class TemplateCache {
public:
    // Throws std::runtime_error naming the file when it cannot be read.
    std::shared_ptr<const Template> load(const std::filesystem::path& file);

    static TemplateCache& global();

private:
    struct Stamp {  // the file's modification time and size, from one stat
        long long sec = 0, nsec = 0;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const Template> tpl;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
};

std::string upper(std::string_view s);
std::string lower(std::string_view s);

}  // namespace web
