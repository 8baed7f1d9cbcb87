#pragma once
// The report object: load a layout, set its variables, bind its data sets, register
// functions, prepare its pages and export them to PDF.
//
//   report::Report r;
//   r.loadFromFile(folder / "calllist.fr3");           // keeps the layout until the next load
//   r.setVariable("_CoName", "'Acme'");                // an expression text, evaluated when printed
//   auto tasks = r.bindDataSet("repTasks", tasksDataSet);   // unbound when `tasks` goes
//   if (r.prepare()) r.exportToPdf(cache / "calllist.pdf", {"Author", "Subject"});

#include "platform/report/dataset.h"
#include "platform/report/error.h"
#include "platform/report/value.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct Layout;
struct PreparedPage;
class Report;

struct PdfOptions {
    std::string author;
    std::string subject;
    std::string title;
    std::string creator;
};

// Answers the functions registered with registerFunction: the upper-cased name and the
// argument values, first argument first. A report::Error it throws prints nothing where the
// call stands (a warning); any other exception stops prepare() and reaches its caller.
using FunctionHandler = std::function<Value(const std::string& upperName, const std::vector<Value>& args)>;
// Turns rich text (RTF) into plain text for rich-text objects (default: the text layer's reader).
using RtfToText = std::function<std::string(std::string_view rtf)>;

// What one print may hold at most: the pages of the report (those prepared before included),
// the bands built and objects placed, and the memory of the prepared pages and of the pictures
// the export decodes. Beyond any of them prepare() (or, for the pictures, exportToPdf()) throws
// report::LimitError ("The report is larger than 10000 pages") and keeps none of its pages. A
// layout comes from a user's report folder: no layout may take the server down. The memory bounds
// a real report first: 256 MB hold 9,710 pages of the order regularity report
// (bench/report/page_cap_bench), 4,000,000 objects 17,000; the pages and objects bound layouts
// whose pages cost little memory.
struct Limits {
    int maxPages = 10000;
    size_t maxObjects = 4000000;
    size_t maxMegabytes = 256;
};

struct FunctionInfo {
    std::string name, declaration, category, description;
};

// Keeps a data set bound to a report while it lives; unbinds it when it goes.
class [[nodiscard]] DataSetBinding {
public:
    DataSetBinding() = default;
    DataSetBinding(DataSetBinding&& o) noexcept : report_(o.report_), name_(std::move(o.name_)) { o.report_ = nullptr; }
    DataSetBinding& operator=(DataSetBinding&& o) noexcept;
    DataSetBinding(const DataSetBinding&) = delete;
    DataSetBinding& operator=(const DataSetBinding&) = delete;
    ~DataSetBinding();

private:
    friend class Report;
    DataSetBinding(Report* r, std::string name) : report_(r), name_(std::move(name)) {}
    Report* report_ = nullptr;
    std::string name_;
};

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Reads the layout; its variables replace the report's. On failure throws report::Error
    // and keeps the layout loaded before.
    void loadFromFile(const std::filesystem::path& file);
    void loadFromString(std::string_view xml, const std::string& name = "layout");
    bool hasLayout() const;
    // Forgets the layout, its variables and the prepared pages (data sets and functions stay).
    void clear();
    void clearPreparedPages();

    // Prints the loaded layout into pages; with clearPrepared false the pages follow those
    // prepared before. False when no layout is loaded or nothing could be printed.
    bool prepare(bool clearPrepared = true);
    int preparedPageCount() const;
    // Writes the prepared pages as a PDF file; throws report::Error when it cannot. What cannot be
    // drawn (a picture too large to decode) is added to warnings(). Pictures are decoded at the
    // size they print and count against the memory limit with the prepared pages: where those of
    // one page need more than is left, it throws report::LimitError.
    void exportToPdf(const std::filesystem::path& file, const PdfOptions& options = {});
    // The most memory the decoded pictures of the last export held at once.
    size_t exportPictureBytes() const { return pictureBytes_; }

    // Variables hold expression texts (text values in single quotes); names compare without
    // regard to case.
    void setVariable(std::string_view name, std::string expressionText);
    bool hasVariable(std::string_view name) const;
    std::string variableText(std::string_view name) const;

    // Data sets under the names the layout uses (compared without regard to case). The report
    // does not own them: each stays bound while its binding lives.
    DataSetBinding bindDataSet(std::string_view name, DataSet& dataSet);
    void unbindDataSet(std::string_view name);

    void registerFunction(std::string name, std::string declaration, std::string category, std::string description);
    const std::vector<FunctionInfo>& functions() const { return functions_; }
    void setFunctionHandler(FunctionHandler handler) { handler_ = std::move(handler); }
    void setRtfToText(RtfToText converter) { rtfToText_ = std::move(converter); }

    // The folders picture files may be read from (say the company's pictures and the report
    // folder). A relative file name is looked for in each in turn; a file anywhere else, or one
    // that is no regular file or larger than 32 MB, is not read (a warning). None by default.
    void setPictureFolders(std::vector<std::filesystem::path> folders) { pictureFolders_ = std::move(folders); }
    const std::vector<std::filesystem::path>& pictureFolders() const { return pictureFolders_; }

    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    FormatSettings& formatSettings() { return settings_; }
    // What the last load, the last prepare and the export after it skipped or could not evaluate,
    // and what of the layout is not printed: each unsupported object type or attribute once (also
    // logged).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    friend class Engine;
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::shared_ptr<Layout> layout_;
    std::map<std::string, std::string, CaseLess> variables_;
    std::map<std::string, DataSet*, CaseLess> dataSets_;
    std::vector<FunctionInfo> functions_;
    FunctionHandler handler_;
    RtfToText rtfToText_;
    std::vector<std::filesystem::path> pictureFolders_;
    FormatSettings settings_;
    std::vector<PreparedPage> pages_;
    Limits limits_;
    size_t preparedObjects_ = 0, preparedBytes_ = 0;   // of the pages in pages_
    size_t pictureBytes_ = 0;                          // of the last export
    std::vector<std::string> warnings_;
    size_t loadWarnings_ = 0;     // those of the load; the rest are of the last prepare

    void adopt(std::unique_ptr<Layout> layout);
    void warn(const std::string& message);
};

}  // namespace report
