/*
 * Engine prepares the pages of one report run. run() walks each page that is not a subreport: it
 * prints the page's title, then its master bands through printData, then its summary, and finally
 * stamps the page count on every page the run added. printData moves a data set's cursor, or
 * counts a fixed number of rows, and opens and closes groups as their conditions change; it also
 * recurses into detail bands. printBand builds an Instance with build(), places it or holds it
 * while a keep block is open, and then prints subreports and the child band. Expressions call back
 * into field(), name() and call(), so the snapshot, line and highlight state must be set first.
 */
#include "platform/report/engine.h"

#include "platform/numbers/decimal.h"
#include "platform/report/barcode.h"
#include "platform/report/formats.h"
#include "platform/report/pictures.h"
#include "platform/text/convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace report {

namespace {
constexpr size_t kMaxSubreportDepth = 32;   // subreports within subreports: deeper ones are not printed
}

Engine::Engine(Report& report, std::vector<PreparedPage>& out) : report_(report), out_(out) {}

void Engine::warn(const std::string& message) {
    // Each distinct message reaches the report only once per engine, however many rows raise it.
    if (warned_.insert(message).second) report_.warn(message);
}

void Engine::charge(size_t objects, size_t bytes) {
    const Limits& limits = report_.limits_;
    // The totals live on the report, so the limits cover everything prepared into it; a
    // maxMegabytes of 50 allows 52428800 bytes.
    report_.preparedObjects_ += objects;
    report_.preparedBytes_ += bytes;
    if (report_.preparedObjects_ > limits.maxObjects)
        throw LimitError("The report is larger than " + std::to_string(limits.maxObjects) + " prepared objects");
    if (report_.preparedBytes_ > limits.maxMegabytes * (size_t{1} << 20))
        throw LimitError("The report is larger than " + std::to_string(limits.maxMegabytes) + " MB");
}

DataSet* Engine::findDataSet(const std::string& name) {
    auto it = report_.dataSets_.find(name);
    return it == report_.dataSets_.end() ? nullptr : it->second;
}

// An expression that cannot be evaluated (report::Error) prints nothing and is reported as a
// warning; anything else a data set or function handler throws stops the report.
Value Engine::eval(const Node& n, const std::string& where) {
    try {
        return evaluate(n, *this);
    } catch (const Error& e) {
        // While measuring_ is set the failure is silent; the value is null either way.
        if (!measuring_) warn(where + ": " + e.what());
        return {};
    }
}

Value Engine::field(const std::string& dataSet, const std::string& fieldName) {
    // The snapshot holds the previous row's fields while group footers and the band's footer
    // print, after the cursor has already moved on; keys are upper-cased so names match without
    // regard to case.
    if (snapshot_) {
        auto it = snapshot_->find({upper(dataSet), upper(fieldName)});
        if (it != snapshot_->end()) return it->second;
    }
    DataSet* ds = findDataSet(dataSet);
    if (!ds) throw Error("Data set \"" + dataSet + "\" is not bound");
    return ds->value(fieldName);
}

