// The contact card and contact fields: the four sources, the exact markup, hostile data escaped.
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "lookups_fixture.h"
#include "platform/data/error.h"

using namespace lookups_test;

namespace {

class ContactCard : public LookupsTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("lookups_contact",
                        "INSERT INTO SUPPLIERCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, CELLPHONE, FAX, EMAIL) "
                        "VALUES ('ACM001', '001', 'Carl Contact', '011 500 0009', '', '', 'carl@acme.test');");
        accountingExecute(
            "UPDATE DeliveryAddresses SET Contact = '<b>Jack</b>', Telephone = '011 \"5\" <x>', Fax = '', "
            "Cell = ' 082 1 ', Email = ' j@x.test\"><script>alert(1)</script> ' "
            "WHERE CustomerCode = 'JOH001' AND CustDelivCode = ''");
        accountingExecute("UPDATE SupplierMaster SET Email = 'accounts@acme.test', Contact = 'Accounts', "
                          "Telephone = '011 500 0000', Fax = '011 500 0008', CellPhone = '' WHERE SupplCode = 'ACM001'");
    }
};

TEST_F(ContactCard, CustomerCardIsExactAndEscaped) {
    login("admin");
    auto& s = UserSession();
    const web::Html card = GetContactHTML("JOH001", "", kAccountCustomer);
    EXPECT_EQ(card.str(),
              "Contact: &lt;b&gt;Jack&lt;/b&gt;<br/>"
              "Phone: <a href=\"tel:011 &quot;5&quot; &lt;x&gt;\">011 &quot;5&quot; &lt;x&gt;</a><br/>"
              "Fax: <a href=\"tel:\"></a><br/>"
              "Cell: <a href=\"tel:082 1\">082 1</a><br/>"
              "Email: <a href=\"mailto:j@x.test&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"
              "j@x.test&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</a>\r\n");
    EXPECT_EQ(s.TaskAccount, "JOH001");
    EXPECT_EQ(s.TaskEmail, " j@x.test\"><script>alert(1)</script> ");   // untrimmed, as stored
}

TEST_F(ContactCard, ProspectAndSupplierSources) {
    login("admin");
    auto& s = UserSession();
    EXPECT_EQ(GetContactHTML("SCR001", "", kAccountProspect).str(),
              "Contact: &lt;img src=x onerror=alert(2)&gt;<br/>"
              "Phone: <a href=\"tel:012 000 0003\">012 000 0003</a><br/>"
              "Fax: <a href=\"tel:\"></a><br/>Cell: <a href=\"tel:\"></a><br/>"
              "Email: <a href=\"mailto:x@scr.test\">x@scr.test</a>\r\n");
    EXPECT_EQ(s.TaskEmail, "x@scr.test");

    // A supplier contact code reads SupplierContact; a blank one (also only blanks) the account.
    EXPECT_NE(GetContactHTML("ACM001", "001", kAccountSupplier).str().find("Contact: Carl Contact<br/>"), std::string::npos);
    EXPECT_EQ(s.TaskEmail, "carl@acme.test");
    EXPECT_EQ(GetContactHTML("ACM001", "   ", kAccountSupplier).str(),
              "Contact: Accounts<br/>Phone: <a href=\"tel:011 500 0000\">011 500 0000</a><br/>"
              "Fax: <a href=\"tel:011 500 0008\">011 500 0008</a><br/>Cell: <a href=\"tel:\"></a><br/>"
              "Email: <a href=\"mailto:accounts@acme.test\">accounts@acme.test</a>\r\n");
    EXPECT_EQ(s.TaskEmail, "accounts@acme.test");

    // No row: the empty card with every piece; another type: nothing, TaskEmail kept.
    EXPECT_EQ(GetContactHTML("NONE01", "", kAccountProspect).str(),
              "Contact: <br/>Phone: <a href=\"tel:\"></a><br/>Fax: <a href=\"tel:\"></a><br/>"
              "Cell: <a href=\"tel:\"></a><br/>Email: <a href=\"mailto:\"></a>\r\n");
    EXPECT_EQ(s.TaskEmail, "");
    s.TaskEmail = "kept@x.test";
    EXPECT_TRUE(GetContactHTML("C1", "", kAccountCampaign).empty());
    EXPECT_EQ(s.TaskEmail, "kept@x.test");
    EXPECT_EQ(s.TaskAccount, "C1");
}

TEST_F(ContactCard, ContactFields) {
    login("admin");
    const struct { const char* code; const char* contact; int type; const char* column; const char* value; } cases[] = {
        {"JOH001", "", kAccountCustomer, "Cell", " 082 1 "},
        {"NOR001", "001", kAccountProspect, "Email", "piet@northern-lights.test"},
        {"ACM001", "001", kAccountSupplier, "Contact", "Carl Contact"},
        {"ACM001", "", kAccountSupplier, "Email", "accounts@acme.test"},
        {"NOBODY", "", kAccountCustomer, "Email", ""},
        {"JOH001", "", 4, "Email", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetContactField(c.code, c.contact, c.type, c.column), c.value) << c.code << " " << c.column;
    EXPECT_THROW(GetContactField("JOH001", "", kAccountCustomer, "Email from DeliveryAddresses --"), data::Error);
}

}  // namespace
