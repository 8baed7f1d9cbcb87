#include "platform/web/controls/controls.h"

#include "platform/numbers/decimal.h"
#include "platform/text/utf8.h"

#include "platform/web/pages/page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace web {

namespace {
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }

bool validAttrName(const std::string& n) {
    if (n.empty()) return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    // event handler attributes would run script: not through this door
    return !(n.size() > 2 && (n[0] == 'o' || n[0] == 'O') && (n[1] == 'n' || n[1] == 'N'));
}
}  // namespace

std::string fieldErrorMarkup(const std::string& controlName, const std::string& error) {
    if (error.empty()) return {};
    return "<span class=\"web-field-error\" role=\"alert\" data-error-for=\"" + escapeAttr(controlName) + "\">" +
           escapeHtml(error) + "</span>";
}

// ---- Label ----
Label::Label(Container* parent, std::string name, std::string text)
    : Control(parent, std::move(name)), text_(std::move(text)) {}

void Label::setText(std::string text) {
    text_ = std::move(text);
    raw_ = false;
}

void Label::setHtml(Html html) {
    html_ = std::move(html);
    raw_ = true;
}

Html Label::renderControl() {
    const std::string body = raw_ ? html_.str() : textToHtml(text_);
    if (!for_.empty()) return raw("<label" + attrs("label") + " for=\"" + escapeAttr(for_) + "\">" + body + "</label>");
    return raw("<span" + attrs("label") + ">" + body + "</span>");
}

// ---- NumberInput ----
namespace {

// Plain digits with "." as the decimal point and an optional sign, blanks around.
std::optional<double> plainNumber(const std::string& text) {
    const auto b = text.find_first_not_of(' ');
    const auto e = text.find_last_not_of(' ');
    if (b == std::string::npos) return std::nullopt;
    const std::string_view s(text.data() + b, e - b + 1);
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    std::size_t digits = 0, points = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] >= '0' && s[k] <= '9') ++digits;
        else if (s[k] == '.') ++points;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double v = 0;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The decimals of a plain number as typed, zeros at the end not counted ("2.50" has 1).
int decimalsOf(const std::string& text) {
    const auto point = text.find('.');
    if (point == std::string::npos) return 0;
    const auto last = text.find_last_of("123456789");
    return last == std::string::npos || last < point ? 0 : static_cast<int>(last - point);
}

// The significant digits of a plain number as typed: zeros in front and zeros at the end of
// the decimals do not count ("0.0500" has 1, "120" has 3).
int significantDigitsOf(const std::string& text) {
    const auto first = text.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    auto last = text.find_last_of("0123456789");
    if (text.find('.') != std::string::npos) last = text.find_last_of("123456789");
    int n = 0;
    for (auto i = first; i <= last; ++i) n += text[i] >= '0' && text[i] <= '9';
    return n;
}

std::string boundText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

}  // namespace

std::optional<double> NumberInput::parse(const std::string& text) { return plainNumber(text); }

std::string NumberInput::check(const std::string& text) const {
    if (text.find_first_not_of(' ') == std::string::npos) return {};
    std::optional<double> low = min, high = max;
    std::string takes;
    if (decimals) {
        const int d = std::clamp(*decimals, 0, numbers::kExactDigits);
        const double top = numbers::largestExact(d);
        if (!high || *high > top) high = top;
        if (!low || *low < -top) low = -top;
        takes = d == 0 ? " without decimals" : d == 1 ? " with at most 1 decimal" : " with at most " + std::to_string(d) + " decimals";
    } else if (digits) {
        takes = " with at most " + std::to_string(*digits) + " digits";
    }
    std::string range;
    if (low && high) range = " from " + boundText(*low) + " to " + boundText(*high);
    else if (low) range = " of " + boundText(*low) + " or more";
    else if (high) range = " of " + boundText(*high) + " or less";
    const auto v = plainNumber(text);
    // Text that is no plain number ("abc", "1e9", "1,5") is told how a number is written here.
    if (!v) return "Enter a number" + range + takes + ", written out like 1234.50.";
    if ((low && *v < *low) || (high && *v > *high) || (decimals && decimalsOf(text) > *decimals) ||
        (!decimals && digits && significantDigitsOf(text) > *digits))
        return "Enter a number" + range + takes + ".";
    return {};
}

// ---- Edit ----
Edit::Edit(Container* parent, std::string name, std::string text)
    : Control(parent, std::move(name)), text_(std::move(text)) {}

