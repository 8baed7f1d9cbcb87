#include "library/report_binding.h"

#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "settings/paths.h"
#include "library/periods_ageing.h"
#include "library/rounding.h"
#include "session/session_state.h"
#include "settings/web_settings.h"

#include <Poco/String.h>

#include <cmath>
#include <filesystem>

namespace {

struct ScriptFunction {
    const char* name;
    const char* declaration;
    const char* description;
};

const ScriptFunction kFunctions[] = {
    {"SimpleRound", "function SimpleRound( aValue : Double; Digit : integer ) : double", "Simple Round to Function "},
    {"SetPastelAgeing",
     "function SetPastelAgeing( aCustomer: string; Current, Age30, Age60, Age90, Age120 : Double) : Boolean",
     "Set Customer Master Ageing Fields"},
    {"AgeStartDate", "function AgeStartDate( aTerms : integer; aMonthly : string; aDate : TDateTime ) : TDateTime",
     "Returning starting date for payment terms"},
    {"getAgeingTermsText",
     "function getAgeingTermsText( aTerms : integer; aTitleNo : integer; aMonthly : string ) : string",
     "Get Ageing title"},
    {"AccountsRoundDecimal", "function AccountsRoundDecimal( aValue : double; aFrom : integer; aTo : integer ) : double",
     "Decimal round decimals"},
    {"getPriceName", "function getPriceName( aPriceNo : integer ) : string", "Price list name"},
    {"getUserName", "function getUserName( aUserID : integer ) : string", "User name"},
    {"OptionList", "function OptionList( aText : string) : string", "Convert comma text"},
    {"getCustomerName", "function getCustomerName( aAccount : string ) : string", "Customer Name"},
    {"getSupplierName", "function getSupplierName( aAccount : string ) : string", "Supplier Name"},
    {"getProspectName", "function getProspectName( aAccount : string ) : string", "Prospect Name"},
    {"getSalescodeName", "function getSalescodeName( aSalesCode : string ) : string", "Sales code Name"},
    {"getSalesOppNo", "function getSalesOppNo( aOppID : string ) : string", "Sales opportunity number"},
    {"getPriorityTxt", "function getPriorityTxt( aPriority : integer ) : integer", "Task Priority Text"},
    {"openFile", "procedure openFile( aFilename : string )", "Open File"},
    {"getProductImage", "function getProductImage( aProductcode : string   ) : string",
     "Get the product image file including full path"},
    {"getProductImgthumb", "function getProductImgthumb( aProductCode: string; aExtension : string ) : string",
     "Retrieve the product image based on item code and text thmb at the end. Images should be stored in the "
     "company image folder, the extension should exclude the dot. Example: ITEM0001THMB.PNG"},
};

// Day serials of the layouts count from 1899-12-30; data::Date counts from 1970-01-01.
constexpr int64_t kSerialOf1970 = 25569;

data::Timestamp timestampOf(double serial) {
    const double day = std::floor(serial);
    data::Timestamp t;
    t.date = data::Date::fromDays(static_cast<int64_t>(day) - kSerialOf1970);
    auto ms = static_cast<int64_t>(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) ms = 86399999;
    t.time.hour = static_cast<int>(ms / 3600000);
    t.time.minute = static_cast<int>(ms / 60000 % 60);
    t.time.second = static_cast<int>(ms / 1000 % 60);
    t.time.fraction = static_cast<int>(ms % 1000 * 10);
    return t;
}

double serialOf(const data::Timestamp& t) {
    return static_cast<double>(t.date.days() + kSerialOf1970) +
           (t.time.hour * 3600.0 + t.time.minute * 60.0 + t.time.second + t.time.fraction / 10000.0) / 86400.0;
}

const report::Value& arg(const std::vector<report::Value>& params, size_t i) {
    static const report::Value none;
    return i < params.size() ? params[i] : none;
}

std::string textArg(const std::vector<report::Value>& params, size_t i) { return arg(params, i).toText(); }
int intArg(const std::vector<report::Value>& params, size_t i) {
    return static_cast<int>(std::lround(arg(params, i).toNumber()));
}
double numberArg(const std::vector<report::Value>& params, size_t i) { return arg(params, i).toNumber(); }

// A file named by a picture column or an item code, kept inside the company's images folder.
std::string imageFile(const std::string& name) {
    if (name.empty()) return {};
    const std::string company = GetPastelCompanyPath();
    if (company.empty()) return {};
    return FileInsideFolder(CheckPathDelimiter(company, 0) + "Images", name);
}

std::string upper(std::string s) { return Poco::toUpper(s); }

}  // namespace

std::string DoubleChar(const std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        if (ch == c) out += ch;
    }
    return out;
}

std::string QuotedReportText(const std::string& text) { return "'" + DoubleChar(text, '\'') + "'"; }

void SetReportStrVariable(report::Report* r, const std::string& name, const std::string& text) {
    if (!r) return;
    try {
        r->setVariable(name, QuotedReportText(text));
    } catch (const std::exception&) {
    }
}

void SetReportFullName(report::Report* r, const std::string& text) { SetReportStrVariable(r, "ReportFullName", text); }

