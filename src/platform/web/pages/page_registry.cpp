#include "platform/web/pages/page_registry.h"

#include <mutex>

namespace web {

void PageRegistry::add(const std::string& name, PageClass cls) {
    std::unique_lock lock(mutex_);
    if (cls) pages_[name] = cls;
    else pages_.erase(name);
}

PageClass PageRegistry::find(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = pages_.find(name);
    return it == pages_.end() ? PageClass() : it->second;
}

}  // namespace web