void Edit::setAttribute(const std::string& name, std::string value) {
    if (!validAttrName(name)) throw std::invalid_argument("attribute name not allowed: " + name);
    attributes_[name] = std::move(value);
}

std::string Edit::eventNames() const {
    std::string ev;
    if (change_) ev += " change";
    if (exit_) ev += " exit";
    if (enter_) ev += " enter";
    if (focus_) ev += " focus";
    return ev.empty() ? ev : ev.substr(1);
}

std::string Edit::eventAttrs() const {
    const std::string ev = eventNames();
    return ev.empty() ? "" : " data-ev=" + q(ev);
}

std::string Edit::extraAttrs() const {
    std::string s;
    for (const auto& [k, v] : attributes_)
        if (k != "type") s += " " + k + "=" + q(v);
    if (maxLength_ > 0) s += " maxlength=\"" + std::to_string(maxLength_) + "\"";
    if (readOnly_) s += " readonly";
    return s + disabledAttr();
}

Html Edit::renderControl() {
    bool pw = kind_ == Kind::Password;
    // A password is never written back into the page.
    std::string value = pw ? std::string() : shownText();
    // A type the page set (email, range, ...) stands instead of text.
    auto type = attributes_.find("type");
    const std::string kind = pw ? "password" : type != attributes_.end() ? type->second : "text";
    return raw("<input type=" + q(kind) + attrs("edit") + " data-v=" + q(name()) + " value=" + q(value) +
               extraAttrs() + eventAttrs() + (pw ? " autocomplete=\"current-password\"" : "") + ">" +
               fieldErrorMarkup(name(), shownError()));
}

void Edit::setNumberInput(NumberInput n) {
    number_ = n;
    // A number input of the browser drops text it cannot read: the edit stays a text input, so
    // that what was typed reaches the server and is refused there. (A range keeps its slider.)
    if (auto t = attributes_.find("type"); t != attributes_.end() && t->second == "number") attributes_.erase(t);
    if (!attributes_.count("type")) attributes_["inputmode"] = "decimal";
    // Leaving the edit sends what it holds, so a refusal shows beside it then, not at the next
    // button only.
    if (!exit_) exit_ = [] {};
}

std::string Edit::checkInput(const std::string& value) const { return number_ ? number_->check(value) : std::string(); }

// Both draw the edit again after the event: its reason appears or goes.
void Edit::refuse(const std::string& typed, std::string reason) {
    refusal_ = Refusal{typed, std::move(reason)};
    refresh();
    refusalChanged();
}

void Edit::clearRefusal() {
    if (!refusal_) return;
    refusal_.reset();
    refresh();
    refusalChanged();
}

void Edit::readValue(const std::string& value) {
    // The limit counts characters, as the browser's maxlength does; a cut never splits one.
    std::string v = maxLength_ > 0 ? text::utf8::left(value, static_cast<std::size_t>(maxLength_)) : value;
    if (refusal_ && v == refusal_->typed) return;  // the same refused text again
    // Only what was typed is checked: the value the edit shows, sent back untouched, stands as it
    // is (a total the server worked out may have more decimals than a user may type).
    if (std::string reason = v == text() ? std::string() : checkInput(v); !reason.empty()) {
        refuse(v, std::move(reason));
        return;
    }
    const bool wasRefused = refusal_.has_value();
    refusal_.reset();
    if (v != text()) store(v);  // a bound edit's store may refuse the value in turn
    if (wasRefused && !refusal_) {
        refresh();
        refusalChanged();
    }
}

void Edit::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
    else if (event == "exit" && exit_) exit_();
    else if (event == "enter" && enter_) enter_();
    else if (event == "focus" && focus_) focus_();
}

std::string Edit::fingerprint() {
    blankText_ = true;
    std::string shape = render().str();
    blankText_ = false;
    return shape + '\x01' + (kind_ == Kind::Password ? std::string() : shownValue());
}

void Edit::emitChange(const std::string& before, const std::string& after, Actions& actions) {
    auto cut = before.rfind('\x01');
    auto cut2 = after.rfind('\x01');
    if (cut != std::string::npos && cut2 != std::string::npos && before.compare(0, cut, after, 0, cut2) == 0 &&
        !refreshRequested()) {
        actions.add({{"op", "value"}, {"id", name()}, {"value", after.substr(cut2 + 1)}});
        return;
    }
    Control::emitChange(before, after, actions);
}

