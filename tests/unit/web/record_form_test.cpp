// A record form between bound controls and a record: checks keep the user's input with the error
// beside the field, post and cancel, and read-only fields that the browser cannot write.
#include <unistd.h>
#include <gtest/gtest.h>

#include "platform/web/controls/data_controls.h"
#include "platform/web/pages/record_form.h"
#include "unit/web/served_page.h"

using namespace web;

namespace {

// One stored row and its edit buffer. QTY takes digits only (as a numeric column would); REFNO
// is read-only in the source.
struct MemoryRecord : RecordSource {
    std::map<std::string, std::string> stored{{"SUBJECT", "Call"}, {"QTY", "1"}, {"REFNO", "T0001"},
                                              {"PRIVATE", "0"}, {"KIND", "B"}, {"DUE", "01/02/2026"},
                                              {"NOTES", "first"}, {"OWNER", "ann"}};
    std::map<std::string, std::string> buffer;
    bool editing = false;
    int posts = 0, cancels = 0;
    bool failPost = false;
    std::uint64_t version = 1;

    std::string fieldText(std::string_view f) const override {
        const auto& row = editing ? buffer : stored;
        auto it = row.find(std::string(f));
        return it == row.end() ? std::string() : it->second;
    }
    void setFieldText(std::string_view f, const std::string& text) override {
        if (!editing) throw std::logic_error("not in edit state");
        if (f == "QTY" && text.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("conversion failed: " + text);
        buffer[std::string(f)] = text;
    }
    void ensureEdit() override {
        if (!editing) buffer = stored;
        editing = true;
    }
    bool fieldReadOnly(std::string_view f) const override { return f == "REFNO"; }
    std::uint64_t rowVersion() const override { return version; }
    void post() override {
        if (failPost) throw UserError("The task could not be saved.");
        if (editing) stored = buffer;
        editing = false;
        ++posts;
    }
    void cancel() override {
        editing = false;
        ++cancels;
    }
};

MemoryRecord* record = nullptr;  // the record of the page under test

struct TaskPage : Page {
    explicit TaskPage(PageContext& c) : Page(c), form(*record) {
        form.field("SUBJECT", RecordForm::required("Enter a subject."))
            .check(RecordForm::maxLength(20, "At most 20 characters."));
        form.field("OWNER").setReadOnly(true);
        kind.add("Annual", "A");
        kind.add("Budget", "B");
    }
    RecordForm form;
    DBEdit edtsubject{this, "edtsubject", form, "SUBJECT"};
    DBEdit edtqty{this, "edtqty", form, "QTY"};
    DBEdit edtrefno{this, "edtrefno", form, "REFNO"};
    DBEdit edtowner{this, "edtowner", form, "OWNER"};
    DBMemo memnotes{this, "memnotes", form, "NOTES"};
    DBCheckBox cbprivate{this, "cbprivate", form, "PRIVATE", "Private", "T", "F"};
    DBComboBox kind{this, "kind", form, "KIND"};
    DBDatePicker dtdue{this, "dtdue", form, "DUE"};
    bool saved = false;
    Button btnsave{this, "btnsave", "Save", [this] { saved = form.post(); }, Button::Mode::Async};
    Button btncancel{this, "btncancel", "Cancel", [this] { form.cancel(); }, Button::Mode::Async};
};

struct RecordFormTest : ::testing::Test, webtest::ServedPage<TaskPage> {
    MemoryRecord rec;
    void SetUp() override {
        record = &rec;
        serve(std::filesystem::temp_directory_path() / ("web-record-form-test-" + std::to_string(::getpid())));
    }
    // The server and its pages go before the record they are bound to.
    void TearDown() override {
        server.reset();
        app.reset();
    }
    static std::string replaced(const nlohmann::json& j, const std::string& id) {
        for (const auto& a : j["actions"])
            if (a["op"] == "replace" && a["id"] == id) return a["html"];
        return {};
    }
};

TEST_F(RecordFormTest, FailedChecksKeepEveryInputAndShowTheErrorsBesideTheirFields) {
    // A check fails: nothing is written, every input stays, the error stands beside its field.
    auto j = browser.event("btnsave", "click", {}, "&v.edtsubject=&v.edtqty=12x&v.memnotes=second%0Aline");
    EXPECT_FALSE(page().saved);
    EXPECT_FALSE(rec.editing);
    EXPECT_NE(replaced(j, "edtsubject").find("data-error-for=\"edtsubject\">Enter a subject.</span>"), std::string::npos)
        << j.dump();
    EXPECT_EQ(replaced(j, "edtqty"), "");  // the browser shows the input already
    EXPECT_EQ(page().form.value("QTY"), "12x");
    EXPECT_NE(page().edtqty.render().str().find("value=\"12x\""), std::string::npos);  // and so does a full render
    EXPECT_EQ(page().form.value("NOTES"), "second\nline");

    // The checks pass but the record does not take a value: its edit is left, the inputs stay.
    j = browser.event("btnsave", "click", {}, "&v.edtsubject=Call%20back&v.edtqty=12x&v.memnotes=second%0Aline");
    EXPECT_FALSE(page().saved);
    EXPECT_EQ(rec.posts, 0);
    EXPECT_EQ(rec.cancels, 1);
    EXPECT_EQ(rec.stored["SUBJECT"], "Call");
    EXPECT_EQ(replaced(j, "edtsubject").find("web-field-error"), std::string::npos) << j.dump();
    EXPECT_NE(replaced(j, "edtqty").find("data-error-for=\"edtqty\">This value cannot be stored here.</span>"),
              std::string::npos)
        << j.dump();
    EXPECT_EQ(page().form.value("SUBJECT"), "Call back");

    // Mending the one field posts everything that was typed, and the errors go.
    j = browser.event("btnsave", "click", {}, "&v.edtsubject=Call%20back&v.edtqty=12&v.memnotes=second%0Aline");
    EXPECT_TRUE(page().saved);
    EXPECT_EQ(rec.posts, 1);
    EXPECT_EQ(rec.stored["SUBJECT"], "Call back");
    EXPECT_EQ(rec.stored["QTY"], "12");
    EXPECT_EQ(rec.stored["NOTES"], "second\nline");
    EXPECT_EQ(replaced(j, "edtqty").find("web-field-error"), std::string::npos);
    EXPECT_FALSE(page().form.modified());
}

// A control that refuses what was typed (a date that is no date) makes the form refuse its post,
// with the reason beside the control; the other input is kept and posted once the date is mended.
TEST_F(RecordFormTest, InputAControlRefusedStopsThePost) {
    auto j = browser.event("btnsave", "click", {}, "&v.edtsubject=Call%20back&v.dtdue=31/02/2026");
    EXPECT_FALSE(page().saved);
    EXPECT_EQ(rec.posts, 0);
    EXPECT_EQ(rec.stored["DUE"], "01/02/2026");
    EXPECT_NE(replaced(j, "dtdue").find("Enter a date as dd/mm/yyyy, such as 22/11/2033."), std::string::npos) << j.dump();
    EXPECT_NE(replaced(j, "dtdue").find("value=\"31/02/2026\""), std::string::npos) << j.dump();
    EXPECT_EQ(page().form.value("SUBJECT"), "Call back");
    j = browser.event("btnsave", "click", {}, "&v.edtsubject=Call%20back&v.dtdue=28/02/2026");
    EXPECT_TRUE(page().saved);
    EXPECT_EQ(rec.stored["DUE"], "28/02/2026");
    EXPECT_EQ(rec.stored["SUBJECT"], "Call back");
    EXPECT_EQ(replaced(j, "dtdue").find("web-field-error"), std::string::npos) << j.dump();
}

TEST_F(RecordFormTest, EveryKindOfBoundControlPostsItsValue) {
    struct Case {
        const char* value;  // what the browser sends
        const char* field;
        const char* stored;
    };
    for (const Case& c : {Case{"&v.cbprivate=1", "PRIVATE", "T"}, Case{"&v.kind=0", "KIND", "A"},
                          Case{"&v.dtdue=24%2F12%2F2026", "DUE", "24/12/2026"},
                          Case{"&v.memnotes=a%0Ab", "NOTES", "a\nb"}, Case{"&v.edtqty=7", "QTY", "7"}}) {
        browser.event("btnsave", "click", {}, c.value);
        EXPECT_TRUE(page().saved) << c.value;
        EXPECT_EQ(rec.stored[c.field], c.stored) << c.value;
    }
}

TEST_F(RecordFormTest, ReadOnlyFieldsAreNotWrittenFromTheBrowser) {
    browser.event("btnsave", "click", {}, "&v.edtrefno=FORGED&v.edtowner=mallory&v.edtsubject=Visit");
    EXPECT_TRUE(page().saved);
    EXPECT_EQ(rec.stored["REFNO"], "T0001");   // read-only in the record
    EXPECT_EQ(rec.stored["OWNER"], "ann");     // read-only in the form
    EXPECT_EQ(rec.stored["SUBJECT"], "Visit");
    EXPECT_EQ(page().form.value("OWNER"), "ann");
    EXPECT_TRUE(page().form.fieldReadOnly("OWNER"));

    page().form.setFieldText("OWNER", "code");  // not from code through the form either
    EXPECT_FALSE(page().form.modified());
}

TEST_F(RecordFormTest, CancelForgetsTheInputAndTheRecordShowsAgain) {
    auto j = browser.event("btnsave", "click", {}, "&v.edtsubject=");
    EXPECT_FALSE(page().saved);
    j = browser.event("btncancel", "click", {}, "&v.edtsubject=&v.edtqty=99");
    EXPECT_EQ(rec.posts, 0);
    EXPECT_EQ(rec.stored["SUBJECT"], "Call");
    EXPECT_EQ(page().form.value("SUBJECT"), "Call");
    EXPECT_EQ(page().form.value("QTY"), "1");
    EXPECT_EQ(page().form.error("SUBJECT"), "");
    EXPECT_NE(replaced(j, "edtsubject").find("value=\"Call\""), std::string::npos) << j.dump();
    EXPECT_EQ(replaced(j, "edtsubject").find("web-field-error"), std::string::npos);
}

TEST_F(RecordFormTest, AFailingPostKeepsTheInputAndShowsTheFailure) {
    rec.failPost = true;
    auto j = browser.event("btnsave", "click", {}, "&v.edtsubject=Visit");
    EXPECT_FALSE(page().saved);
    EXPECT_EQ(rec.stored["SUBJECT"], "Call");
    EXPECT_EQ(page().form.value("SUBJECT"), "Visit");
    bool shown = false;
    for (const auto& a : j["actions"]) shown = shown || (a["op"] == "message" && a["html"] == "The task could not be saved.");
    EXPECT_TRUE(shown) << j.dump();

    rec.failPost = false;
    browser.event("btnsave", "click", {}, "&v.edtsubject=Visit");
    EXPECT_EQ(rec.stored["SUBJECT"], "Visit");
}

TEST_F(RecordFormTest, InputTypedAgainstAnotherRowIsDropped) {
    page().form.setFieldText("SUBJECT", "Typed");
    EXPECT_TRUE(page().form.modified());
    ++rec.version;  // the record moved to another row
    EXPECT_FALSE(page().form.modified());
    EXPECT_EQ(page().form.value("SUBJECT"), "Call");
}

TEST(RecordFormChecks, RequiredAndMaxLength) {
    const auto required = RecordForm::required("needed");
    const auto longest = RecordForm::maxLength(3, "too long");
    EXPECT_EQ(required(""), "needed");
    EXPECT_EQ(required(" \t\r\n"), "needed");
    EXPECT_EQ(required(" x "), "");
    EXPECT_EQ(longest("abc"), "");
    EXPECT_EQ(longest("abcd"), "too long");
    EXPECT_EQ(longest("\xC3\xA9\xC3\xA9\xC3\xA9"), "");  // three characters in six bytes
}

}  // namespace
