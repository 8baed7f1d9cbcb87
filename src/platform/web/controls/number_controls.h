#pragma once
// Number input: a spin edit (an edit with up/down steps, bounds and decimals) and a slider.
// The spin edit's text is the number as typed; Bound<SpinEdit> (DBSpinEdit) binds it to a field.
#include <optional>
#include <string>

#include "platform/web/controls/controls.h"

namespace web {

class SpinEdit : public Edit {
public:
    // Leaving the edit sends what it holds, so input it refuses is answered as soon as the user
    // leaves it, as every number input does.
    SpinEdit(Container* parent, std::string name, double min = 0, double max = 100, int decimals = 0)
        : Edit(parent, std::move(name)), min_(min), max_(max), decimals_(decimals) {
        onExit([] {});
    }
    void setRange(double min, double max) {
        min_ = min;
        max_ = max;
    }
    void setDecimals(int decimals) { decimals_ = decimals; }
    void setIncrement(double step) { step_ = step; }
    // The number shown, or none when the text is not a number. A number from the browser within
    // the bounds and with at most the edit's decimals is kept formatted; a number outside them,
    // one with more decimals or other text is refused beside the edit (an empty box clears the
    // value).
    std::optional<double> value() const;
    void setValue(double v);

    Html renderControl() override;
    void readValue(const std::string& value) override;

protected:
    std::string checkInput(const std::string& value) const override;

private:
    std::string format(double v) const;
    double min_, max_, step_ = 1;
    int decimals_;
};

class Slider : public Control {
public:
    Slider(Container* parent, std::string name, int min = 0, int max = 100)
        : Control(parent, std::move(name)), min_(min), max_(max), value_(min) {}
    int value() const { return value_; }
    void setValue(int v);  // clamped to the bounds
    void setRange(int min, int max);
    void onChange(Handler h) { change_ = std::move(h); }

    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    int min_, max_, value_;
    Handler change_;
};

}  // namespace web
