#include "platform/web/upload.h"

namespace web {

std::string baseName(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    std::string out;
    for (unsigned char c : last)
        if (c >= 0x20 && c != 0x7f && c != ':') out += static_cast<char>(c);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    if (out.find_first_not_of('.') == std::string::npos) return "upload";
    return out;
}

}  // namespace web
