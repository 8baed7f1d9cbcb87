#pragma once
// How the items of a document's lists are counted, the same for every writer. A list is a run of
// consecutive list paragraphs: an ordinary paragraph ends it, and so does an item whose kind
// differs from the kind that level had in the list so far (each level of a list is either
// bulleted or numbered). Numbers count per level from 1 and start again below an item of a
// shallower level.
#include "platform/text/document.h"

#include <array>

namespace text {

class ListNumbering {
public:
    struct Item {
        bool startsList = false;  // the first item of a new list
        int number = 0;           // 1, 2, ... within its level; 0 for an ordinary paragraph
    };

    // Call for every paragraph of the document in order.
    Item next(const Paragraph& p);

    // The kind each level has in the current list (None where no item used the level yet).
    const std::array<ListKind, maxListLevel + 1>& kinds() const { return kinds_; }

private:
    bool inList_ = false;
    std::array<int, maxListLevel + 1> counters_{};
    std::array<ListKind, maxListLevel + 1> kinds_{};
};

// The marker a reader shows before an item: "•" or the number and a full stop.
std::string listMarker(ListKind kind, int number);

}  // namespace text
