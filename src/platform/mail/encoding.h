#pragma once
// The encodings of MIME: base64, quoted-printable, RFC 2047 encoded words, RFC 2231 parameters
// and header folding.
#include <string>
#include <string_view>

namespace mail::encoding {

// Base64 in lines of at most 76 characters, each ended by CRLF.
std::string base64Lines(std::string_view data);

// Quoted-printable of UTF-8 text, line breaks of any kind as CRLF, lines of at most 76
// characters; a "." that would start a line is encoded.
std::string quotedPrintable(std::string_view text);

// Header text from outside: CR, LF and other control characters become blanks.
std::string headerText(std::string_view value);

// True when the text needs RFC 2047 encoding in a header (non-ASCII or looks encoded).
bool needsEncoding(std::string_view value);

// RFC 2047 encoded words (UTF-8, base64) separated by CRLF and a blank, each at most 52
// characters, never splitting a character.
std::string encodedWords(std::string_view value);

// A display name for an address header: as it is, quoted or encoded.
std::string displayName(std::string_view name);

// A "Name: value" header line of unstructured text (CRLF-ended), folded at blanks or encoded.
std::string unstructuredHeader(std::string_view name, std::string_view value);

// A file name parameter: name="..." of Content-Type and filename(*)=... of Content-Disposition.
std::string nameParameter(std::string_view fileName);
std::string filenameParameter(std::string_view fileName);

}  // namespace mail::encoding
