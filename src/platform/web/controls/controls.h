#pragma once
// The everyday controls: label, edit, memo, check box, button, image, HTML list.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/controls/control.h"

namespace web {

using Handler = std::function<void()>;

// The error of an input, placed right after it (empty without an error).
std::string fieldErrorMarkup(const std::string& controlName, const std::string& error);

// Shows text (escaped; CR LF as line breaks) or, when asked, markup the code built.
class Label : public Control {
public:
    Label(Container* parent, std::string name, std::string text = {});
    void setText(std::string text);
    void setHtml(Html html);
    // Drawn as the <label> of that control (its accessible name; a click focuses it).
    void setFor(const Control& control) { for_ = control.name(); }
    const std::string& text() const { return text_; }
    Html renderControl() override;

private:
    std::string text_;
    Html html_;
    bool raw_ = false;
    std::string for_;
};

// What a number input takes: plain digits with "." as the decimal point and an optional sign
// (a blank clears the value; no exponent, no thousands separator), within the bounds given. With `decimals` it is an amount for a
// DOUBLE PRECISION column: at most that many decimals (zeros at the end do not count), and no more
// digits before the point than the column keeps exactly beside them (numbers::kExactDigits in
// all), so that what is stored is what was typed: 9999999999999.99 at most for 2 decimals.
// With `digits` (and no `decimals`) it takes any decimals but at most that many significant
// digits in all: numbers::kExactDigits keeps what a DOUBLE PRECISION column stores as typed.
struct NumberInput {
    std::optional<double> min, max;
    std::optional<int> decimals;
    std::optional<int> digits;
    // The error text for `text`, empty when the input takes it.
    std::string check(const std::string& text) const;
    // The number a text is in the way every number input reads it (plain digits, "." as the
    // point, an optional sign, blanks around; no exponent), or none.
    static std::optional<double> parse(const std::string& text);
};

// One line of text input. Events: change, exit (focus leaves), enter (Enter key), focus (the
// input gets the focus); each async.
//
// Input the edit cannot take (a number input's text that is no number in its bounds, a date
// picker's text that is no date, a value the bound field refuses) is refused: the edit keeps
// showing what was typed with the reason beside it, takes nothing, and the page goes on working.
// The refusal ends when the user types a value the edit takes or the program sets the text.
class Edit : public Control {
public:
    enum class Kind { Text, Password };
    Edit(Container* parent, std::string name, std::string text = {});

    virtual std::string text() const { return text_; }
    virtual void setText(std::string text) {
        clearRefusal();
        text_ = std::move(text);
    }
    void setMaxLength(int n) { maxLength_ = n; }
    void setKind(Kind k) { kind_ = k; }
    void setReadOnly(bool r) { readOnly_ = r; }
    bool readOnly() const { return readOnly_; }
    void setPlaceholder(std::string p) { attributes_["placeholder"] = std::move(p); }
    // A message about the input, shown right after the edit until it is set empty again.
    void setError(std::string error) { error_ = std::move(error); }
    const std::string& error() const { return error_; }
    // Takes numbers only (see NumberInput); the browser shows a decimal keyboard. Leaving the
    // edit raises its exit event (a handler given by onExit, else none), so that input it refuses
    // is answered with the reason as soon as the user leaves it.
    void setNumberInput(NumberInput n);
    // True while the edit shows input it refused.
    bool inputRefused() const { return refusal_.has_value(); }
    // The message shown beside the edit: the refusal's reason, else the error set.
    const std::string& shownError() const { return refusal_ ? refusal_->error : error_; }
    // The text the edit shows: what the user typed while it is refused, else text().
    std::string shownValue() const { return refusal_ ? refusal_->typed : text(); }
    // Extra HTML attributes, written escaped (names limited to letters, digits, '-' and '_').
    void setAttribute(const std::string& name, std::string value);