bool Engine::name(const std::string& n, Value& out) {
    const std::string u = upper(n);
    if (u == "PAGE#" || u == "PAGE") { out = Value::number(pageNo_); return true; }
    // The total is not known yet: the value is the mark text, evalParts flags items containing it,
    // and run() sets totalPages on each page at the end.
    if (u == "TOTALPAGES#" || u == "TOTALPAGES") { out = Value::text(kTotalPagesMark); return true; }
    if (u == "LINE#" || u == "LINE") { out = Value::number(static_cast<double>(line_)); return true; }
    // VALUE means the memo's first expression value only while its highlight condition is
    // evaluated.
    if (inHighlight_ && u == "VALUE") { out = memoValue_; return true; }
    auto it = report_.variables_.find(n);
    if (it == report_.variables_.end()) return false;
    const std::string& text = it->second;
    // A blank variable gives null without being parsed.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) { out = Value(); return true; }
    // Callers may change a variable while the report runs (a data set's scroll event does):
    // parse it again whenever its text changed.
    auto& [parsedText, node] = variableNodes_[u];
    if (!node || parsedText != text) {
        parsedText = text;
        node.reset();
        try {
            // A text that does not parse is printed as it stands; the node stays null, so each
            // lookup parses again, and the warning shows once.
            node = std::shared_ptr<Node>(parseExpression(text));
        } catch (const Error& e) {
            warn("variable \"" + n + "\": " + e.what());
            out = Value::text(text);
            return true;
        }
    }
    // A variable met again while it is still being evaluated is a cycle: A = B with B = A throws
    // on the second entry of A.
    if (!evaluating_.insert(u).second) throw Error("Variable \"" + n + "\" refers to itself");
    const std::shared_ptr<Node> keep = node;
    try {
        out = evaluate(*keep, *this);
    } catch (...) {
        evaluating_.erase(u);
        throw;
    }
    evaluating_.erase(u);
    return true;
}

bool Engine::call(const std::string& upperName, const std::vector<Value>& args, Value& out) {
    if (!report_.handler_) return false;
    // Only functions registered with the report go to the handler, with names compared
    // upper-cased; false lets the caller report an unknown function.
    const bool registered = std::any_of(report_.functions_.begin(), report_.functions_.end(),
                                        [&](const FunctionInfo& f) { return upper(f.name) == upperName; });
    if (!registered) return false;
    out = report_.handler_(upperName, args);
    return true;
}

std::string Engine::formatValue(const Element& e, const Value& given) {
    if (given.isNull()) return {};
    double d = 0;
    // A number handed over as text (a computed column) is formatted as the number it reads as.
    const bool numericText = e.format.kind == DisplayFormat::Kind::Numeric && given.isText() && given.tryNumber(d);
    const Value v = numericText ? Value::number(d) : given;
    // hideZeros applies only to numbers, after that conversion.
    if (e.hideZeros && (v.isNumber()) && v.tryNumber(d) && d == 0) return {};
    const FormatSettings& base = report_.settings_;
    switch (e.format.kind) {
        case DisplayFormat::Kind::Numeric:
            if ((v.isNumber() || v.isDate()) && !e.format.format.empty()) {
                FormatSettings fs = base;
                if (e.format.decimalSeparator) fs.decimalSeparator = e.format.decimalSeparator;
                // With no thousand separator on the element, and the report's equal to the decimal
                // one now in use, the other of '.' and ',' is taken: a decimal ',' gives thousands
                // '.'.
                if (e.format.thousandSeparator) fs.thousandSeparator = e.format.thousandSeparator;
                else if (fs.thousandSeparator == fs.decimalSeparator) fs.thousandSeparator = fs.decimalSeparator == ',' ? '.' : ',';
                // A format containing % is a printf-like directive; any other is a formatFloat
                // pattern.
                if (e.format.format.find('%') != std::string::npos) {
                    try {
                        return formatDirective(e.format.format, v, fs);
                    } catch (const Error& ex) {
                        warn("object \"" + e.name + "\": display format " + ex.what() + "; the plain value is printed");
                        return v.toText(base);
                    }
                }
                return formatFloat(e.format.format, v.toNumber(), fs);
            }
            // Cases that do not apply fall through to the plain text of the value.
            break;
        case DisplayFormat::Kind::DateTime:
            if ((v.isDate() || v.isNumber()) && !e.format.format.empty())
                return formatDateTime(e.format.format, v.toNumber(), base);
            if (v.isText() && !e.format.format.empty()) {
                double serial = 0;
                if (parseDateTime(v.rawText(), base, serial)) return formatDateTime(e.format.format, serial, base);
            }
            break;
        case DisplayFormat::Kind::Boolean: {
            const std::string& f = e.format.format;
            const auto comma = f.find(',');
            // "no,yes" prints "yes" for a true value and "no" for a false one; without a comma the
            // plain value prints.
            if (comma != std::string::npos) return v.toBool() ? f.substr(comma + 1) : f.substr(0, comma);
            break;
        }
        default:
            break;
    }
    return v.toText(base);
}

