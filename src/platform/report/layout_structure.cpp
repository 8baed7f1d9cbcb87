#include "platform/report/layout_structure.h"

#include <algorithm>
#include <map>
#include <set>

namespace report {

namespace {

Band* ownerOf(Band* b) {
    while (b->parentOfChild) b = b->parentOfChild;
    if (b->level > 0) return b;
    return b->owner;
}

void bindAggregates(PageLayout& p, std::map<std::string, Band*>& byName, std::vector<std::string>& warnings) {
    auto warn = [&](const std::string& w) { warnings.push_back(w); };
    for (auto& bp : p.bands) {
        Band* b = bp.get();
        for (auto& e : b->elements) {
            auto visit = [&](Node& n) {
                if (n.kind != Node::Kind::Aggregate) return;
                Band* target = nullptr;
                if (!n.aggregate->bandName.empty()) {
                    auto it = byName.find(upper(n.aggregate->bandName));
                    if (it != byName.end() && it->second->level > 0) target = it->second;
                    else warn("aggregate over unknown data band \"" + n.aggregate->bandName + "\"");
                } else {
                    target = ownerOf(b);
                    if (!target && !p.masters.empty()) target = p.masters.front();
                }
                if (target) target->aggregates.push_back(&n);
                b->ownAggregates.push_back(&n);
            };
            for (auto& part : e.parts) if (part.expr) visitNodes(*part.expr, visit);
            if (e.visibleExpr) visitNodes(*e.visibleExpr, visit);
            if (e.valueExpr) visitNodes(*e.valueExpr, visit);
        }
    }
    // Footers show the last row of their group: note the fields they read.
    auto collect = [](Band* d, Band* f) {
        for (Band* x = f; x; x = x->child)
            for (auto& e : x->elements) {
                auto visit = [&](Node& n) {
                    if (n.kind == Node::Kind::Field) d->footerFields.emplace_back(n.name, n.field);
                };
                for (auto& part : e.parts) if (part.expr) visitNodes(*part.expr, visit);
                if (e.visibleExpr) visitNodes(*e.visibleExpr, visit);
                if (e.valueExpr) visitNodes(*e.valueExpr, visit);
            }
    };
    for (auto& bp : p.bands) {
        Band* d = bp.get();
        if (d->level == 0) continue;
        if (d->footer) collect(d, d->footer);
        for (Band* g : d->groupFooters) if (g) collect(d, g);
    }
}

}  // namespace

// Bands form their structure by position: headers above their data band, footers below.
void arrangeBands(PageLayout& p, std::vector<std::string>& warnings) {
    auto warn = [&](const std::string& w) { warnings.push_back(w); };
    std::vector<Band*> sorted;
    std::map<std::string, Band*> byName;
    for (auto& b : p.bands) {
        sorted.push_back(b.get());
        byName[upper(b->name)] = b.get();
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](Band* a, Band* b) { return a->top < b->top; });
    for (Band* b : sorted) {
        if (!b->childName.empty()) {
            auto it = byName.find(upper(b->childName));
            if (it != byName.end() && it->second != b && it->second->kind == BandKind::Child) {
                b->child = it->second;
                it->second->parentOfChild = b;
            } else if (it != byName.end() && it->second == b) {
                warn("band \"" + b->name + "\" names itself as its child band: a loop, not printed again");
            } else {
                warn("band \"" + b->name + "\": child band \"" + b->childName + "\" not found");
            }
        }
    }
    // Child bands naming each other in a ring would print for ever: the link closing it is cut.
    for (Band* b : sorted) {
        std::set<Band*> seen{b};
        for (Band* x = b; x->child; x = x->child) {
            if (seen.insert(x->child).second) continue;
            warn("band \"" + x->name + "\": child band \"" + x->child->name + "\" leads back to it, not printed again");
            if (x->child->parentOfChild == x) x->child->parentOfChild = nullptr;
            x->child = nullptr;
            break;
        }
    }
    std::vector<Band*> stack, pending;
    std::map<Band*, size_t> groupFootersSeen;
    for (Band* b : sorted) {
        switch (b->kind) {
            case BandKind::ReportTitle: p.title = b; break;
            case BandKind::ReportSummary: p.summary = b; break;
            case BandKind::PageHeader: p.pageHeader = b; break;
            case BandKind::PageFooter: p.pageFooter = b; break;
            case BandKind::Overlay: if (!p.overlay) p.overlay = b; break;
            case BandKind::ColumnHeader: p.columnHeader = b; break;
            case BandKind::ColumnFooter: p.columnFooter = b; break;
            case BandKind::Child: break;
            case BandKind::Header:
            case BandKind::GroupHeader: pending.push_back(b); break;
            case BandKind::MasterData:
            case BandKind::DetailData:
            case BandKind::SubdetailData: {
                b->level = b->kind == BandKind::MasterData ? 1 : b->kind == BandKind::DetailData ? 2 : 3;
                while (!stack.empty() && stack.back()->level >= b->level) stack.pop_back();
                if (b->level > 1 && stack.empty()) {
                    warn("band \"" + b->name + "\" has no master band above it: printed as a master");
                    b->level = 1;
                }
                for (Band* h : pending) {
                    h->owner = b;
                    if (h->kind == BandKind::Header) b->header = h;
                    else b->groupHeaders.push_back(h);
                }
                b->groupFooters.assign(b->groupHeaders.size(), nullptr);
                pending.clear();
                if (stack.empty()) p.masters.push_back(b);
                else stack.back()->details.push_back(b);
                stack.push_back(b);
                break;
            }
            case BandKind::Footer: {
                auto it = std::find_if(stack.rbegin(), stack.rend(), [](Band* d) { return !d->footer; });
                if (it == stack.rend()) { warn("footer \"" + b->name + "\" has no data band above it"); break; }
                (*it)->footer = b;
                b->owner = *it;
                stack.erase(it.base(), stack.end());   // bands below it are closed
                break;
            }
            case BandKind::GroupFooter: {
                auto it = std::find_if(stack.rbegin(), stack.rend(), [&](Band* d) {
                    return groupFootersSeen[d] < d->groupHeaders.size();
                });
                if (it == stack.rend()) { warn("group footer \"" + b->name + "\" has no group header above it"); break; }
                const size_t seen = groupFootersSeen[*it]++;
                (*it)->groupFooters[(*it)->groupHeaders.size() - 1 - seen] = b;
                b->owner = *it;
                stack.erase(it.base(), stack.end());
                break;
            }
        }
    }
    for (Band* h : pending) warn("band \"" + h->name + "\" has no data band below it");
    for (Band* b : sorted)
        if (b->columns > 1 && b->level == 0) warn("band \"" + b->name + "\": columns are printed by data bands only");
    bindAggregates(p, byName, warnings);
}

}  // namespace report
