// The query adapters over a real ODBC data source: bound-control reads and writes, list items,
// and a report walk that runs the query's own scroll events.
#include "library/data_adapters.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/pages/page.h"
#include "platform/data/connection.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class Adapters : public ::testing::Test {
protected:
    std::string file = testenv::stateDir() + "/adapters_test.db";
    std::unique_ptr<data::OdbcConnection> conn;
    void SetUp() override {
        std::filesystem::create_directories(testenv::stateDir());
        std::filesystem::remove(file);
        conn = std::make_unique<data::OdbcConnection>(data::OdbcConnection::Settings{"DRIVER={SQLite3};Database=" + file});
        conn->execute("CREATE TABLE ITEMS (CODE TEXT PRIMARY KEY, TITLE TEXT, PRICE REAL, SOLD DATE)");
        conn->execute("INSERT INTO ITEMS VALUES ('A', 'Apple', 1.5, '2026-01-02'), ('B', 'Bean', 2, NULL)");
    }
    void TearDown() override {
        conn.reset();
        std::filesystem::remove(file);
    }
};

TEST_F(Adapters, BoundFieldsReadWriteAndFollowTheRow) {
    data::Query q{*conn, "SELECT CODE, TITLE, PRICE FROM ITEMS ORDER BY CODE"};
    q.setUpdateTable("ITEMS", "CODE");
    data::DataSource ds{q};
    DataSourceFields fields{ds};
    EXPECT_EQ(fields.fieldText("TITLE"), "");  // closed
    q.open();
    EXPECT_EQ(fields.fieldText("title"), "Apple");
    const auto v1 = fields.rowVersion();
    q.next();
    EXPECT_NE(fields.rowVersion(), v1);
    fields.ensureEdit();
    fields.setFieldText("PRICE", "2.25");
    q.post();
    data::Query check{*conn, "SELECT PRICE FROM ITEMS WHERE CODE = 'B'"};
    check.open();
    EXPECT_DOUBLE_EQ(check["PRICE"].asDouble(), 2.25);

    const auto items = fields.listItems("CODE", "TITLE");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"B", "Bean"}));
    EXPECT_EQ(q["CODE"].asString(), "B");  // the position is kept
}

// A form's controls write one after another: the first write puts the row into edit, and the
// later ones must still be taken as typed against the same row.
TEST_F(Adapters, EveryBoundControlOfOneRowIsWrittenAndAMoveStopsStaleWrites) {
    data::Query q{*conn, "SELECT CODE, TITLE, PRICE FROM ITEMS ORDER BY CODE"};
    q.setUpdateTable("ITEMS", "CODE");
    data::DataSource ds{q};
    DataSourceFields fields{ds};
    q.open();
    web::FieldBinding title{&fields, "TITLE"}, price{&fields, "PRICE"};
    title.noteRendered();
    price.noteRendered();
    EXPECT_TRUE(title.write("Apricot"));
    EXPECT_TRUE(price.write("3.75"));
    q.post();
    EXPECT_TRUE(title.write("Apricots"));  // after the post: still the row the browser showed
    q.cancel();
    data::Query check{*conn, "SELECT TITLE, PRICE FROM ITEMS WHERE CODE = 'A'"};
    check.open();
    EXPECT_EQ(check["TITLE"].asString(), "Apricot");
    EXPECT_DOUBLE_EQ(check["PRICE"].asDouble(), 3.75);

    q.next();  // another row: values typed against the first are not written into it
    EXPECT_FALSE(title.write("Stale"));
    EXPECT_EQ(fields.fieldText("TITLE"), "Bean");
}

// A text a numeric field cannot take says what the field takes, and while a control holds a
// refused input no post of the data set stores the row; it posts again once the input is mended.
TEST_F(Adapters, ARefusedInputStopsEveryPostOfItsDataSet) {
    data::Query q{*conn, "SELECT CODE, TITLE, PRICE FROM ITEMS ORDER BY CODE"};
    q.setUpdateTable("ITEMS", "CODE");
    data::DataSource ds{q};
    DataSourceFields fields{ds};
    q.open();
    fields.ensureEdit();
    try {
        fields.setFieldText("PRICE", "abc");
        ADD_FAILURE() << "abc taken as a price";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "Enter a number, such as 1234.50.");
    }
    fields.setFieldText("TITLE", "Apricot");
    fields.inputRefused("PRICE", "Enter a number, such as 1234.50.");
    EXPECT_THROW(q.post(), web::UserError);
    EXPECT_EQ(q.state(), data::State::Edit);  // the row stays in edit with the other input
    data::Query check{*conn, "SELECT TITLE FROM ITEMS WHERE CODE = 'A'"};
    EXPECT_EQ(check.open()["TITLE"].asString(), "Apple");
    fields.inputRefused("PRICE", "");
    q.post();
    check.close();
    EXPECT_EQ(check.open()["TITLE"].asString(), "Apricot");

    // A refusal belongs to its row: another row posts.
    fields.inputRefused("PRICE", "Enter a number, such as 1234.50.");
    q.next();
    fields.ensureEdit();
    fields.setFieldText("TITLE", "Beans");
    q.post();
    EXPECT_EQ(fields.fieldText("TITLE"), "Beans");
}