std::string OptionList(const std::string& commaText) {
    std::vector<std::string> items;
    const auto isSep = [](unsigned char c) { return c <= ' '; };
    size_t i = 0;
    const size_t n = commaText.size();
    while (i < n && isSep(static_cast<unsigned char>(commaText[i]))) ++i;
    if (i < n) {
        while (true) {
            std::string item;
            if (commaText[i] == '"') {
                ++i;
                while (i < n) {
                    if (commaText[i] == '"') {
                        if (i + 1 < n && commaText[i + 1] == '"') {
                            item += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    item += commaText[i++];
                }
            } else {
                while (i < n && commaText[i] != ',' && !isSep(static_cast<unsigned char>(commaText[i])))
                    item += commaText[i++];
            }
            items.push_back(item);
            while (i < n && isSep(static_cast<unsigned char>(commaText[i]))) ++i;
            if (i >= n) break;
            if (commaText[i] == ',') {
                ++i;
                while (i < n && isSep(static_cast<unsigned char>(commaText[i]))) ++i;
                if (i >= n) {
                    items.emplace_back();   // a comma at the very end: a last empty item
                    break;
                }
            }
        }
    }
    std::string out;
    for (const auto& item : items) out += item + "\r\n";
    return out;
}

std::string PriorityText(int priority) {
    static const char* const texts[] = {"Lowest", "Low", "Normal", "High", "Highest", "Elevated", "Critical"};
    return priority >= 0 && priority <= 6 ? texts[priority] : "";
}

std::string ProductImageFile(const std::string& pictureName) { return imageFile(Poco::trim(pictureName)); }

report::Value qorReportUserFunction(const std::string& methodName, const std::vector<report::Value>& p) {
    using report::Value;
    auto& s = CurrentSession();
    const std::string name = upper(methodName);
    if (name == "SIMPLEROUND") return Value::number(RoundUpTo(intArg(p, 1), numberArg(p, 0)));
    if (name == "SETPASTELAGEING")
        return Value::boolean(PastelSetAgeing(s.conPastel, textArg(p, 0), numberArg(p, 1), numberArg(p, 2),
                                              numberArg(p, 3), numberArg(p, 4), numberArg(p, 5)));
    if (name == "AGESTARTDATE") {
        const double serial = arg(p, 2).isDate() || arg(p, 2).isNumber() ? numberArg(p, 2) : 0.0;
        return Value::date(serialOf(PastelAgeStartDate(s.conPastel, intArg(p, 0), textArg(p, 1), timestampOf(serial))));
    }
    if (name == "GETAGEINGTERMSTEXT") {
        std::string title;
        PastelAgeingTermsText(s.conPastel, intArg(p, 0), intArg(p, 1), textArg(p, 2), title);
        return Value::text(title);
    }
    if (name == "ACCOUNTSROUNDDECIMAL")
        return Value::number(CascadeRoundUp(intArg(p, 1), intArg(p, 2), numberArg(p, 0)));
    if (name == "GETPRICENAME") {
        std::string text;
        PastelPriceName(s.conPastel, intArg(p, 0), text);
        return Value::text(text);
    }
    if (name == "GETUSERNAME") return Value::text(textArg(p, 0).empty() ? std::string() : s.Username);
    if (name == "OPTIONLIST") return Value::text(OptionList(textArg(p, 0)));
    if (name == "GETCUSTOMERNAME") {
        data::Value v;
        PastelCustomerField(s.conPastel, "CustomerDesc", textArg(p, 0), v);
        return Value::text(v.isNull() ? std::string() : v.asString());
    }
    if (name == "GETSUPPLIERNAME") {
        data::Value v;
        PastelSupplierField(s.conPastel, "SupplDesc", textArg(p, 0), v);
        return Value::text(v.isNull() ? std::string() : v.asString());
    }
    if (name == "GETPROSPECTNAME") return Value::text(LookupProspectName(textArg(p, 0)));
    if (name == "GETSALESCODENAME") {
        std::string text;
        PastelSalesmanField(s.conPastel, "Description", textArg(p, 0), text);
        return Value::text(text);
    }
    if (name == "GETSALESOPPNO") return Value::text(LookupOppReference(textArg(p, 0)));
    if (name == "GETPRIORITYTXT") return Value::text(PriorityText(intArg(p, 0)));
    if (name == "OPENFILE") return {};
    if (name == "GETPRODUCTIMAGE") {
        data::Value v;
        PastelItemField(s.conPastel, "Picture", Poco::trim(textArg(p, 0)), v);
        return Value::text(v.isNull() ? std::string() : ProductImageFile(v.asString()));
    }
    if (name == "GETPRODUCTIMGTHUMB") {
        const std::string code = Poco::trim(textArg(p, 0));
        if (code.empty()) return Value::text("");
        return Value::text(imageFile(code + "thmb." + textArg(p, 1)));
    }
    return {};
}

void RegisterReportFunctions(report::Report& r) {
    if (!r.functions().empty()) return;
    for (const auto& f : kFunctions) r.registerFunction(f.name, f.declaration, "Qor Zorvik", f.description);
    r.setFunctionHandler(qorReportUserFunction);
}

report::Report& SessionReport() {
    auto& r = CurrentSession().qorReport;
    RegisterReportFunctions(r);
    // Layouts come from the users' report folders: one print may not take the server down.
    const auto settings = WebSettings::current();
    report::Limits limits;
    limits.maxPages = static_cast<int>(settings->ReportMaxPages);
    limits.maxObjects = settings->ReportMaxObjects;
    limits.maxMegabytes = settings->ReportMaxMB;
    r.setLimits(limits);
    // Dates print as every page shows them: the server's short date.
    r.formatSettings().shortDateFormat = ShortDatePattern();
    return r;
}