std::string Engine::evalParts(const Element& e, const std::vector<TextPart>& parts, bool& hasTotalPages) {
    std::string s;
    bool firstSeen = false;
    for (const auto& p : parts) {
        if (!p.expr) {
            s += p.literal;
            continue;
        }
        const Value v = eval(*p.expr, "object \"" + e.name + "\"");
        // memoValue_ takes only the first expression's value; the highlight condition reads it as
        // VALUE.
        if (e.highlightCondition && !firstSeen) memoValue_ = v;
        firstSeen = true;
        std::string t = formatValue(e, v);
        if (t.find(kTotalPagesMark) != std::string::npos) hasTotalPages = true;
        s += t;
    }
    return s;
}

bool Engine::isVisible(const Element& e) {
    if (!e.visible) return false;
    if (!e.visibleExpr) return true;
    return eval(*e.visibleExpr, "visibility of \"" + e.name + "\"").toBool();
}

void Engine::resetAggregates(const Band& b) {
    for (Node* n : b.ownAggregates)
        if (!(n->aggregate->flags & 2)) n->aggregate->reset();
}

void Engine::accumulate(const Band& d) {
    for (Node* n : d.aggregates) {
        AggregateState& a = *n->aggregate;
        // COUNT counts every row, null values included; the other functions skip nulls.
        if (a.function == "COUNT") { ++a.count; continue; }
        const Value v = eval(*n->args[0], "aggregate " + a.function);
        if (v.isNull()) continue;
        if (a.function == "SUM" || a.function == "AVG") {
            double x = 0;
            if (!v.tryNumber(x)) { warn("aggregate " + a.function + ": '" + v.toText() + "' is not a number"); continue; }
            a.sum = numbers::decimalValue(a.sum + x, kSignificantDigits);   // no binary noise builds up over the rows
            ++a.count;
        } else {
            // MIN and MAX use compare, so they work on any values compare orders, not only
            // numbers.
            if (a.min.isNull() || compare(v, a.min) < 0) a.min = v;
            if (a.max.isNull() || compare(v, a.max) > 0) a.max = v;
            ++a.count;
        }
    }
}

void Engine::fillChart(PlacedItem& item, const Element& e) {
    DataSet* ds = findDataSet(e.chartDataSet);
    if (!ds || !e.chartValue) {
        warn("chart \"" + e.name + "\": data set \"" + e.chartDataSet + "\" is not bound");
        return;
    }
    std::vector<std::pair<std::string, double>> rows;
    const std::string where = "chart \"" + e.name + "\"";
    // Each row of the chart's data set becomes one bar; a value that is not a number counts as 0.
    for (ds->first(); !ds->eof(); ds->next()) {
        const std::string label = e.chartLabel ? eval(*e.chartLabel, where).toText(report_.settings_) : std::string();
        double v = 0;
        eval(*e.chartValue, where).tryNumber(v);
        rows.emplace_back(label, v);
    }
    // chartSort 1 sorts ascending and 2 descending; the sort is stable, so equal values keep the
    // data set's order.
    if (e.chartSort == 1) std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (e.chartSort == 2) std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
    long topN = 0;
    if (e.chartTopN) {
        double d = 0;
        // The top-N value is clamped to 0..1000; 0, or a value that is not a number, keeps all
        // rows.
        if (eval(*e.chartTopN, where).tryNumber(d)) topN = std::clamp(toLong(d), 0L, 1000L);
    }
    // Five rows with top 3 keep three bars, and the last two are summed into one chartOthers bar
    // when that label is set, or dropped otherwise.
    if (topN > 0 && rows.size() > static_cast<size_t>(topN)) {
        double rest = 0;
        for (size_t i = static_cast<size_t>(topN); i < rows.size(); ++i) rest += rows[i].second;
        rows.resize(static_cast<size_t>(topN));
        if (!e.chartOthers.empty()) rows.emplace_back(e.chartOthers, rest);
    }
    item.bars = std::move(rows);
}

