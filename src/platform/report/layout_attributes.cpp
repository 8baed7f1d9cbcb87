#include "platform/report/layout_attributes.h"

#include <cctype>
#include <set>
#include <string>

namespace report {

namespace {

using Names = std::set<std::string, std::less<>>;

// On every page, band and object: what the loader reads for all, and what has no effect on paper.
const Names kCommon = {
    "Name", "Left", "Top", "Width", "Height", "Visible", "Font.Name", "Font.Height", "Font.Size", "Font.Style",
    "Font.Color", "Font.Charset", "ParentFont", "Frame.Typ", "Frame.Width", "Frame.Color", "Frame.Style",
    "Frame.ShadowWidth", "Frame.ShadowColor", "FillType", "Fill.BackColor", "Fill.StartColor", "Fill.EndColor",
    "Fill.GradientStyle", "Color", "Description", "ShowHint", "Hint", "Tag", "TagStr", "Restrictions", "Cursor",
    "Editable", "URL", "OutlineText", "UseDefaultCharset", "GroupIndex", "HightQuality", "AllowVectorExport",
    "IndexTag"};

const Names kPage = {"PaperWidth", "PaperHeight", "PaperSize", "LeftMargin", "RightMargin", "TopMargin",
                     "BottomMargin", "Orientation", "TitleBeforeHeader", "Columns", "ColumnWidth",
                     "ColumnPositions.Text", "BackPicture.PropData", "BackPictureVisible", "BackPicturePrintable",
                     "Bin", "BinOtherPages", "Duplex", "HGuides.Text", "VGuides.Text", "LargeDesignHeight"};

const Names kBand = {"Stretched", "KeepTogether", "StartNewPage", "ReprintOnNewPage", "PrintOnFirstPage",
                     "PrintOnLastPage", "KeepChild", "PrintIfDetailEmpty", "AllowSplit", "Filter", "DataSet",
                     "DataSetName", "RowCount", "Child", "Condition", "Columns", "ColumnWidth", "ColumnGap"};

const Names kMemo = {"Text", "Memo.Text", "Memo.UTF8", "Memo.UTF8W", "DataSet", "DataSetName", "DataField",
                     "HAlign", "VAlign", "WordWrap", "StretchMode", "ShiftMode", "GapX", "GapY", "HideZeros",
                     "SuppressRepeated", "Duplicates", "Rotation", "LineSpacing", "DisplayFormat.Kind",
                     "DisplayFormat.FormatStr", "DisplayFormat.DecimalSeparator", "DisplayFormat.ThousandSeparator",
                     "ExprDelimiters", "AllowExpressions", "VisibleExpression", "Highlight.Condition",
                     "Highlight.Font.Color", "Highlight.Font.Style", "Highlight.Color", "Highlight.Font.Charset",
                     "Clipped", "AutoWidth"};

const Names kRich = {"RichEdit.PropData", "PropData", "DataSet", "DataSetName", "DataField", "StretchMode",
                     "ShiftMode", "GapX", "GapY", "VisibleExpression", "AllowExpressions"};

const Names kPicture = {"FileLink", "Picture.PropData", "DataSet", "DataSetName", "DataField", "KeepAspectRatio",
                        "Center", "Stretched", "ShiftMode", "VisibleExpression"};

const Names kValueObject = {"Expression", "Text", "DataSet", "DataSetName", "DataField", "Checked", "CheckStyle",
                            "CheckColor", "BarType", "ShowText", "Rotation", "ShiftMode", "VisibleExpression"};

const Names kShapes = {"Shape", "Diagonal", "ShiftMode", "VisibleExpression", "BeginColor", "EndColor", "Style"};

const Names kChart = {"ShiftMode", "VisibleExpression"};

const Names kSubreport = {"Page", "ShiftMode", "VisibleExpression", "PrintOnParent"};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

const Names* ownNames(std::string_view tag) {
    if (tag == "TfrxReportPage") return &kPage;
    if (tag == "TfrxMemoView" || tag == "TfrxSysMemoView") return &kMemo;
    if (tag == "TfrxRichView") return &kRich;
    if (tag == "TfrxPictureView") return &kPicture;
    if (tag == "TfrxCheckBoxView" || tag == "TfrxBarCodeView" || tag == "TfrxBarcode2DView") return &kValueObject;
    if (tag == "TfrxLineView" || tag == "TfrxShapeView" || tag == "TfrxGradientView") return &kShapes;
    if (tag == "TfrxChartView") return &kChart;
    if (tag == "TfrxSubreport") return &kSubreport;
    return &kBand;   // the bands
}

}  // namespace

bool attributeHandled(std::string_view tag, std::string_view attribute, std::string_view value) {
    if (kCommon.count(attribute) || ownNames(tag)->count(attribute)) return true;
    // Some designers write settings left off as well: nothing, zero or False changes nothing.
    if (value.empty() || value == "False" || value.find_first_not_of("0.,") == std::string_view::npos) return true;
    // Event handlers are reported as a list of their own.
    if (attribute.size() > 2 && startsWith(attribute, "On") && std::isupper(static_cast<unsigned char>(attribute[2])))
        return true;
    return startsWith(attribute, "Hyperlink.");
}

bool childHandled(std::string_view tag, std::string_view child) {
    if (child == "Formats") return tag == "TfrxMemoView" || tag == "TfrxSysMemoView";
    return tag == "TfrxChartView" && child == "SeriesData";
}

}  // namespace report
