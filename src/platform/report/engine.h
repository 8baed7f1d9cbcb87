#pragma once
// The page engine: walks a layout's bands over the bound data sets and places the
// evaluated objects on prepared pages.

#include "platform/report/expression.h"
#include "platform/report/layout.h"
#include "platform/report/prepared.h"
#include "platform/report/report.h"
#include "platform/report/text_engine.h"

#include <map>
#include <set>

namespace report {

class Engine : public Scope {
public:
    Engine(Report& report, std::vector<PreparedPage>& out);
    void run();

    Value field(const std::string& dataSet, const std::string& field) override;
    bool name(const std::string& name, Value& out) override;
    bool call(const std::string& upperName, const std::vector<Value>& args, Value& out) override;
    const FormatSettings& settings() const override { return report_.settings_; }

private:
    struct Instance {
        const Band* band = nullptr;
        double height = 0;
        std::vector<PlacedItem> items;   // y from the band's top, x from the left margin
        int reprint = 0;                 // held back: 1 starts repeating `band` on new pages, -1 ends it
    };
    using Snapshot = std::map<std::pair<std::string, std::string>, Value>;

    Report& report_;
    std::vector<PreparedPage>& out_;
    TextEngine text_;
    const PageLayout* page_ = nullptr;
    size_t runStart_ = 0;
    int pageNo_ = 0;
    double y_ = 0, freshY_ = 0, limit_ = 0;
    long line_ = 0;
    int keepDepth_ = 0;
    bool titleDone_ = false;
    size_t firstPageIndex_ = 0;
    std::vector<Instance> keepBuffer_;
    std::vector<Instance> reprint_;                  // headings repeated on new pages, as they printed
    std::map<const Band*, Instance> headings_;       // the last print of each such heading
    const Snapshot* snapshot_ = nullptr;
    std::map<std::string, std::pair<std::string, std::shared_ptr<Node>>> variableNodes_;   // text, parsed
    std::set<std::string> evaluating_;
    std::map<const Element*, std::vector<TextPart>> richParts_;
    std::set<std::string> warned_;
    std::vector<std::string> clippedLabels_;    // labels cut at their box edge, named once
    void noteClippedLabel(const Element& e, const PlacedItem& it);
    std::map<const Element*, std::string> lastText_;
    std::map<std::string, std::string> pictureFiles_;   // a picture's name as given, and the file found
    // Rows of a data band with several columns: the band, the next column, the row's top and height.
    const Band* columnBand_ = nullptr;
    int column_ = 0;
    size_t columnPage_ = 0;
    double columnTop_ = 0, columnRowHeight_ = 0, lastTop_ = 0;
    // Page columns and subreports.
    size_t pageColumn_ = 0;
    double columnsTop_ = 0;      // where the columns of the current page start
    double subX_ = 0;            // left of the subreport being printed
    std::vector<const PageLayout*> subPages_;   // subreport pages being printed, outermost first
    Value memoValue_;           // the first value of the memo last evaluated ("Value" in highlights)
    bool inHighlight_ = false;
    // A footer built only to measure it, with the values at the page's start, leaves no trace its
    // print at the page's end would then miss or contradict: repeated values, totals, cut labels,
    // warnings about its values (a data set not yet open), pictures, a chart's walk over its rows.
    bool measuring_ = false;

    void warn(const std::string& message) override;
    // Counts what the print holds; beyond the report's limits the print ends (report::Error).
    void charge(size_t objects, size_t bytes);
    DataSet* findDataSet(const std::string& name);
    Value eval(const Node& n, const std::string& where);
    std::string evalParts(const Element& e, const std::vector<TextPart>& parts, bool& hasTotalPages);
    std::string formatValue(const Element& e, const Value& v);
    bool isVisible(const Element& e);

    void startPage();
    void finishPage(bool last);
    void newPage();
    void nextColumn();
    double bandX(const Band* b) const;
    void printSubreports(const Band& b);
    Instance build(const Band& b);
    Instance buildWithChildren(const Band& b);   // a band of the page with its child bands below it
    double footerRoom(const Band* b);            // the room kept for it at the foot of each page
    void printBand(const Band& b);
    void place(Instance inst);
    void placeBand(Instance inst);       // in columns where the band has several, else as place()
    void placeInColumns(Instance inst);
    std::string pictureFile(const Element& e, const std::string& name);
    Instance split(Instance& inst, double room);
    void put(const Instance& inst, double y);
    void beginKeep();
    void endKeep();
    void markReprint(const Band& b, bool on);
    void applyReprint(Instance mark);
    void printData(const Band& d);
    bool hasDetailRows(const Band& d);
    void accumulate(const Band& d);
    void resetAggregates(const Band& b);
    void fillChart(PlacedItem& item, const Element& e);
};

}  // namespace report
