#include "platform/web/controls/number_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/web/markup/escape.h"
#include "platform/web/pages/page.h"

namespace web {

std::string SpinEdit::format(double v) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals_, 0, 10), v);
    return buf;
}

// A spin edit reads numbers as every number input does ("+5" is 5; "1e-320" is no number).
std::optional<double> SpinEdit::value() const { return NumberInput::parse(text()); }

void SpinEdit::setValue(double v) { setText(format(std::clamp(v, min_, max_))); }

std::string SpinEdit::checkInput(const std::string& value) const {
    if (value.find_first_not_of(' ') == std::string::npos) return {};
    // More decimals than the edit takes are refused, not cut: 12.7 is not 12.
    const int decimals = std::clamp(decimals_, 0, 10);
    if (NumberInput{.min = min_, .max = max_, .decimals = decimals}.check(value).empty()) return {};
    if (decimals == 0) return "Enter a whole number from " + format(min_) + " to " + format(max_) + ".";
    return "Enter a number from " + format(min_) + " to " + format(max_) + " with at most " + std::to_string(decimals) +
           (decimals == 1 ? " decimal." : " decimals.");
}

void SpinEdit::readValue(const std::string& value) {
    const auto v = NumberInput::parse(value);
    if (!v || !checkInput(value).empty()) {
        // An empty box clears the value; other text is refused (checkInput).
        Edit::readValue(value.find_first_not_of(' ') == std::string::npos ? std::string() : value);
        return;
    }
    const std::string kept = format(*v);
    Edit::readValue(kept);
    // The browser shows what was kept, not what was typed.
    if (kept != value) page().pendingActions().add({{"op", "value"}, {"id", name()}, {"value", kept}});
}

Html SpinEdit::renderControl() {
    // The edit's own markup with the number input's type and bounds.
    std::string html = Edit::renderControl().str();
    const std::string from = "<input type=\"text\"";
    if (html.rfind(from, 0) == 0) {
        char step[64];
        std::snprintf(step, sizeof step, "%g", decimals_ > 0 ? std::min(step_, std::pow(10.0, -decimals_)) : std::max(1.0, step_));
        html = "<input type=\"number\" min=\"" + format(min_) + "\" max=\"" + format(max_) + "\" step=\"" + step + "\"" +
               html.substr(from.size());
    }
    return raw(html);
}

void Slider::setValue(int v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

void Slider::setRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    setValue(value_);
}

void Slider::readValue(const std::string& value) {
    int v = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec == std::errc() && p == value.data() + value.size()) setValue(v);
}

void Slider::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
}

Html Slider::renderControl() {
    return raw("<input type=\"range\"" + attrs("slider") + " data-v=\"" + escapeAttr(name()) + "\" min=\"" +
               std::to_string(min_) + "\" max=\"" + std::to_string(max_) + "\" value=\"" + std::to_string(value_) +
               "\"" + disabledAttr() + (change_ ? " data-ev=\"change\"" : "") + ">");
}

}  // namespace web