Engine::Instance Engine::build(const Band& b) {
    Instance inst;
    inst.band = &b;
    const size_t n = b.elements.size();
    // Items and flags are indexed like the band's elements, so shown[] later picks the visible
    // ones in element order.
    std::vector<PlacedItem> items(n);
    std::vector<bool> shown(n, false);
    std::vector<double> grow(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Element& e = b.elements[i];
        if (!isVisible(e)) continue;
        shown[i] = true;
        PlacedItem& it = items[i];
        it.element = &e;
        it.band = &b;
        it.x = e.left;
        it.y = e.top;
        it.w = e.width;
        it.h = e.height;
        switch (e.kind) {
            case ElementKind::Memo:
            case ElementKind::Rich: {
                // Reset, so a memo without expressions gives VALUE as "" rather than the previous
                // memo's value.
                memoValue_ = Value::text("");
                if (e.kind == ElementKind::Memo) {
                    it.text = evalParts(e, e.parts, it.hasTotalPages);
                    charge(0, it.text.size());
                    makeValidUtf8(it.text);   // offsets of measured lines hold for the text itself
                } else {
                    auto rp = richParts_.find(&e);
                    if (rp == richParts_.end()) {
                        std::string plain;
                        try {
                            // The rich text is turned to plain text once per element and cached as
                            // a template with [ ] expressions; a failed conversion warns and
                            // leaves the text empty.
                            plain = report_.rtfToText_ ? report_.rtfToText_(e.rtf) : text::rtfToPlainText(e.rtf);
                        } catch (const std::exception& ex) {
                            warn("rich text \"" + e.name + "\": " + ex.what());
                        }
                        rp = richParts_.emplace(&e, parseTemplate(plain, "[", "]", nullptr)).first;
                    }
                    it.text = evalParts(e, rp->second, it.hasTotalPages);
                    charge(0, it.text.size());
                    makeValidUtf8(it.text);
                }
                if (e.highlightCondition) {
                    inHighlight_ = true;
                    it.highlighted = eval(*e.highlightCondition, "highlight of \"" + e.name + "\"").toBool();
                    inHighlight_ = false;
                }
                if (e.suppressRepeated && !measuring_) {
                    // Keyed by element; equal text prints blank. Measuring passes leave the stored
                    // text alone.
                    std::string& previous = lastText_[&e];
                    if (it.text == previous) it.text.clear();
                    else previous = it.text;
                }
                // The measured width is rounded up, plus 1 px.
                if (e.autoWidth && !it.text.empty()) it.w = std::ceil(text_.measureWidth(e, it.text)) + 1;
                else if (!measuring_) noteClippedLabel(e, it);
                if (e.stretch == Element::Stretch::Actual) {
                    // A memo taller than a page is split over pages, where each part is measured:
                    // its whole height matters only to objects below it that move down with it.
                    const bool below = std::any_of(b.elements.begin(), b.elements.end(), [&](const Element& o) {
                        return &o != &e && o.shiftDown && o.top >= e.top + e.height - 0.01;
                    });
                    // With nothing below, the measurement stops at two paper heights, since the
                    // parts are measured again where the memo is split; objects below must move by
                    // the whole growth.
                    const double need = text_.measureHeight(e, it.text, it.w,
                                                            below ? std::numeric_limits<double>::infinity() : 2 * page_->paperHeight);
                    grow[i] = std::max(0.0, need - e.height);
                    it.h = need;
                }
                break;
            }
            case ElementKind::Picture:
                if (measuring_) break;   // its file is found where it prints
                // The picture's name comes from its constant text, else its template, else its
                // expression, and is then resolved to a file through the cache.
                if (!e.constText.empty()) it.text = e.constText;
                else if (!e.valueTemplate.empty()) it.text = evalParts(e, e.valueTemplate, it.hasTotalPages);
                else if (e.valueExpr) it.text = eval(*e.valueExpr, "picture \"" + e.name + "\"").toText(report_.settings_);
                it.text = pictureFile(e, it.text);
                break;
            case ElementKind::CheckBox:
                it.checked = e.valueExpr ? eval(*e.valueExpr, "check box \"" + e.name + "\"").toBool() : e.checked;
                break;
            case ElementKind::Barcode:
                it.text = e.valueExpr ? eval(*e.valueExpr, "barcode \"" + e.name + "\"").toText(report_.settings_) : e.constText;
                if (const std::string problem = measuring_ ? std::string() : barcodeWarning(e, it.text); !problem.empty())
                    warn("barcode \"" + e.name + "\": " + problem);
                break;
            case ElementKind::Chart:
                if (!measuring_) fillChart(it, e);
                break;
            default:
                break;
        }
    }
    // Objects below a memo that grew move down with it.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i) if (shown[i]) order.push_back(i);
    // Sorted by top, so every object's shift is final before objects below read it.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) { return b.elements[a].top < b.elements[c].top; });
    std::vector<double> shift(n, 0);
    for (size_t oj = 0; oj < order.size(); ++oj) {
        const size_t j = order[oj];
        const Element& ej = b.elements[j];
        if (!ej.shiftDown) continue;
        for (size_t oi = 0; oi < oj; ++oi) {
            const size_t i = order[oi];
            const Element& ei = b.elements[i];
            if (grow[i] <= 0 && shift[i] <= 0) continue;
            // Only an object that ends at or above this one's top (0.01 px tolerance) and overlaps
            // it horizontally pushes it down.
            if (ei.top + ei.height > ej.top + 0.01) continue;
            if (!(ei.left < ej.left + ej.width && ej.left < ei.left + ei.width)) continue;
            // If memo A grows by 30, B below it moves 30; C below both and overlapping them moves
            // by max(30, 30 + growth of B).
            shift[j] = std::max(shift[j], shift[i] + grow[i]);
        }
        items[j].y += shift[j];
    }
    double height = b.height;
    // A stretched band grows to the lowest bottom of its visible items.
    if (b.stretched)
        for (size_t i = 0; i < n; ++i)
            if (shown[i]) height = std::max(height, items[i].y + items[i].h);
    for (size_t i = 0; i < n; ++i)
        if (shown[i] && b.elements[i].stretch == Element::Stretch::Max) items[i].h = std::max(items[i].h, height - items[i].y);
    inst.height = height;
    // The band's fill and frame become one background item spanning the printable width, or one
    // column's width.
    if (b.fill.kind != FillSpec::Kind::None || b.frame.any()) {
        PlacedItem bg;
        bg.band = &b;
        bg.w = page_->paperWidth - page_->leftMargin - page_->rightMargin;
        if (b.columns > 1) bg.w = b.columnWidth > 0 ? b.columnWidth : bg.w / b.columns;
        bg.h = height;
        inst.items.push_back(std::move(bg));
    }
    for (size_t i = 0; i < n; ++i)
        if (shown[i]) inst.items.push_back(std::move(items[i]));
    // Counts the instance and each item against the report's limits.
    charge(1 + inst.items.size(), sizeof(Instance) + inst.items.size() * sizeof(PlacedItem));
    // The band's own aggregates start over once the band has printed their values; a group
    // footer's sum restarts for the next group.
    if (!measuring_) resetAggregates(b);
    return inst;
}

