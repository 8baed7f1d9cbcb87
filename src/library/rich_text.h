#pragma once
// Conversions between stored rich text (RTF), the HTML of the browser editors and plain text.
// All texts are UTF-8.
#include <string>

// Rich text to HTML for the editors; text that is not rich text is taken as plain text. Errors
// reach the caller.
void RTFToHTML(const std::string& rtf, std::string& html);

// The editor's HTML back to rich text (through the HTML-to-RTF module); characters outside
// Windows-1252 are kept as \uN. Errors reach the caller.
void HTMLToRTF(const std::string& html, std::string& rtf);

// Rich text to plain text; on any error `plainText` is left as it was.
void RTFToPlainText(const std::string& rtf, std::string& plainText);

// HTML to plain text for the text part of an e-mail: tags removed with word breaks kept
// ("Dear <b>John</b>" gives "Dear John"), paragraphs and <br> as line breaks, runs of blanks as
// one, entities decoded. An empty text gives an empty text.
std::string HTMLToPlainText(const std::string& html);