    void onChange(Handler h) { change_ = std::move(h); }
    void onExit(Handler h) { exit_ = std::move(h); }
    void onEnter(Handler h) { enter_ = std::move(h); }
    // The Enter key presses this button (as a click would) instead of raising an event.
    void setEnterButton(const Control& button) { setAttribute("data-enter-click", button.name()); }
    void onFocus(Handler h) { focus_ = std::move(h); }

    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    bool acceptsInput() const override { return Control::acceptsInput() && !readOnly_; }
    void handleEvent(const std::string& event, const std::string& arg) override;
    // A change of the text alone is sent as a value (the element and its focus stay).
    std::string fingerprint() override;
    void emitChange(const std::string& before, const std::string& after, Actions& actions) override;

protected:
    virtual void store(const std::string& value) { text_ = value; }
    // Why `value` cannot be taken; empty when it can (by default the number input's rule).
    virtual std::string checkInput(const std::string& value) const;
    // Keeps `typed` on show with `reason` beside it; nothing is taken.
    void refuse(const std::string& typed, std::string reason);
    void clearRefusal();
    // Called when a refusal begins or ends (bound edits tell their field source).
    virtual void refusalChanged() {}
    // The text as the markup shows it (blank while the fingerprint takes the markup's shape): what
    // the user typed while it is refused.
    std::string shownText() const { return blankText_ ? std::string() : shownValue(); }
    std::string eventAttrs() const;
    // The names of the events the edit raises ("change exit ..."), empty for none.
    std::string eventNames() const;
    std::string extraAttrs() const;

private:
    std::string text_;
    int maxLength_ = 0;
    Kind kind_ = Kind::Text;
    bool readOnly_ = false;
    std::map<std::string, std::string> attributes_;
    std::string error_;
    struct Refusal {
        std::string typed, error;
    };
    std::optional<Refusal> refusal_;
    std::optional<NumberInput> number_;
    Handler change_, exit_, enter_, focus_;
    bool blankText_ = false;
};

class Memo : public Edit {
public:
    Memo(Container* parent, std::string name, std::string text = {}) : Edit(parent, std::move(name), std::move(text)) {}
    void setRows(int rows) { rows_ = rows; }
    // The line break the memo's text keeps (for instance a lone "\r"): the browser's breaks
    // (CR LF, LF or CR) are turned into it before the value is compared and stored. Empty (the
    // default): the browser's text as it comes.
    void setLineBreak(std::string lineBreak) { lineBreak_ = std::move(lineBreak); }
    Html renderControl() override;
    void readValue(const std::string& value) override;

private:
    int rows_ = 4;
    std::string lineBreak_;
};

class CheckBox : public Control {
public:
    CheckBox(Container* parent, std::string name, std::string caption = {});
    virtual bool checked() const { return checked_; }
    virtual void setChecked(bool c) { checked_ = c; }
    void setCaption(std::string c) { caption_ = std::move(c); }
    const std::string& caption() const { return caption_; }
    void onChange(Handler h) { change_ = std::move(h); }

    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

protected:
    virtual void store(bool c) { checked_ = c; }
    bool hasChangeHandler() const { return change_ != nullptr; }

private:
    bool checked_ = false;
    std::string caption_;
    Handler change_;
};

// One of a group of radio buttons: the buttons of one group under the same parent are checked
// one at a time (checking one unchecks the others). onChange runs for the button the user checked.
class RadioButton : public CheckBox {
public:
    RadioButton(Container* parent, std::string name, std::string caption, std::string group);
    void setChecked(bool c) override;
    Html renderControl() override;

private:
    std::string group_;
};

class LockIndicator;

// A button whose click submits the page (Submit) or raises an asynchronous event (Async).
class Button : public Control {
public:
    enum class Mode { Submit, Async };
    Button(Container* parent, std::string name, std::string caption, Handler onClick = {}, Mode mode = Mode::Submit);
    void setCaption(std::string c) { caption_ = std::move(c); }
    const std::string& caption() const { return caption_; }
    void onClick(Handler h) { click_ = std::move(h); }
    void setMode(Mode m) { mode_ = m; }
    // Shows this lock indicator while the click's request runs.
    void setLockIndicator(LockIndicator* lock) { lock_ = lock; }
    // Asks the browser to confirm before the click is sent.
    void setConfirm(std::string question) { confirm_ = std::move(question); }

    Html renderControl() override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    std::string caption_;
    Handler click_;
    Mode mode_;
    LockIndicator* lock_ = nullptr;
    std::string confirm_;
};

class Image : public Control {
public:
    Image(Container* parent, std::string name, std::string url = {});
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& url() const { return url_; }
    void setAlt(std::string alt) { alt_ = std::move(alt); }
    Html renderControl() override;

private:
    std::string url_, alt_;
};

// A plain list of texts (<ul>), each escaped.
class HtmlList : public Control {
public:
    HtmlList(Container* parent, std::string name) : Control(parent, std::move(name)) {}
    void setItems(std::vector<std::string> items) { items_ = std::move(items); }
    void add(std::string item) { items_.push_back(std::move(item)); }
    void clear() { items_.clear(); }
    const std::vector<std::string>& items() const { return items_; }
    void setOrdered(bool o) { ordered_ = o; }
    Html renderControl() override;

private:
    std::vector<std::string> items_;
    bool ordered_ = false;
};

// Overlay with a message shown while an event of a control that names it runs.
class LockIndicator : public Control {
public:
    LockIndicator(Container* parent, std::string name, std::string message = "Please wait...");
    void setMessage(std::string m) { message_ = std::move(m); }
    Html renderControl() override;

private:
    std::string message_;
};

// A timer in the browser that raises an asynchronous event every interval while enabled.
class Timer : public Control {
public:
    Timer(Container* parent, std::string name, int intervalMs, Handler onTimer = {}, bool enabled = false);
    void start() { running_ = true; }
    void stop() { running_ = false; }
    bool running() const { return running_; }
    void setInterval(int ms) { interval_ = ms; }
    void onTimer(Handler h) { timer_ = std::move(h); }
    Html renderControl() override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    int interval_;
    Handler timer_;
    bool running_;
};

}  // namespace web