void Engine::noteClippedLabel(const Element& e, const PlacedItem& it) {
    if (it.text.empty() || e.stretch == Element::Stretch::Actual) return;
    const bool turned = e.rotation == 90 || e.rotation == 270;
    const double along = turned ? it.h : it.w, across = turned ? it.w : it.h;
    // Cheap tests first: glyphs are narrower than 1.1 em and lines lower than 1.3 em.
    const double inner = along - 2 * e.gapX, em = e.font.sizePx;
    // At 12 px a 10-byte text needs at most 10 · 1.1 · 12 = 132 px, so a box with 140 px inside is
    // not measured.
    if (static_cast<double>(it.text.size()) * 1.1 * em <= inner) return;
    // A box of about one line holds a label; a box with room for more, a paragraph.
    const LabelFit fit = across - 2 * e.gapY < 2.6 * em ? text_.labelFit(e, it.text, it.w, it.h) : LabelFit::NotALabel;
    bool cut = fit == LabelFit::Clipped;
    if (fit == LabelFit::NotALabel && it.text.size() <= kTextPieceBytes) {
        if (!e.wordWrap) {
            cut = text_.unwrappedCut(e, it.text, it.w, it.h);
        } else {
            // A box of several lines loses characters only where a word wider than its line is
            // broken and pushes the text past the box's end.
            size_t longest = 0, word = 0;
            for (char c : it.text) {
                word = c == ' ' || c == '\n' ? 0 : word + 1;
                longest = std::max(longest, word);
            }
            cut = static_cast<double>(longest) * 1.1 * em > inner && text_.brokenWordCut(e, it.text, it.w, it.h);
        }
    }
    // Each name is listed once, in the order first seen.
    if (cut && std::find(clippedLabels_.begin(), clippedLabels_.end(), e.name) == clippedLabels_.end())
        clippedLabels_.push_back(e.name);
}

