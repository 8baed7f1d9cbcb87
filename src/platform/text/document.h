#pragma once
// A rich text document as the converters share it: paragraphs of styled runs, each paragraph
// possibly an item of a bulleted or numbered list. Readers of RTF and HTML produce it; writers of
// RTF, HTML and plain text consume it. Text is UTF-8; inside a run, "\n" is a line break within
// the paragraph and "\t" a tab.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace text {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Color&) const = default;
};

struct Style {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string font;            // family name; empty: the default
    std::optional<Color> color;  // empty: automatic
    int halfPoints = 0;          // font size in half points; 0: the default
    bool operator==(const Style&) const = default;
};

struct Run {
    std::string text;
    Style style;
};

enum class ListKind { None, Bullet, Numbered };

// Lists nest up to nine levels deep (0 to 8), as rich text allows.
constexpr int maxListLevel = 8;

struct Paragraph {
    std::vector<Run> runs;
    ListKind list = ListKind::None;  // an item of a list, or an ordinary paragraph
    int listLevel = 0;               // 0 to maxListLevel; 0 for an ordinary paragraph
    bool empty() const;
};

struct Document {
    std::vector<Paragraph> paragraphs;
};

// Appends text to the paragraph, joining it to the last run when the style is the same.
void append(Paragraph& p, std::string_view text, const Style& style);

}  // namespace text
