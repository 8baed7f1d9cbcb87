#pragma once
// What every desktop page shares: the answers to the common template tags and the footer text.
#include <string>

// Sets value for the tags BRANDING, COMPANYNAME, USERNAME and IPADDRESS (compared in upper case)
// and leaves it unchanged for any other tag. The value is plain text: pages write it escaped
// (web::Html(value)). Desktop pages call it from their unknown-tag handler with an empty value.
void FillCommonTag(const std::string& tag, std::string& value);

// The footer of the desktop pages, plain text: branding + "/" + "IP:" + the browser's address.
std::string GetFooterHTML();

// The accounting company's name for a page header or tag. A name that cannot be read gives an
// empty text (logged) rather than failing the page.
std::string DesktopCompanyName();
