#pragma once
// E-mail addresses: parsing the address lists users type and checking single addresses.
#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct Address {
    std::string name;     // display name (UTF-8), may be empty
    std::string address;  // local@domain
    bool operator==(const Address&) const = default;
};

// Parses a list of addresses separated by commas or semicolons, each "a@b.c", "Name <a@b.c>" or
// "\"Last, First\" <a@b.c>". Blank entries are skipped. Throws mail::Error naming the entry
// that is not an address.
std::vector<Address> parseAddressList(std::string_view text);

// Parses one address in the forms above; throws mail::Error when it is not exactly one address.
Address parseAddress(std::string_view text);

// Throws mail::Error unless `address` is a plain ASCII local@domain without blanks, line breaks,
// angle brackets or other characters that would change an SMTP command or a header.
void checkAddress(std::string_view address);

}  // namespace mail