std::string Engine::pictureFile(const Element& e, const std::string& name) {
    if (name.empty()) return name;
    auto found = pictureFiles_.find(name);
    // The cache also holds names that failed as an empty path, so each name warns once.
    if (found != pictureFiles_.end()) return found->second;
    std::string file;
    try {
        file = resolvePictureFile(name, report_.pictureFolders_).string();
    } catch (const Error& ex) {
        warn("picture \"" + e.name + "\": " + ex.what());
    }
    pictureFiles_.emplace(name, file);
    return file;
}

void Engine::printBand(const Band& b) {
    if (!b.visible) return;
    const bool keepChild = b.keepChild && b.child;
    if (keepChild) beginKeep();
    Instance inst = build(b);
    // The latest built instance of a repeating heading is kept for markReprint.
    if (b.reprintOnNewPage) headings_[&b] = inst;
    // Inside a keep block, the instance waits in keepBuffer_ with the other held bands.
    if (keepDepth_ > 0) keepBuffer_.push_back(std::move(inst));
    else placeBand(std::move(inst));
    printSubreports(b);
    if (b.child) printBand(*b.child);
    if (keepChild) endKeep();
}

// The pages that the band's subreports name print their bands where the subreport stands: from
// its top in the band (below the band where the band is held back to be kept together), under
// its left. Side by side subreports each start at their own top; the flow goes on below the
// band and the longest of them.
void Engine::printSubreports(const Band& b) {
    const size_t page = out_.size();
    const double top = lastTop_;
    const bool inPlace = keepDepth_ == 0;
    double end = y_;
    for (const Element& e : b.elements) {
        if (e.kind != ElementKind::Subreport || !e.subLayout || !isVisible(e)) continue;
        const PageLayout& sub = *e.subLayout;
        if (std::find(subPages_.begin(), subPages_.end(), &sub) != subPages_.end()) {
            warn("subreport \"" + e.name + "\" leads back to page \"" + sub.name + "\": not printed again");
            continue;
        }
        if (subPages_.size() >= kMaxSubreportDepth) {
            warn("subreport \"" + e.name + "\" lies deeper than " + std::to_string(kMaxSubreportDepth) +
                 " subreports: not printed");
            continue;
        }
        // Placed directly and still on the same page, the subreport starts at the band's top plus
        // its own top.
        if (inPlace && out_.size() == page) y_ = top + e.top;
        subPages_.push_back(&sub);
        const double savedX = subX_;
        // Offsets add up, so nested subreports sit under the sum of their lefts.
        subX_ += e.left;
        if (sub.title) printBand(*sub.title);
        for (const Band* m : sub.masters) printData(*m);
        if (sub.summary) printBand(*sub.summary);
        subX_ = savedX;
        subPages_.pop_back();
        // On the same page the longest subreport sets the end; after a page break the flow goes on
        // where the last one stopped.
        end = out_.size() == page ? std::max(end, y_) : y_;
    }
    y_ = end;
}

