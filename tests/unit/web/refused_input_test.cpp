// Input a bound control cannot take, posted the way a browser posts it: the field's error beside
// the control, the field and the record untouched, the page answering every later request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Poco/URI.h>

#include "platform/web/controls/data_controls.h"
#include "unit/web/memory_source.h"
#include "unit/web/served_page.h"

using namespace web;

namespace {

webtest::MemoryTable& table() {
    static webtest::MemoryTable t;
    return t;
}

struct OpportunityForm : Page {
    explicit OpportunityForm(PageContext& c) : Page(c) {
        edtsales.setNumberInput({.min = 0, .max = {}});
        edtcosts.setNumberInput({.min = 0, .max = {}, .decimals = 2});
        edtbudget.setNumberInput({.min = {}, .max = {}, .decimals = 4});
        edtmarkup.setNumberInput({.min = {}, .max = {}, .decimals = {}, .digits = 15});
        edtwin.setRange(0, 100);
    }
    int saved = 0;
    DBEdit edtsubject{this, "edtsubject", table(), "SUBJECT"};
    DBEdit edtsales{this, "edtsales", table(), "SALES"};      // the page's rule: a number, no negatives
    DBEdit edtcosts{this, "edtcosts", table(), "COSTS"};      // an amount of cents, no negatives
    DBEdit edtbudget{this, "edtbudget", table(), "BUDGET"};   // an amount with 4 decimals
    DBEdit edtrate{this, "edtrate", table(), "RATE"};         // the source's rule: a number
    DBEdit edtmarkup{this, "edtmarkup", table(), "MARKUP"};   // a percentage of any decimals
    DBDatePicker edtclosed{this, "edtclosed", table(), "CLOSED"};
    Bound<TimePicker> edtend{this, "edtend", table(), "ENDTIME"};
    DBSpinEdit edtwin{this, "edtwin", table(), "WINPERCENT"};
    // Stores what the controls hold only when none of them refused its input.
    Button btnsave{this, "btnsave", "Save", [this] {
                       if (!inputRefused()) ++saved;
                   }, Button::Mode::Async};
};

struct RefusedInput : ::testing::Test, webtest::ServedPage<OpportunityForm> {
    DateFormat kept = dateFormat();

    void SetUp() override {
        setDateFormat(*DateFormat::fromSample("11/22/33"));  // mm/dd/yy, as the server sets it in the C locale
        auto& t = table();
        t.rows = {{{"SUBJECT", "Desks"}, {"SALES", "100"}, {"COSTS", "80"}, {"BUDGET", "-5"}, {"RATE", "1.5"}, {"CLOSED", "03/31/27"},
                   {"ENDTIME", "17:00"}, {"WINPERCENT", "50"}, {"MARKUP", "12.5"}}};
        t.current = 0;
        t.numeric = {"RATE"};
        t.refused.clear();
        t.editing = false;
        serve(std::filesystem::temp_directory_path() / ("web-refused-test-" + std::to_string(::getpid())));
    }
    void TearDown() override {
        server.reset();
        setDateFormat(kept);
    }
    // Presses Save with the given values as the browser sends them.
    std::string save(const std::vector<std::pair<std::string, std::string>>& values) {
        std::string body;
        for (const auto& [name, value] : values) {
            std::string encoded;
            Poco::URI::encode(value, "&=+%;/?:@", encoded);
            body += "&v." + name + "=" + encoded;
        }
        return browser.event("btnsave", "click", {}, body).dump();
    }
};

}  // namespace

