/*
 * Parses typed address lists into name/address pairs. parseAddressList splits at commas or
 * semicolons that lie outside quotes and angle brackets. It hands each piece to parseAddress,
 * which separates the display name from the address, and every address ends in checkAddress, which
 * throws mail::Error for anything not a plain local@domain.
 */
#include "platform/mail/address.h"

#include "platform/mail/error.h"

#include <algorithm>
#include <cctype>

namespace mail {

namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool allowedInAddress(unsigned char c) {
    // Rejects controls, the blank, DEL, every non-ASCII byte and the specials, so a UTF-8 address
    // is refused.
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::string_view("<>()[],;:\\\"").find(static_cast<char>(c)) == std::string_view::npos;
}

// A display name as typed: quotes removed, line breaks and other control characters gone.
std::string cleanName(std::string_view raw) {
    std::string name = trim(raw);
    // A backslash keeps the character after it, so "\"A \\\"B\\\"\"" becomes A "B"; a backslash
    // right before the closing quote is kept as is.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string unquoted;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == '\\' && i + 2 < name.size()) ++i;
            unquoted += name[i];
        }
        name = unquoted;
    }
    std::string out;
    // Line breaks become blanks, so a name can never add a header line.
    for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    return trim(out);
}

}  // namespace

void checkAddress(std::string_view address) {
    const auto at = address.rfind('@');
    // rfind and find agreeing means exactly one '@', with at least one character on each side; the
    // domain may neither start nor end with '.'.
    const bool ok = !address.empty() && address.size() <= 254 && at != std::string_view::npos && at > 0 &&
                    at + 1 < address.size() && address.find('@') == at &&
                    std::all_of(address.begin(), address.end(),
                                [](char c) { return allowedInAddress(static_cast<unsigned char>(c)); }) &&
                    address.back() != '.' && address[at + 1] != '.';
    if (!ok) {
        std::string shown;
        // The echo is cut to 80 characters with controls blanked, so the error text holds no line
        // break.
        for (char c : address.substr(0, 80)) shown += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        throw Error("\"" + shown + "\" is not a valid e-mail address");
    }
}

Address parseAddress(std::string_view text) {
    const std::string entry = trim(text);
    Address a;
    const auto open = entry.rfind('<');
    if (open != std::string::npos) {
        const auto close = entry.find('>', open);
        if (close == std::string::npos || !trim(std::string_view(entry).substr(close + 1)).empty())
            checkAddress(entry);  // throws with the entry
        a.name = cleanName(std::string_view(entry).substr(0, open));
        a.address = trim(std::string_view(entry).substr(open + 1, close - open - 1));
    } else {
        a.address = entry;
    }
    checkAddress(a.address);
    return a;
}

std::vector<Address> parseAddressList(std::string_view text) {
    std::vector<Address> out;
    std::string current;
    bool quoted = false, angle = false;
    auto flush = [&] {
        if (!trim(current).empty()) out.push_back(parseAddress(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') angle = true;
        else if (!quoted && c == '>') angle = false;
        if (!quoted && !angle && (c == ',' || c == ';')) {
            flush();
            continue;
        }
        current += c;
    }
    // Takes the text after the last separator; trailing blanks or separators add nothing.
    flush();
    return out;
}

}  // namespace mail
