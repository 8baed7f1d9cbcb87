#include "platform/report/report.h"

#include "platform/report/engine.h"
#include "platform/report/layout.h"
#include "platform/report/pdf_writer.h"
#include "platform/report/prepared.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <strings.h>

namespace report {

bool Report::CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

DataSetBinding& DataSetBinding::operator=(DataSetBinding&& o) noexcept {
    if (this != &o) {
        if (report_) report_->unbindDataSet(name_);
        report_ = o.report_;
        name_ = std::move(o.name_);
        o.report_ = nullptr;
    }
    return *this;
}

DataSetBinding::~DataSetBinding() {
    if (report_) report_->unbindDataSet(name_);
}

Report::Report() = default;
Report::~Report() = default;

void Report::warn(const std::string& message) {
    warnings_.push_back(message);
    Poco::Logger::get("report").warning(message);
}

void Report::adopt(std::unique_ptr<Layout> layout) {
    warnings_.clear();
    layout_ = std::move(layout);
    variables_.clear();
    for (const auto& [name, value] : layout_->variables) variables_[name] = value;
    for (const auto& w : layout_->warnings) warn(layout_->fileName + ": " + w);
    loadWarnings_ = warnings_.size();
}

void Report::loadFromFile(const std::filesystem::path& file) { adopt(loadLayout(file)); }

void Report::loadFromString(std::string_view xml, const std::string& name) { adopt(parseLayout(xml, name)); }

bool Report::hasLayout() const { return layout_ != nullptr; }

void Report::clear() {
    layout_.reset();
    variables_.clear();
    clearPreparedPages();
    warnings_.clear();
    loadWarnings_ = 0;
}

void Report::clearPreparedPages() {
    pages_.clear();
    preparedObjects_ = preparedBytes_ = 0;
}

bool Report::prepare(bool clearPrepared) {
    if (clearPrepared) clearPreparedPages();
    if (!layout_) return false;
    warnings_.resize(loadWarnings_);
    const size_t before = pages_.size();
    const size_t objects = preparedObjects_, bytes = preparedBytes_;
    try {
        Engine engine(*this, pages_);
        engine.run();
    } catch (...) {
        pages_.resize(before);   // no half-prepared pages stay behind
        preparedObjects_ = objects;
        preparedBytes_ = bytes;
        throw;
    }
    return pages_.size() > before;
}

int Report::preparedPageCount() const { return static_cast<int>(pages_.size()); }

void Report::exportToPdf(const std::filesystem::path& file, const PdfOptions& options) {
    // What only drawing finds (a picture too large to decode) joins the print's warnings, once.
    // Its decoded pictures share the print's memory cap with the prepared pages.
    PictureMemory pictures;
    const size_t cap = limits_.maxMegabytes * (size_t{1} << 20);
    pictures.limit = cap > preparedBytes_ ? cap - preparedBytes_ : 0;
    pictures.tooLarge = "The report is larger than " + std::to_string(limits_.maxMegabytes) + " MB";
    pictureBytes_ = 0;
    try {
        writePdf(pages_, file, options, [this](const std::string& w) {
            if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warn(w);
        }, pictures);
    } catch (...) {
        pictureBytes_ = pictures.peak;
        throw;
    }
    pictureBytes_ = pictures.peak;
}

void Report::setVariable(std::string_view name, std::string expressionText) {
    variables_[std::string(name)] = std::move(expressionText);
}

bool Report::hasVariable(std::string_view name) const { return variables_.count(std::string(name)) > 0; }

std::string Report::variableText(std::string_view name) const {
    auto it = variables_.find(std::string(name));
    return it == variables_.end() ? std::string() : it->second;
}

DataSetBinding Report::bindDataSet(std::string_view name, DataSet& dataSet) {
    dataSets_[std::string(name)] = &dataSet;
    return DataSetBinding(this, std::string(name));
}

void Report::unbindDataSet(std::string_view name) { dataSets_.erase(std::string(name)); }

void Report::registerFunction(std::string name, std::string declaration, std::string category, std::string description) {
    functions_.push_back(FunctionInfo{std::move(name), std::move(declaration), std::move(category), std::move(description)});
}

}  // namespace report
