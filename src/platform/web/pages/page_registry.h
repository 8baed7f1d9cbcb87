#pragma once
// The pages an application has installed, by name. Menus and side menus name the page they lead
// to; a name that no page is registered under gives an empty page class, and the caller shows
// that the page is not available. Safe for concurrent readers and writers.
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/web/pages/page_class.h"

namespace web {

class PageRegistry {
public:
    // Registers cls under name, replacing an earlier one; an empty class removes the name.
    void add(const std::string& name, PageClass cls);
    // Registers page type T under its class name (namespace included, if any).
    template <class T>
    void add() { add(pageClass<T>().name(), pageClass<T>()); }
    void remove(const std::string& name) { add(name, {}); }

    // The page registered under name (exact spelling), or an empty class.
    PageClass find(std::string_view name) const;
    bool contains(std::string_view name) const { return !find(name).empty(); }

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, PageClass, std::less<>> pages_;
};

}  // namespace web