// The browser drops one line break right after the opening tag: one is written there, so a text
// that starts with a break keeps it.
Html Memo::renderControl() {
    return raw("<textarea" + attrs("memo") + " data-v=" + q(name()) + " rows=\"" + std::to_string(rows_) + "\"" +
               extraAttrs() + eventAttrs() + ">\n" + escapeHtml(shownText()) + "</textarea>" +
               fieldErrorMarkup(name(), shownError()));
}

void Memo::readValue(const std::string& value) {
    if (lineBreak_.empty()) return Edit::readValue(value);
    std::string v;
    v.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            v += lineBreak_;
        } else {
            v += value[i];
        }
    }
    Edit::readValue(v);
}

// ---- CheckBox ----
CheckBox::CheckBox(Container* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), caption_(std::move(caption)) {}

Html CheckBox::renderControl() {
    return raw("<label" + attrs("check") + "><input type=\"checkbox\" data-v=" + q(name()) +
               (checked() ? " checked" : "") + disabledAttr() + (change_ ? " data-ev=\"change\"" : "") + "> " +
               escapeHtml(caption_) + "</label>");
}

void CheckBox::readValue(const std::string& value) {
    bool c = value == "1" || value == "true" || value == "on";
    if (c != checked()) store(c);
}

void CheckBox::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
}

// ---- RadioButton ----
RadioButton::RadioButton(Container* parent, std::string name, std::string caption, std::string group)
    : CheckBox(parent, std::move(name), std::move(caption)), group_(std::move(group)) {}

void RadioButton::setChecked(bool c) {
    if (c)
        for (Control* sibling : parent().children())
            if (auto* other = dynamic_cast<RadioButton*>(sibling); other && other != this && other->group_ == group_)
                other->CheckBox::setChecked(false);
    CheckBox::setChecked(c);
}

Html RadioButton::renderControl() {
    return raw("<label" + attrs("radio") + "><input type=\"radio\" name=" + q(group_) +
               " data-v=" + q(name()) + (checked() ? " checked" : "") + disabledAttr() +
               (hasChangeHandler() ? " data-ev=\"change\"" : "") + "> " + escapeHtml(caption()) + "</label>");
}

// ---- Button ----
Button::Button(Container* parent, std::string name, std::string caption, Handler onClick, Mode mode)
    : Control(parent, std::move(name)), caption_(std::move(caption)), click_(std::move(onClick)), mode_(mode) {}

Html Button::renderControl() {
    std::string s = "<button type=\"button\"" + attrs("button") + " data-ev=\"click\"";
    if (mode_ == Mode::Submit) s += " data-submit=\"1\"";
    if (lock_) s += " data-lock=" + q(lock_->name());
    if (!confirm_.empty()) s += " data-confirm=" + q(confirm_);
    s += disabledAttr() + ">" + escapeHtml(caption_) + "</button>";
    return raw(s);
}

void Button::handleEvent(const std::string& event, const std::string&) {
    if (event == "click" && click_) click_();
}

// ---- Image ----
Image::Image(Container* parent, std::string name, std::string url)
    : Control(parent, std::move(name)), url_(std::move(url)) {}

Html Image::renderControl() {
    return raw("<img" + attrs("image") + " src=" + q(url_) + " alt=" + q(alt_) + ">");
}

// ---- HtmlList ----
Html HtmlList::renderControl() {
    std::string tag = ordered_ ? "ol" : "ul";
    std::string s = "<" + tag + attrs("list") + ">";
    for (const auto& item : items_) s += "<li>" + escapeHtml(item) + "</li>";
    return raw(s + "</" + tag + ">");
}

// ---- LockIndicator ----
LockIndicator::LockIndicator(Container* parent, std::string name, std::string message)
    : Control(parent, std::move(name)), message_(std::move(message)) {}

Html LockIndicator::renderControl() {
    return raw("<div" + attrs("lock", "web-lock") + "><div class=\"web-lock-box\">" + escapeHtml(message_) +
               "</div></div>");
}

// ---- Timer ----
Timer::Timer(Container* parent, std::string name, int intervalMs, Handler onTimer, bool enabled)
    : Control(parent, std::move(name)), interval_(intervalMs), timer_(std::move(onTimer)), running_(enabled) {}

Html Timer::renderControl() {
    return raw("<span" + attrs("timer") + " data-interval=\"" + std::to_string(interval_) + "\" data-running=\"" +
               (running_ ? "1" : "0") + "\" hidden></span>");
}

void Timer::handleEvent(const std::string& event, const std::string&) {
    if (event == "timer" && running_ && timer_) timer_();
}

}  // namespace web
