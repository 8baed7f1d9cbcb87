#include "platform/web/pages/page_class.h"

#include <stdexcept>

#include "platform/web/pages/page.h"

namespace web {

const std::string& PageClass::name() const {
    static const std::string none;
    return info_ ? info_->name : none;
}

std::unique_ptr<Page> PageClass::create(PageContext& ctx) const {
    if (!info_) throw std::logic_error("no page class given");
    std::unique_ptr<Page> page = info_->create(ctx);
    checkControlNames(*page);
    return page;
}

std::string demangledName(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string r = (status == 0 && d) ? d : mangled;
    std::free(d);
    return r;
}

}  // namespace web
