/*
 * Cuts UTF-8 text after a number of characters, never splitting a multi-byte character.
 */
#include "library/text_cut.h"

std::string LeftChars(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t chars = 0; chars < count && end < text.size(); ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}