TEST_F(Adapters, DateFieldsTravelInThePagesForm) {
    data::Query q{*conn, "SELECT CODE, SOLD FROM ITEMS ORDER BY CODE"};
    q.setUpdateTable("ITEMS", "CODE");
    data::DataSource ds{q};
    DataSourceFields fields{ds};
    q.open();
    if (q.field("SOLD").type() != data::FieldType::Date) GTEST_SKIP() << "the driver reports no DATE type";
    EXPECT_EQ(fields.fieldText("SOLD"), "02/01/2026");
    fields.ensureEdit();
    fields.setFieldText("SOLD", "31/12/2026");
    EXPECT_THROW(fields.setFieldText("SOLD", "2026-12-31x"), std::exception);
    q.post();
    data::Query check{*conn, "SELECT SOLD FROM ITEMS WHERE CODE = 'A'"};
    check.open();
    EXPECT_EQ(check["SOLD"].asString(), "2026-12-31");

    // The pages' date format set (the server sets its short date): bound date fields follow it.
    web::setDateFormat(*web::DateFormat::fromSample("11/22/33"));
    EXPECT_EQ(fields.fieldText("SOLD"), "12/31/26");
    fields.ensureEdit();
    fields.setFieldText("SOLD", "01/02/27");
    EXPECT_THROW(fields.setFieldText("SOLD", "31/12/2026"), std::exception);   // another order
    q.post();
    web::setDateFormat(web::DateFormat{});
    check.close();
    check.open();
    EXPECT_EQ(check["SOLD"].asString(), "2027-01-02");
}

TEST_F(Adapters, ReportWalkRunsScrollEventsAndConvertsValues) {
    data::Query q{*conn, "SELECT CODE, PRICE, SOLD FROM ITEMS ORDER BY CODE"};
    int scrolls = 0;
    q.on.afterScroll = [&](data::Query&) { ++scrolls; };
    QueryReportData rd{q};
    std::vector<std::string> codes;
    for (rd.first(); !rd.eof(); rd.next()) {
        codes.push_back(rd.value("code").toText());
        if (codes.size() == 1) {
            EXPECT_DOUBLE_EQ(rd.value("PRICE").toNumber(), 1.5);
        } else {
            EXPECT_TRUE(rd.value("SOLD").isNull());
        }
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"A", "B"}));
    EXPECT_GE(scrolls, 2);
    EXPECT_THROW(rd.value("NOPE"), std::exception);
    EXPECT_DOUBLE_EQ(toReportValue(data::Value(data::Date{2026, 1, 2})).toNumber(), 46024.0);
}

}  // namespace

namespace {

TEST_F(Adapters, RecordFormPostsThroughTheQueryAndKeepsInputItCannotStore) {
    data::Query q{*conn, "SELECT CODE, TITLE, PRICE, PRICE * 2 AS DOUBLED FROM ITEMS WHERE CODE = 'A'"};
    q.setUpdateTable("ITEMS", "CODE");
    data::DataSource ds{q};
    DataSourceRecord record{ds};
    web::RecordForm form{record};
    form.field("TITLE", web::RecordForm::required("Enter a title."));
    q.open();

    form.setFieldText("DOUBLED", "99");  // a computed column is read-only
    EXPECT_TRUE(form.fieldReadOnly("DOUBLED"));
    form.setFieldText("TITLE", "Apricot");
    form.setFieldText("PRICE", "not a number");
    EXPECT_FALSE(form.post());
    EXPECT_NE(form.error("PRICE"), "");
    EXPECT_EQ(form.value("PRICE"), "not a number");
    EXPECT_EQ(form.value("TITLE"), "Apricot");
    EXPECT_EQ(q.state(), data::State::Browse);  // the half-written edit was cancelled

    form.setFieldText("PRICE", "3.5");
    ASSERT_TRUE(form.post());
    data::Query check{*conn, "SELECT TITLE, PRICE FROM ITEMS WHERE CODE = 'A'"};
    check.open();
    EXPECT_EQ(check["TITLE"].asString(), "Apricot");
    EXPECT_DOUBLE_EQ(check["PRICE"].asDouble(), 3.5);

    form.setFieldText("TITLE", "Avocado");
    form.cancel();
    EXPECT_EQ(form.value("TITLE"), "Apricot");
    EXPECT_FALSE(form.modified());
}

}  // namespace