// A heading to repeat on new pages from here on (or no longer), as it printed: a repeated heading
// shows its group's values even where the rows are placed later. Inside bands held back to be kept
// together the change waits in the held bands, so that it takes effect where they go.
void Engine::markReprint(const Band& b, bool on) {
    if (!b.reprintOnNewPage) return;
    Instance mark;
    if (on) {
        auto built = headings_.find(&b);
        if (built != headings_.end()) mark = built->second;
    }
    mark.band = &b;
    mark.reprint = on ? 1 : -1;
    if (keepDepth_ > 0) keepBuffer_.push_back(std::move(mark));
    else applyReprint(std::move(mark));
}

void Engine::applyReprint(Instance mark) {
    const Band* b = mark.band;
    // At most one entry per band: any older one is removed, and only a switch-on adds the new one.
    reprint_.erase(std::remove_if(reprint_.begin(), reprint_.end(), [b](const Instance& i) { return i.band == b; }),
                   reprint_.end());
    if (mark.reprint > 0) {
        mark.reprint = 0;
        reprint_.push_back(std::move(mark));
    }
}

// Checking moves each detail data set's cursor to its first row; a detail band without a data set
// counts as having rows when it has a row count.
bool Engine::hasDetailRows(const Band& d) {
    for (const Band* det : d.details) {
        if (det->dataSetName.empty()) {
            if (det->rowCount > 0) return true;
            continue;
        }
        DataSet* ds = findDataSet(det->dataSetName);
        if (!ds) continue;
        ds->first();
        if (!ds->eof()) return true;
    }
    return false;
}

