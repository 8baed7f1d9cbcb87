// The page flow of the engine: pages with their headers and footers, bands placed, split
// over pages and kept together.
#include "platform/report/engine.h"

#include <algorithm>

namespace report {

// Bands of the page itself span it; the others go in the current page column and, inside a
// subreport, under the subreport's object.
double Engine::bandX(const Band* b) const {
    switch (b ? b->kind : BandKind::Child) {
        case BandKind::PageHeader: case BandKind::PageFooter: case BandKind::Overlay:
        case BandKind::ColumnHeader: case BandKind::ColumnFooter:
            return 0;
        default:
            break;
    }
    const double column = pageColumn_ < page_->columnLefts.size() ? page_->columnLefts[pageColumn_] : 0;
    return column + subX_;
}

void Engine::put(const Instance& inst, double y) {
    auto& items = out_.back().items;
    const double dx = bandX(inst.band);
    for (const auto& it : inst.items) {
        PlacedItem p = it;
        if (p.textFrom > 0) {   // the last part of a memo split over pages
            p.text.erase(0, p.textFrom);
            p.textFrom = 0;
        }
        p.x += page_->leftMargin + dx;
        p.y += page_->topMargin + y;
        items.push_back(std::move(p));
    }
}

// The page's own bands (headers and footers of the page and its columns) stand in reserved room
// and the overlay lies under the page, so their child bands are built with them, one under the
// other, as one piece. A child that is not visible ends the chain, as it does under any other band.
Engine::Instance Engine::buildWithChildren(const Band& b) {
    Instance inst = build(b);
    for (const Band* c = b.child; c && c->visible; c = c->child) {
        Instance part = build(*c);
        for (PlacedItem& it : part.items) {
            it.y += inst.height;
            inst.items.push_back(std::move(it));
        }
        inst.height += part.height;
    }
    return inst;
}

// The room a footer of the page takes with its children. Only a stretching band can take more
// than the layout gives it: such a chain is built for the page, as it stands at the
// page's start, to measure it.
double Engine::footerRoom(const Band* b) {
    if (!b || !b->visible) return 0;
    double h = 0;
    bool stretches = false;
    for (const Band* c = b; c && c->visible; c = c->child) {
        h += c->height;
        stretches = stretches || c->stretched;
    }
    if (!stretches) return h;
    // The measure counts nothing against the report's limits: the footer's print does.
    struct Measuring {
        Engine& e;
        size_t objects = e.report_.preparedObjects_, bytes = e.report_.preparedBytes_;
        explicit Measuring(Engine& engine) : e(engine) { e.measuring_ = true; }
        ~Measuring() {
            e.measuring_ = false;
            e.report_.preparedObjects_ = objects;
            e.report_.preparedBytes_ = bytes;
        }
    } measuring(*this);
    return buildWithChildren(*b).height;
}

void Engine::startPage() {
    const int maxPages = report_.limits_.maxPages;
    if (out_.size() >= static_cast<size_t>(std::max(0, maxPages)))
        throw LimitError("The report is larger than " + std::to_string(maxPages) + " pages");
    charge(1, sizeof(PreparedPage));
    PreparedPage pg;
    pg.width = page_->paperWidth;
    pg.height = page_->paperHeight;
    pg.layout = report_.layout_;
    pg.source = page_;
    const bool firstOfLayout = out_.size() == firstPageIndex_;
    out_.push_back(std::move(pg));
    lastText_.clear();   // repeated values show again at the top of a page
    pageNo_ = static_cast<int>(out_.size() - runStart_);
    y_ = 0;
    pageColumn_ = 0;
    const double printable = page_->paperHeight - page_->topMargin - page_->bottomMargin;
    limit_ = printable - footerRoom(page_->pageFooter) - footerRoom(page_->columnFooter);
    if (firstOfLayout && page_->title && page_->titleBeforeHeader && !titleDone_) {
        titleDone_ = true;
        printBand(*page_->title);
    }
    if (page_->pageHeader && page_->pageHeader->visible && (!firstOfLayout || page_->pageHeader->printOnFirstPage)) {
        Instance h = buildWithChildren(*page_->pageHeader);
        put(h, y_);
        y_ += h.height;
    }
    if (page_->columnHeader && page_->columnHeader->visible) {
        Instance h = buildWithChildren(*page_->columnHeader);
        put(h, y_);
        y_ += h.height;
    }
    for (const Instance& h : std::vector<Instance>(reprint_)) {
        put(h, y_);
        y_ += h.height;
    }
    freshY_ = columnsTop_ = y_;
}

void Engine::finishPage(bool last) {
    const bool firstOfLayout = out_.size() - 1 == firstPageIndex_;
    // A footer that grew since the page started (its values are those of the page's end) goes on
    // into the bottom margin rather than over what stands above it.
    double footerTop = limit_;
    if (const Band* c = page_->columnFooter; c && c->visible) {
        Instance inst = buildWithChildren(*c);
        put(inst, limit_);
        footerTop += inst.height;
    }
    const Band* f = page_->pageFooter;
    if (f && f->visible && (!firstOfLayout || f->printOnFirstPage) && (!last || f->printOnLastPage)) {
        Instance inst = buildWithChildren(*f);
        const double printable = page_->paperHeight - page_->topMargin - page_->bottomMargin;
        put(inst, std::max(printable - inst.height, footerTop));
    }
    if (page_->overlay) {
        Instance inst = buildWithChildren(*page_->overlay);
        auto& items = out_.back().items;
        std::vector<PlacedItem> under;
        for (auto& it : inst.items) {
            it.x += page_->leftMargin;
            it.y += page_->topMargin;
            under.push_back(std::move(it));
        }
        items.insert(items.begin(), under.begin(), under.end());
    }
}

void Engine::newPage() {
    finishPage(false);
    startPage();
}

// Where a page has columns, the flow goes on at the top of the next one before a new page.
void Engine::nextColumn() {
    if (pageColumn_ + 1 < page_->columnLefts.size()) {
        ++pageColumn_;
        columnBand_ = nullptr;
        y_ = freshY_ = columnsTop_;
        return;
    }
    newPage();
}

void Engine::place(Instance inst) {
    columnBand_ = nullptr;   // a band placed across the page ends a line of columns
    if (inst.band->startNewPage && y_ > freshY_ + 0.01) newPage();
    const bool fits = y_ + inst.height <= limit_ + 0.01;
    if (!fits && y_ > freshY_ + 0.01 && !inst.band->allowSplit) nextColumn();
    // A band longer than what is left goes on over the next pages, memo text split by lines.
    while (y_ + inst.height > limit_ + 0.01) {
        const double room = limit_ - y_;
        if (room <= 1) {
            if (y_ <= freshY_ + 0.01) {
                warn("no room on the page for band \"" + inst.band->name + "\"");
                break;
            }
            nextColumn();
            continue;
        }
        Instance rest = split(inst, room);
        if (rest.items.empty() && rest.height <= 0.01) break;
        put(inst, y_);
        nextColumn();
        inst = std::move(rest);
    }
    lastTop_ = y_;
    put(inst, y_);
    y_ += inst.height;
}

void Engine::placeBand(Instance inst) {
    if (inst.band->columns > 1 && inst.band->level > 0) placeInColumns(std::move(inst));
    else place(std::move(inst));
}

// Rows of a band with several columns go side by side, left to right, then on a new line.
void Engine::placeInColumns(Instance inst) {
    const Band& b = *inst.band;
    const double printable = page_->paperWidth - page_->leftMargin - page_->rightMargin;
    const double width = b.columnWidth > 0 ? b.columnWidth : printable / b.columns;
    if (columnBand_ == &b && column_ < b.columns && columnPage_ == out_.size()) {
        const double dx = column_ * (width + b.columnGap);
        for (auto& it : inst.items) it.x += dx;
        put(inst, columnTop_);
        columnRowHeight_ = std::max(columnRowHeight_, inst.height);
        y_ = std::max(y_, columnTop_ + columnRowHeight_);
        ++column_;
        return;
    }
    place(std::move(inst));
    columnBand_ = &b;
    column_ = 1;
    columnPage_ = out_.size();
    columnTop_ = lastTop_;
    columnRowHeight_ = y_ - lastTop_;
}

// Keeps in `inst` what fits in the first `room` units and returns the remainder, moved up.
Engine::Instance Engine::split(Instance& inst, double room) {
    Instance rest;
    rest.band = inst.band;
    rest.height = inst.height - room;
    std::vector<PlacedItem> keep;
    for (auto& it : inst.items) {
        if (!it.element) {             // the band's fill and frame go on in both parts
            PlacedItem tail = it;
            it.h = room;
            tail.h = std::max(0.0, tail.h - room);
            keep.push_back(std::move(it));
            rest.items.push_back(std::move(tail));
            continue;
        }
        if (it.y + it.h <= room + 0.01) {
            keep.push_back(std::move(it));
            continue;
        }
        const Element& e = *it.element;
        const bool text = e.kind == ElementKind::Memo || e.kind == ElementKind::Rich;
        if (it.y < room && text && it.text.size() > it.textFrom && e.rotation == 0) {
            // The part still to place starts at textFrom: the long text is not copied for every page.
            const std::string_view left = std::string_view(it.text).substr(it.textFrom);
            const size_t cut = text_.fittingLength(e, left, it.w, room - it.y, true);
            if (cut > 0 && cut < left.size()) {
                size_t next = it.textFrom + cut;
                while (next < it.text.size() && it.text[next] == '\n') ++next;
                // This page keeps its lines; the tail takes the whole text over, to go on at `next`.
                std::string whole = std::move(it.text);
                it.text = whole.substr(it.textFrom, cut);
                it.textFrom = 0;
                PlacedItem tail = it;
                tail.text = std::move(whole);
                tail.textFrom = next;
                tail.y = 0;
                // The lines moved on need their own height: the first part may end short of the room.
                // Beyond a page's height it is split again, so measuring stops there.
                const double needed = text_.measureHeight(e, std::string_view(tail.text).substr(next), it.w, page_->paperHeight);
                tail.h = std::max(std::max(0.0, it.y + it.h - room), needed);
                it.h = room - it.y;
                keep.push_back(std::move(it));
                rest.items.push_back(std::move(tail));
                continue;
            }
        }
        if (it.y < room) {
            // Nothing of it fits here: it starts the next page, unless it already starts one.
            const bool atPageTop = y_ <= freshY_ + 0.01 && it.y <= 0.01;
            if (atPageTop) {
                warn("object \"" + e.name + "\" does not fit on a page and is cut off");
                keep.push_back(std::move(it));
                continue;
            }
            it.y = 0;
        } else {
            it.y -= room;
        }
        rest.items.push_back(std::move(it));
    }
    inst.items = std::move(keep);
    inst.height = room;
    double needed = 0;
    for (const auto& it : rest.items) needed = std::max(needed, it.y + it.h);
    rest.height = std::max(rest.height, needed);
    return rest;
}

void Engine::beginKeep() { ++keepDepth_; }

void Engine::endKeep() {
    if (keepDepth_ == 0 || --keepDepth_ > 0) return;
    std::vector<Instance> buffer = std::move(keepBuffer_);
    keepBuffer_.clear();
    double total = 0;
    for (const auto& i : buffer) total += i.height;
    if (y_ + total > limit_ + 0.01 && y_ > freshY_ + 0.01) nextColumn();
    for (auto& i : buffer) {
        if (i.reprint) applyReprint(std::move(i));
        else placeBand(std::move(i));
    }
}

}  // namespace report
