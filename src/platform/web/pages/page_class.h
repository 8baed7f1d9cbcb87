#pragma once
// A page class as a value: it can be empty, compared, and asked to create a page.
#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace web {

class Page;
class PageContext;

struct PageClassInfo {
    std::string name;
    std::function<std::unique_ptr<Page>(PageContext&)> create;
};

class PageClass {
public:
    PageClass() = default;
    explicit PageClass(const PageClassInfo* info) : info_(info) {}

    bool empty() const { return info_ == nullptr; }
    explicit operator bool() const { return info_ != nullptr; }
    const std::string& name() const;
    std::unique_ptr<Page> create(PageContext& ctx) const;

    friend bool operator==(PageClass a, PageClass b) { return a.info_ == b.info_; }
    friend bool operator!=(PageClass a, PageClass b) { return a.info_ != b.info_; }

private:
    const PageClassInfo* info_ = nullptr;
};

std::string demangledName(const char* mangled);

// The class value of page type T (one per type for the whole process).
template <class T>
PageClass pageClass() {
    static const PageClassInfo info{demangledName(typeid(T).name()),
                                    [](PageContext& ctx) -> std::unique_ptr<Page> { return std::make_unique<T>(ctx); }};
    return PageClass(&info);
}

}  // namespace web