void Engine::printData(const Band& d) {
    DataSet* ds = nullptr;
    long virtualRows = 0;
    if (!d.dataSetName.empty()) {
        ds = findDataSet(d.dataSetName);
        if (!ds) {
            warn("band \"" + d.name + "\": data set \"" + d.dataSetName + "\" is not bound");
            return;
        }
    } else if (d.rowCount > 0) {
        virtualRows = d.rowCount;
    } else {
        return;
    }
    const long savedLine = line_;
    const Snapshot* savedSnapshot = snapshot_;
    snapshot_ = nullptr;
    long line = 0;
    auto atEnd = [&] { return ds ? ds->eof() : line >= virtualRows; };
    if (ds) ds->first();
    // No rows means no header, no groups and no footer.
    if (atEnd()) {
        snapshot_ = savedSnapshot;
        return;
    }
    const auto removeReprint = [&](const Band* b) { markReprint(*b, false); };
    if (d.header) {
        printBand(*d.header);
        markReprint(*d.header, true);
    }
    const size_t groups = d.groupHeaders.size();
    std::vector<Value> last(groups);
    auto openGroup = [&](size_t i) {
        const Band* h = d.groupHeaders[i];
        if (h->keepTogether) beginKeep();
        printBand(*h);
        markReprint(*h, true);
    };
    auto closeGroups = [&](size_t from) {
        for (size_t i = groups; i-- > from;) {
            const Band* h = d.groupHeaders[i];
            if (const Band* f = d.groupFooters[i]) printBand(*f);
            removeReprint(h);   // after its footer: a footer on a new page is still under its heading
            if (h->keepTogether) endKeep();
        }
    };
    Snapshot snap;
    bool first = true;
    while (!atEnd()) {
        if (d.filter && !eval(*d.filter, "filter of \"" + d.name + "\"").toBool()) {
            // A filtered-out row advances the cursor but not the line number.
            if (ds) ds->next();
            else ++line;
            continue;
        }
        std::vector<Value> cond(groups);
        for (size_t i = 0; i < groups; ++i)
            if (d.groupHeaders[i]->condition)
                cond[i] = eval(*d.groupHeaders[i]->condition, "group \"" + d.groupHeaders[i]->name + "\"");
        size_t openFrom = groups;
        if (first) {
            openFrom = 0;
        } else {
            for (size_t i = 0; i < groups; ++i)
                if (!equal(cond[i], last[i]) || cond[i].type() != last[i].type()) { openFrom = i; break; }
            if (openFrom < groups) {
                // The groups close with the snapshot of the row before the change, since the
                // cursor already stands on the new row.
                snapshot_ = &snap;
                closeGroups(openFrom);
                snapshot_ = nullptr;
            }
        }
        // Every level from the first changed one down reopens, so inner groups restart with their
        // outer group.
        for (size_t i = openFrom; i < groups; ++i) openGroup(i);
        last = std::move(cond);
        first = false;
        // Master rows without detail rows are skipped unless printIfDetailEmpty is set.
        if (!d.printIfDetailEmpty && !d.details.empty() && !hasDetailRows(d)) {
            if (ds) ds->next();
            else ++line;
            continue;
        }
        // line_ counts printed rows from 1; it is set again after each detail band, which changes
        // it.
        line_ = ++line;
        accumulate(d);
        if (d.keepTogether) beginKeep();
        printBand(d);
        for (const Band* det : d.details) {
            printData(*det);
            line_ = line;
        }
        if (d.keepTogether) endKeep();
        if (!d.footerFields.empty()) {
            // Refilled after each printed row; a field that cannot be read is left out, and the
            // footer then reads it live.
            snap.clear();
            for (const auto& [dsName, fieldName] : d.footerFields) {
                try {
                    snap[{upper(dsName), upper(fieldName)}] = field(dsName, fieldName);
                } catch (const Error&) {
                }
            }
        }
        if (ds) ds->next();
    }
    snapshot_ = &snap;
    if (!first) closeGroups(0);   // no group was opened when every row was left out
    if (d.header) removeReprint(d.header);
    // The footer also prints with the snapshot of the last printed row.
    if (d.footer) printBand(*d.footer);
    snapshot_ = savedSnapshot;
    line_ = savedLine;
}

void Engine::run() {
    runStart_ = out_.size();
    // All aggregates of all pages start from zero at the start of the run.
    for (const PageLayout& p : report_.layout_->pages)
        for (const auto& b : p.bands)
            for (Node* n : b->ownAggregates) n->aggregate->reset();
    for (const PageLayout& p : report_.layout_->pages) {
        if (p.subreport) continue;   // printed where its subreport stands
        page_ = &p;
        // Repeated headings, keep blocks and the title flag are per page layout.
        reprint_.clear();
        keepDepth_ = 0;
        keepBuffer_.clear();
        titleDone_ = false;
        firstPageIndex_ = out_.size();
        startPage();
        if (p.title && !titleDone_) {
            titleDone_ = true;
            printBand(*p.title);
            if (out_.size() - 1 == firstPageIndex_) columnsTop_ = std::max(columnsTop_, y_);   // columns start below it
        }
        for (const Band* m : p.masters) printData(*m);
        // Keep blocks still open at the end are collapsed to one level and ended before the
        // summary prints.
        if (keepDepth_ > 0) { keepDepth_ = 1; endKeep(); }
        if (p.summary) printBand(*p.summary);
        finishPage(true);
    }
    if (!clippedLabels_.empty()) {
        std::string list;
        for (size_t i = 0; i < clippedLabels_.size(); ++i) list += (i ? ", " : "") + clippedLabels_[i];
        warn("text wider than its box is cut at the box edge: " + list);
    }
    // Only pages added by this run are counted and stamped; pages already in `out_` keep their
    // totals.
    const int total = static_cast<int>(out_.size() - runStart_);
    for (size_t i = runStart_; i < out_.size(); ++i) out_[i].totalPages = total;
}

}  // namespace report