TEST_F(RefusedInput, AValueTheFieldCannotTakeIsItsErrorAndThePageGoesOn) {
    constexpr const char* kCents = "Enter a number from 0 to 9999999999999.99 with at most 2 decimals.";
    constexpr const char* kFourDecimals =
        "Enter a number from -99999999999.9999 to 99999999999.9999 with at most 4 decimals.";
    const struct {
        const char* control;
        const char* field;
        const char* typed;
        const char* reason;
        const char* good;
    } cases[] = {
        {"edtsales", "SALES", "abc", "Enter a number of 0 or more, written out like 1234.50.", "250.75"},
        {"edtsales", "SALES", "12 345,50", "Enter a number of 0 or more, written out like 1234.50.", "12345.50"},
        {"edtsales", "SALES", "-100", "Enter a number of 0 or more.", "0"},
        {"edtrate", "RATE", "abc", "Enter a number, such as 1234.50.", "2.25"},
        // An amount the DOUBLE PRECISION column cannot keep as typed (15 digits with the decimals),
        // or with more decimals than the field takes.
        {"edtcosts", "COSTS", "100000000000000000000", kCents, "9999999999999.99"},
        {"edtcosts", "COSTS", "100000000000000000000000000000", kCents, "0.01"},
        {"edtcosts", "COSTS", "1000000000000000.01", kCents, "1000000000000.01"},
        {"edtcosts", "COSTS", "10000000000000", kCents, "12.500"},  // zeros at the end are no decimals
        {"edtcosts", "COSTS", "0.005", kCents, "0.5"},
        {"edtcosts", "COSTS", "-0.01", kCents, "0"},
        {"edtcosts", "COSTS", "1e3", "Enter a number from 0 to 9999999999999.99 with at most 2 decimals, written out like 1234.50.",
         "1000"},
        // A percentage of any decimals: an exponent is no way to write one, whatever its digits.
        {"edtmarkup", "MARKUP", "1e9", "Enter a number with at most 15 digits, written out like 1234.50.", "1000000000"},
        {"edtbudget", "BUDGET", "-100000000000", kFourDecimals, "-99999999999.9999"},
        {"edtbudget", "BUDGET", "0.00001", kFourDecimals, "0.0001"},
        {"edtclosed", "CLOSED", "02/30/27", "Enter a date as mm/dd/yy, such as 11/22/33.", "02/28/27"},
        {"edtclosed", "CLOSED", "13/45/26", "Enter a date as mm/dd/yy, such as 11/22/33.", "12/01/26"},
        {"edtend", "ENDTIME", "-1:00", "Enter a time as hh:mm, such as 14:30.", "09:30"},
        {"edtwin", "WINPERCENT", "150", "Enter a whole number from 0 to 100.", "100"},
        {"edtwin", "WINPERCENT", "?", "Enter a whole number from 0 to 100.", "75"},  // a number input's bad text
        // Read as every number input reads: no exponent (1e-320 is no percentage of 0).
        {"edtwin", "WINPERCENT", "1e-320", "Enter a whole number from 0 to 100.", "5"},
    };
    auto& t = table();
    int saves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.typed);
        const std::string before = t.fieldText(c.field);
        const std::string subject = std::string("Subject ") + c.typed;
        // Refused: the reason beside the control, what was typed still shown, nothing taken or stored.
        std::string answer = save({{c.control, c.typed}, {"edtsubject", subject}});
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
        EXPECT_NE(answer.find("data-error-for=\\\"" + std::string(c.control) + "\\\""), std::string::npos);
        EXPECT_EQ(t.fieldText(c.field), before);
        EXPECT_EQ(t.refused[c.field], c.reason);
        EXPECT_EQ(t.fieldText("SUBJECT"), subject);  // the other input is kept
        EXPECT_EQ(page().saved, saves);
        // The next request with the same text answers as well and still stores nothing.
        answer = save({{c.control, c.typed}});
        EXPECT_EQ(page().saved, saves);
        EXPECT_EQ(t.fieldText(c.field), before);
        // A value the field takes ends the refusal and is stored.
        answer = save({{c.control, c.good}});
        EXPECT_EQ(answer.find(c.reason), std::string::npos) << answer;
        EXPECT_EQ(t.fieldText(c.field), c.good);
        EXPECT_EQ(t.refused.count(c.field), 0u);
        EXPECT_EQ(page().saved, ++saves);
    }
}

TEST_F(RefusedInput, ARefusalEndsWhenTheFormShowsAnotherRow) {
    auto& t = table();
    t.rows.push_back({{"SUBJECT", "Chairs"}, {"SALES", "40"}});
    save({{"edtsales", "abc"}});
    EXPECT_TRUE(page().edtsales.inputRefused());
    t.moveTo(1);
    const std::string html = page().edtsales.render().str();
    EXPECT_FALSE(page().edtsales.inputRefused());
    EXPECT_NE(html.find("value=\"40\""), std::string::npos) << html;
    EXPECT_EQ(html.find("web-field-error"), std::string::npos) << html;
}

TEST_F(RefusedInput, AValueSentBackAsItWasShownIsNotChecked) {
    // A total worked out by the server, with more decimals than a user may type into the field.
    auto& t = table();
    t.rows[0]["COSTS"] = "34072.22625";
    save({{"edtcosts", "34072.22625"}, {"edtsubject", "Desks and chairs"}});
    EXPECT_FALSE(page().edtcosts.inputRefused());
    EXPECT_EQ(page().saved, 1);
    EXPECT_EQ(t.fieldText("COSTS"), "34072.22625");
    // Typed, the same number is refused.
    save({{"edtcosts", "34072.22626"}});
    EXPECT_TRUE(page().edtcosts.inputRefused());
    EXPECT_EQ(page().saved, 1);
}
