#include "platform/report/rtf_text.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace report {

namespace {

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

unsigned long cp1252(unsigned char c) {
    static const unsigned short high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                            0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return (c >= 0x80 && c < 0xA0) ? high[c - 0x80] : c;
}

}  // namespace

std::string rtfToPlainText(std::string_view rtf) {
    std::string out;
    std::vector<bool> skipStack{false};
    bool skip = false;
    int ucSkip = 1, pendingSkip = 0;
    size_t i = 0;
    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c == '{') {
            skipStack.push_back(skip);
            ++i;
            continue;
        }
        if (c == '}') {
            if (skipStack.size() > 1) {
                skip = skipStack.back();
                skipStack.pop_back();
            }
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= rtf.size()) break;
            const char n = rtf[i + 1];
            if (n == '\\' || n == '{' || n == '}') {
                if (!skip) out += n;
                i += 2;
                continue;
            }
            if (n == '*') {       // an optional destination
                skip = true;
                i += 2;
                continue;
            }
            if (n == '\'') {
                if (i + 3 < rtf.size()) {
                    const std::string hex(rtf.substr(i + 2, 2));
                    if (!skip && pendingSkip == 0)
                        appendUtf8(out, cp1252(static_cast<unsigned char>(std::strtoul(hex.c_str(), nullptr, 16))));
                    else if (pendingSkip > 0)
                        --pendingSkip;
                }
                i += 4;
                continue;
            }
            if (n == '\n' || n == '\r') {
                if (!skip) out += '\n';
                i += 2;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(n))) {
                if (!skip && n == '~') out += ' ';
                i += 2;
                continue;
            }
            size_t j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
            const std::string word(rtf.substr(i + 1, j - i - 1));
            size_t k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                ++k;
                while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k]))) ++k;
            }
            const bool hasParam = k > j;
            const long param = hasParam ? std::strtol(std::string(rtf.substr(j, k - j)).c_str(), nullptr, 10) : 0;
            if (k < rtf.size() && rtf[k] == ' ') ++k;
            i = k;
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
                word == "header" || word == "footer" || word == "listtable" || word == "listoverridetable" ||
                word == "generator" || word == "themedata" || word == "latentstyles" || word == "datastore") {
                skip = true;
            } else if (skip) {
                continue;
            } else if (word == "par" || word == "line") {
                out += '\n';
            } else if (word == "tab") {
                out += '\t';
            } else if (word == "uc" && hasParam) {
                ucSkip = static_cast<int>(param);
            } else if (word == "u" && hasParam) {
                appendUtf8(out, static_cast<unsigned long>(param < 0 ? param + 65536 : param));
                pendingSkip = ucSkip;
            } else if (word == "emdash") {
                appendUtf8(out, 0x2014);
            } else if (word == "endash") {
                appendUtf8(out, 0x2013);
            } else if (word == "bullet") {
                appendUtf8(out, 0x2022);
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (!skip) {
            if (pendingSkip > 0) --pendingSkip;
            else out += c;
        }
        ++i;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace report
