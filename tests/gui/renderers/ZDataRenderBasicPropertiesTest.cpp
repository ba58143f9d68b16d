/*
 * Checks a renderer's drawing settings: their defaults and undo names, the colours derived from
 * them, copying between two sets, and saving to and restoring from XML. SetEverything moves the
 * settings off their defaults, and Snapshot turns them into a map of texts so that whole sets can
 * be compared at once. CountingProperties additionally records which change hooks ran and in what
 * order; its Reset has to come after the setup and before the step under test. For the XML, Python
 * reads what SaveAttributes wrote and writes what RestoreAttributes reads, so the format is
 * checked against an independent parser.
 */
#include "gui/renderers/ZDataRenderBasicProperties.h"

#include "CountingProperties.h"
#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using Props = ZDataRenderBasicProperties;

namespace {

// A document with one element "Renderer" that the set writes into.
struct Doc {
    // parent is a handle to a node inside document, not a copy, so what is written through parent
    // appears when document is turned into text.
    QDomDocument document;
    QDomElement parent;
    Doc() {
        parent = document.createElement(QStringLiteral("Renderer"));
        document.appendChild(parent);
    }
    // Parses the XML and takes the root as the parent; the settings' own element is expected one
    // level below it. EXPECT is used because gtest's ASSERT macros return from the function, which
    // a constructor does not allow.
    explicit Doc(const QByteArray &xml) {
        EXPECT_TRUE(document.setContent(xml)) << xml.constData();
        parent = document.documentElement();
    }
};

// Every written property away from its default.
void SetEverything(Props &p) {
    // The characters <, > and & make the save test depend on correct escaping.
    p.SetUsageName(QStringLiteral("Absorbance <run 2> & more"));
    // Four different channel values, so a mix-up of channels in the saved colour would show.
    p.SetBaseColor(QColor(10, 20, 30, 40));
    p.SetLineStyle(Qt::DashDotLine);
    p.SetShowRenderer(false);
    p.SetLockRenderer(true);
    p.SetShowCurveFits(true);
    p.SetActive(false);
    p.SetColorChoiceStrategy(1);
    p.SetShowConnectingLines(false);
    p.SetConnectingLineStyle(3);
    // The numbers here and below stay inside the ranges that restoring accepts, such as 0 to 64
    // for the thickness and 1 to 256 for the symbol size. Otherwise the round trip would return
    // bounded values instead of the ones set.
    p.SetLineThicknessSetting(4);
    p.SetUseSolidLine(false);
    p.SetShowDataPoints(false);
    p.SetDataPointSize(5);
    p.SetShowDataSymbol(true);
    p.SetDataSymbolSize(21);
    p.SetApplyMasterOpacity(true);
    // A fraction, so that saving the opacity as an integer would be noticed.
    p.SetMasterOpacity(40.5);
    p.SetAntialiasedDrawing(false);
    p.SetShowSelectedStatistics(true);
    p.SetShowMinimumStatistic(true);
    p.SetShowMaximumStatistic(true);
    // Settings that are on by default are turned off here, and those that are off are turned on. A
    // new setting has to be added here with a value unlike its default, or the copy and round-trip
    // tests cannot tell whether it was carried over.
    p.SetShowMeanStatistic(false);
    p.SetShowStandardDeviationStatistic(true);
    p.SetShowStandardDeviationStatisticGradient(false);
    p.SetShowModeStatistic(true);
    p.SetShowMedianStatistic(true);
    p.SetStatisticsOpacity(0.25);
    p.SetShowNonTimeIndependentStatistics(true);
    p.SetDataSmoothingSpan(7);
    p.SetIndependentOffset(-1.5);
    p.SetDependentOffset(2.75);
    p.SetShowUncertainty(false);
    p.SetShowIndependentUncertainty(true);
    p.SetShowDependentUncertainty(true);
    p.SetShowAreaUnderCurve(true);
    p.SetDataPointAppearance(2);
    p.SetShowHeadOfDataWhenRecording(false);
    p.SetUseBlackForConnectingLine(true);
    p.SetFillDescenderOrRectangle(true);
}

} // namespace

TEST(ZDataRenderBasicProperties, DefaultsAndUndoNames) {
    Props p;
    // The whole map is compared, so a missing or additional key fails as well as a wrong value.
    // Colours appear as #AARRGGBB, and the line style 1 is Qt::SolidLine.
    const QMap<QString, QString> expected = {
        {"ShowRenderer", "true"}, {"BaseColor", "#ff000000"}, {"LineStyle", "1"}, {"Active", "true"},
        {"ColorChoiceStrategy", "2"}, {"ShowConnectingLines", "true"}, {"ConnectingLineStyle", "0"},
        {"LineThicknessSetting", "1"}, {"UseSolidLine", "true"}, {"ShowDataPoints", "true"},
        {"DataPointSize", "2"}, {"ShowDataSymbol", "false"}, {"DataSymbolSize", "13"},
        {"ApplyMasterOpacity", "false"}, {"MasterOpacity", "25"}, {"AntialiasedDrawing", "true"},
        {"ShowSelectedStatistics", "false"}, {"ShowMinimumStatistic", "false"},
        {"ShowMaximumStatistic", "false"}, {"ShowMeanStatistic", "true"},
        {"ShowStandardDeviationStatistic", "false"}, {"ShowStandardDeviationStatisticGradient", "true"},
        {"ShowModeStatistic", "false"}, {"ShowMedianStatistic", "false"}, {"StatisticsOpacity", "1"},
        {"ShowNonTimeIndependentStatistics", "false"}, {"DataSmoothingSpan", "0"},
        {"IndependentOffset", "0"}, {"DependentOffset", "0"}, {"ShowUncertainty", "true"},
        {"ShowIndependentUncertainty", "false"}, {"ShowDependentUncertainty", "false"},
        {"ShowAreaUnderCurve", "false"}, {"DataPointAppearance", "0"},
        {"ShowHeadOfDataWhenRecording", "true"}, {"UseBlackForConnectingLine", "false"},
        {"FillDescenderOrRectangle", "false"}, {"LockRenderer", "false"}, {"ShowCurveFits", "false"},
    };
    EXPECT_EQ(Snapshot(p), expected);
    // The inactive colours, the usage name and the uncertainty source are not part of the
    // snapshot, so they are checked one by one.
    EXPECT_EQ(p.GetInactiveColorSetting(), QColor(235, 235, 235, 255));
    EXPECT_EQ(p.GetInactiveFillColor(), QColor(200, 200, 200, 255));
    EXPECT_TRUE(p.GetUsageName().isEmpty());
    EXPECT_EQ(p.GetDependentUncertaintyType(), 0);
    EXPECT_TRUE(p.GetMaxDataSourceDependentUncertainty() == ZDataToken::EMPTY_TOKEN);

    // The position in this list is the numeric value of the enumerator: 0 is nothing selected, 1
    // is ShowRenderer and 38 is LockRenderer. Inserting a property in the middle of the enum moves
    // the later names, so the list has to change with it. The texts are compared exactly, doubled
    // prefixes included.
    const char *names[] = {
        "ZTDDR_NoneSelected", "ZTDDR_ShowRenderer", "ZTDDR_BaseColor", "ZTDDR_LineStyle", "ZTDDR_Active",
        "ZTDDR_ColorChoiceStrategy", "ZTDDR_ShowConnectingLines", "ZTDDR_ConnectingLineStyle",
        "ZTDDR_LineThicknessSetting", "ZTDDR_UseSolidLine", "ZTDDR_ShowDataPoints", "ZTDDR_DataPointSize",
        "ZTDDR_ShowDataSymbol", "ZTDDR_DataSymbolSize", "ZTDDR_ApplyMasterOpacity", "ZTDDR_MasterOpacity",
        "ZTDDR_AntialiasedDrawing", "ZTDDR_ShowSelectedStatistics", "ZTDDR_ShowMinimumStatistic",
        "ZTDDR_ShowMaximumStatistic", "ZTDDR_ShowMeanStatistic", "ZTDDR_ShowStandardDeviationStatistic",
        "ZTDDR_ShowStandardDeviationStatisticGradient", "ZTDDR_ShowModeStatistic",
        "ZTDDR_ShowMedianStatistic", "ZTDDR_StatisticsOpacity", "ZTDDR_ShowNonTimeIndependentStatistics",
        "ZTDDR_DataSmoothingSpan", "ZTDDR_IndependentOffset", "ZTDDR_DependentOffset",
        "ZTDDR_ZTDDR_ShowUncertainty", "ZTDDR_ShowIndependentUncertainty", "ZTDDR_ShowDependentUncertainty",
        "ZTDDR_ZTDDR_ShowAreaUnderCurve", "ZTDDR_DataPointAppearance", "ZTDDR_ShowHeadOfDataWhenRecording",
        "ZTDDR_UseBlackForConnectingLine", "ZTDDR_FillDescenderOrRectangle", "ZTDDR_LockRenderer",
        "ZTDDR_NoneSelected", // ShowCurveFits has no key of its own
        "ZTDDR_NoneSelected", // nor has anything past the last property
    };
    // Goes one past the last property: 39 is ShowCurveFits and 40 has no property, and both must
    // fall back to the name for nothing selected.
    for (int value = 0; value <= 40; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(p.GetUndoRedoName(static_cast<Props::AvailableProperties>(value)),
                  QString::fromLatin1(names[value]));
    }
}

TEST(ZDataRenderBasicProperties, EffectiveAndInactiveColours) {
    // The alpha of 200 differs from each alpha the rules can produce from the opacities below, so
    // the result shows whether the colour's own alpha was kept.
    const QColor base(10, 20, 30, 200);
    struct Case { bool active; int strategy; bool applyMaster; double master; QColor expected; };
    // An active renderer uses the base colour, with the master opacity as alpha if that is
    // applied. An inactive one follows the strategy. 2 keeps the base colour at alpha 80, or at
    // half the master opacity: 25 / 2 = 12.5 becomes 12, and 1 / 2 becomes 0 and is raised to 1. 1
    // takes the grey inactive colour, at alpha 255 or at the master opacity. Other values, such as
    // 0 and 7, keep the base colour untouched even when the master opacity is applied. A master
    // opacity of 300 ends at 255.
    const Case cases[] = {
        {true, 2, false, 25.0, base},                      // active ignores the strategy
        {true, 1, true, 25.0, QColor(10, 20, 30, 25)},     // active with master opacity
        {false, 2, false, 25.0, QColor(10, 20, 30, 80)},
        {false, 2, true, 25.0, QColor(10, 20, 30, 12)},    // half of 25, truncated
        {false, 2, true, 1.0, QColor(10, 20, 30, 1)},      // half of 1, raised to 1
        {false, 1, false, 25.0, QColor(235, 235, 235, 255)},
        {false, 1, true, 25.0, QColor(235, 235, 235, 25)},
        {false, 0, true, 25.0, base},                      // own alpha
        {false, 7, false, 25.0, base},
        {true, 2, true, 300.0, QColor(10, 20, 30, 255)},   // an alpha QColor accepts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " strategy " << c.strategy << " master "
                                        << c.applyMaster << " " << c.master);
        Props p;
        p.SetBaseColor(base);
        p.SetActive(c.active);
        p.SetColorChoiceStrategy(c.strategy);
        p.SetApplyMasterOpacity(c.applyMaster);
        p.SetMasterOpacity(c.master);
        // rgba() reduces both colours to 8 bits per channel, so differences in how QColor stores
        // them internally do not matter.
        EXPECT_EQ(p.GetEffectiveColor().rgba(), c.expected.rgba());
        // While the renderer is inactive the effective colour and the inactive colour must agree.
        // For an active one nothing is claimed about the inactive colour.
        if (!c.active) {
            EXPECT_EQ(p.GetInactiveColor().rgba(), c.expected.rgba());
        }
    }
}

TEST(ZDataRenderBasicProperties, CopyPropertiesCopiesItsSubsetInOrderWithHooks) {
    CountingProperties source;
    SetEverything(source);
    // The font is not touched by SetEverything and is not in the snapshot, so it is set and
    // compared separately.
    source.SetFont(QFont(QStringLiteral("DejaVu Serif"), 17));
    CountingProperties target;
    // Taken before the copy, because settings outside the copied subset must still have these
    // values afterwards.
    const QMap<QString, QString> before = Snapshot(target);
    target.CopyProperties(source);

    // The subset is easy to misjudge: ApplyMasterOpacity is copied but MasterOpacity is not, and
    // the mode and median statistics stay behind while the other statistics go along. The order of
    // this list has no meaning; the order of the hooks is checked further down.
    const QStringList copied = {"LineThicknessSetting", "ShowConnectingLines", "ConnectingLineStyle",
                                "ColorChoiceStrategy", "ShowDataPoints", "DataPointSize",
                                "ShowHeadOfDataWhenRecording", "DataPointAppearance", "UseSolidLine",
                                "ApplyMasterOpacity", "AntialiasedDrawing", "ShowDataSymbol", "DataSymbolSize",
                                "ShowSelectedStatistics", "ShowMinimumStatistic", "ShowMaximumStatistic",
                                "ShowMeanStatistic", "ShowStandardDeviationStatistic",
                                "ShowStandardDeviationStatisticGradient", "StatisticsOpacity",
                                "ShowNonTimeIndependentStatistics", "UseBlackForConnectingLine",
                                "FillDescenderOrRectangle", "ShowIndependentUncertainty",
                                "ShowDependentUncertainty"};
    const QMap<QString, QString> from = Snapshot(source), after = Snapshot(target);
    // Each setting of the snapshot must either equal the source or be unchanged in the target. A
    // newly added setting therefore counts as not copied until its name is put into the list.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value(), copied.contains(it.key()) ? from[it.key()] : before[it.key()]);
    }
    EXPECT_EQ(target.GetFont(), source.GetFont());
    EXPECT_TRUE(target.GetUsageName().isEmpty());

    // One entry for each of the 25 copied settings plus the font, in exactly the order of the
    // copy. The two uncertainty settings are recorded under their setters' names and not as
    // On...Changed hooks. target was not modified before the copy, so its record holds nothing
    // else.
    const QStringList hooks = {
        "OnLineThicknessSettingChanged", "OnShowConnectingLinesChanged", "OnConnectingLineStyleChanged",
        "OnColorChoiceStrategyChanged", "OnShowDataPointsChanged", "OnDataPointSizeChanged",
        "OnShowHeadOfDataWhenRecordingChanged", "OnDataPointAppearanceChanged", "OnUseSolidLineChanged",
        "OnApplyMasterOpacityChanged", "OnAntialiasedDrawingChanged", "OnShowDataSymbolChanged",
        "OnDataSymbolSizeChanged", "OnShowSelectedStatisticsChanged", "OnShowMinimumStatisticChanged",
        "OnShowMaximumStatisticChanged", "OnShowMeanStatisticChanged",
        "OnShowStandardDeviationStatisticChanged", "OnShowStandardDeviationStatisticGradientChanged",
        "OnStatisticsOpacityChanged", "OnShowNonTimeIndependentStatisticChanged", "OnFontChanged",
        "OnUseBlackForConnectingLineChanged", "OnFillDescenderOrRectangleChanged",
        "SetShowIndependentUncertainty", "SetShowDependentUncertainty"};
    EXPECT_EQ(target.order, hooks);

    struct Case { double from, copied; };
    // Copying bounds the opacity. Values above 1 become 1, and values of 0 or less become 0.05.
    // The 0.05 replaces an unusable value and is not a lower limit, since 0.01 is copied as it is.
    const Case opacities[] = {{1.5, 1.0}, {1.0, 1.0}, {0.0, 0.05}, {-2.0, 0.05}, {0.01, 0.01}, {0.7, 0.7}};
    for (const Case &c : opacities) {
        SCOPED_TRACE(c.from);
        source.SetStatisticsOpacity(c.from);
        target.CopyProperties(source);
        EXPECT_DOUBLE_EQ(target.GetStatisticsOpacity(), c.copied);
    }
}

// The size comes from the setting made earlier, whatever size the passed symbol has.
TEST(ZDataRenderBasicProperties, SetDataSymbolTakesTheSymbolAtTheDataSymbolSize) {
    CountingProperties p;
    p.SetDataSymbolSize(21);
    ZDataSymbol symbol(ZDataSymbol::Diamond);
    symbol.SetColor(ZColor(qRgb(0, 128, 255)));
    // Drops the call recorded for the size, so the final check sees only what SetDataSymbol
    // triggers.
    p.Reset();
    p.SetDataSymbol(symbol);
    EXPECT_EQ(p.GetDataSymbol().GetSymbol().GetShape(), ZDataSymbol::Diamond);
    // The mask removes the alpha byte. qRgb sets it to 255, and the test makes no claim about the
    // alpha that ZColor keeps.
    EXPECT_EQ(p.GetDataSymbol().GetSymbol().GetColor().GetValue() & 0xffffffu, qRgb(0, 128, 255) & 0xffffffu);
    EXPECT_EQ(p.GetDataSymbol().GetSymbol().GetSize(), 21);
    // The SVG text has to exist together with the symbol, since it is the second form in which the
    // symbol is held.
    EXPECT_FALSE(p.GetDataSymbol().GetSvgData().isEmpty());
    // The whole map is compared, so taking the symbol must run its own hook once and must not run
    // the size hook in addition.
    EXPECT_EQ(p.calls, (QMap<QString, int>{{"OnDataSymbolChanged", 1}}));
}

// The saved element as Python's ElementTree reads it: attribute texts, integers through int(),
// doubles through float(), and the base colour's child.
TEST(ZDataRenderBasicProperties, SavedElementReadByPython) {
    Props p;
    SetEverything(p);
    Doc doc;
    p.SaveAttributes(doc.parent);
    // The directory is removed at the end of the test, so Python has to read the file before then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("renderer.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(doc.document.toByteArray());
    // Closing flushes the buffered text; without it Python could find a file that is still
    // incomplete.
    file.close();

    // The four doubles go through float() and repr(), so 40.5 and 40.50 would count as equal. The
    // other attributes stay raw text, which fixes their exact spelling in the file. The assertions
    // also require exactly one settings element, holding exactly one child, the base colour.
    const char *script = R"(
import sys, json
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
els = root.findall('ZTwoDimensionDataRenderBasicProperties')
assert len(els) == 1, len(els)
e = els[0]
doubles = {'ZTDDRBPMasterOpacity', 'ZTDDRBPStatisticsOpacity', 'ZTDDRBPIndependentOffset', 'ZTDDRBPDependentOffset'}
out = {k: (repr(float(v)) if k in doubles else v) for k, v in e.attrib.items()}
kids = list(e)
assert len(kids) == 1 and kids[0].tag == 'ZTDDRBPBaseColor', [k.tag for k in kids]
out['child'] = ','.join(str(int(kids[0].get(c))) for c in 'RGBA')
print(json.dumps(out))
)";
    QByteArray output;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &output, {path})) << output.constData();
    const QJsonObject read = QJsonDocument::fromJson(output).object();

    // These names are the file format and do not always follow the setting's name:
    // DataSmoothingSpan is stored as ZTDDRBPSmoothingPointCount, and
    // ShowNonTimeIndependentStatistics loses its final s. Most flags are written as 0 or 1; the
    // last two are written as TRUE. The line style 4 is Qt::DashDotLine.
    const QMap<QString, QString> expected = {
        {"ZTDDRBPUsageName", "Absorbance <run 2> & more"}, {"child", "10,20,30,40"},
        {"ZTDDRBPLineStyle", "4"}, {"ZTDDRBPShowRenderer", "0"}, {"ZTDDRBPLockRenderer", "1"},
        {"ZTDDRBPShowCurveFits", "1"}, {"ZTDDRBPActive", "0"}, {"ZTDDRBPColorChoiceStrategy", "1"},
        {"ZTDDRBPShowConnectingLines", "0"}, {"ZTDDRBPConnectingLineStyle", "3"},
        {"ZTDDRBPLineThicknessSetting", "4"}, {"ZTDDRBPUseSolidLine", "0"}, {"ZTDDRBPShowDataPoints", "0"},
        {"ZTDDRBPDataPointSize", "5"}, {"ZTDDRBPShowDataSymbol", "1"}, {"ZTDDRBPDataSymbolSize", "21"},
        {"ZTDDRBPApplyMasterOpacity", "1"}, {"ZTDDRBPMasterOpacity", "40.5"},
        {"ZTDDRBPAntialiasedDrawing", "0"}, {"ZTDDRBPShowSelectedStatistics", "1"},
        {"ZTDDRBPShowMinimumStatistic", "1"}, {"ZTDDRBPShowMaximumStatistic", "1"},
        {"ZTDDRBPShowMeanStatistic", "0"}, {"ZTDDRBPShowStandardDeviationStatistic", "1"},
        {"ZTDDRBPShowStandardDeviationStatisticGradient", "0"}, {"ZTDDRBPShowModeStatistic", "1"},
        {"ZTDDRBPShowMedianStatistic", "1"}, {"ZTDDRBPStatisticsOpacity", "0.25"},
        {"ZTDDRBPShowNonTimeIndependentStatistic", "1"}, {"ZTDDRBPSmoothingPointCount", "7"},
        {"ZTDDRBPIndependentOffset", "-1.5"}, {"ZTDDRBPDependentOffset", "2.75"},
        {"ZTDDRBPShowUncertainty", "0"}, {"ZTDDRBPShowIndependentUncertainty", "1"},
        {"ZTDDRBPShowDependentUncertainty", "1"}, {"ZTDDRBPShowAreaUnderCurve", "1"},
        {"ZTDDRBPDataPointAppearance", "2"}, {"ZTDDRBPShowHeadOfDataWhenRecording", "0"},
        {"ZTDDRBPUseBlackForConnectingLine", "TRUE"}, {"ZTDDRBPFillDescenderOrRectangle", "TRUE"},
    };
    // The size catches an attribute that is written but not listed here, while the loop catches
    // one that is missing or different.
    EXPECT_EQ(read.size(), expected.size()) << output.constData();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(read.value(it.key()).toString(), it.value()) << it.key().toStdString();

    // Defaults: the two DomUtils booleans are "FALSE".
    Props defaults;
    // Needed because the full set above turned both flags on, so it only showed the text for true.
    Doc plain;
    defaults.SaveAttributes(plain.parent);
    const QDomElement e = plain.parent.firstChildElement(Props::ElementName);
    EXPECT_EQ(e.attribute("ZTDDRBPUseBlackForConnectingLine"), QStringLiteral("FALSE"));
    EXPECT_EQ(e.attribute("ZTDDRBPFillDescenderOrRectangle"), QStringLiteral("FALSE"));
}

TEST(ZDataRenderBasicProperties, SaveRestoreRoundTripKeepsEverySetting) {
    Props source;
    SetEverything(source);
    // The sum is 0.30000000000000004 in binary arithmetic. Written with fewer digits it would come
    // back as 0.3.
    source.SetIndependentOffset(0.1 + 0.2); // needs all 17 digits
    // Close to zero but not zero, so a fixed number of decimals would lose it entirely.
    source.SetDependentOffset(-1e-300);
    Doc doc;
    source.SaveAttributes(doc.parent);
    // Going through bytes and a second parse checks the text form, and not merely the nodes in
    // memory.
    const QByteArray xml = doc.document.toByteArray();

    Doc reread(xml);
    CountingProperties target;
    target.RestoreAttributes(reread.parent);
    // Only meaningful because SetEverything left no setting at its default: one that restoring
    // skipped would show up with the default value in target.
    EXPECT_EQ(Snapshot(target), Snapshot(source));
    EXPECT_EQ(target.GetUsageName(), source.GetUsageName());
    EXPECT_EQ(target.calls.value("OnShowRendererChanged"), 1);
    EXPECT_EQ(target.calls.value("OnActiveChanged"), 1);
    EXPECT_EQ(target.calls.value("OnBaseColorChanged"), 1);
    EXPECT_EQ(target.calls.value("OnShowHeadOfDataWhenRecordingChanged"), 1);
    // OnActiveChanged has to come last, so that whatever reacts to it finds the other settings
    // already restored.
    EXPECT_EQ(target.order.last(), QStringLiteral("OnActiveChanged"));

    // No element of ours: nothing changes and no hook runs.
    QDomDocument other;
    // The parent exists but has no settings element inside it.
    QDomElement empty = other.createElement(QStringLiteral("Renderer"));
    other.appendChild(empty);
    // Clears only the recorded calls. The settings stay, as the comparison with source after the
    // second restore relies on.
    target.Reset();
    target.RestoreAttributes(empty);
    EXPECT_EQ(Snapshot(target), Snapshot(source));
    EXPECT_EQ(target.Total(), 0);
}

// Elements written by Python, as an older or foreign file may hold them.
TEST(ZDataRenderBasicProperties, RestoresElementsWrittenByPython) {
    // Prints one line of XML per case, so line i belongs to case i. A colour of null arrives in
    // Python as None, and then no colour child is written at all.
    const char *script = R"(
import sys, json
import xml.etree.ElementTree as ET
for attrs, colour in json.loads(sys.argv[1]):
    root = ET.Element('Renderer')
    e = ET.SubElement(root, 'ZTwoDimensionDataRenderBasicProperties', attrs)
    if colour is not None:
        ET.SubElement(e, 'ZTDDRBPBaseColor', colour)
    print(ET.tostring(root, encoding='unicode'))
)";
    // check runs after the element was restored over the preset values in the loop below, so it
    // can tell a value that was kept from one that was read.
    struct Case {
        const char *name;
        QJsonObject attributes;
        QJsonValue colour;
        std::function<void(CountingProperties &)> check;
    };
    // A complete colour with four numbers in range, which is taken. The cases below leave out
    // channels, use 300 for the alpha or put a letter in place of a number, and then the present
    // colour is kept as a whole instead of being changed channel by channel.
    const QJsonObject rgba{{"R", "1"}, {"G", "2"}, {"B", "3"}, {"A", "4"}};
    const std::vector<Case> cases = {
        {"integers as flags", {{"ZTDDRBPActive", "2"}, {"ZTDDRBPShowDataPoints", "true"},
                               {"ZTDDRBPShowMeanStatistic", "0"}, {"ZTDDRBPShowModeStatistic", "-1"}},
         rgba, [](CountingProperties &p) {
             // A flag is read as an integer and any number other than 0 counts as true, hence 2
             // and -1 switch on. The text "true" is not a number and so reads as false.
             EXPECT_TRUE(p.GetActive());
             EXPECT_FALSE(p.GetShowDataPoints());
             EXPECT_FALSE(p.GetShowMeanStatistic());
             EXPECT_TRUE(p.GetShowModeStatistic());
             EXPECT_EQ(p.GetBaseColor(), QColor(1, 2, 3, 4));
         }},
        {"older file", {{"ZTDDRBPLineStyle", "2"}}, QJsonValue::Null, [](CountingProperties &p) {
             EXPECT_FALSE(p.GetShowRenderer()); // kept, no hook
             EXPECT_EQ(p.calls.value("OnShowRendererChanged"), 0);
             EXPECT_TRUE(p.GetLockRenderer());
             EXPECT_EQ(p.calls.value("OnLockRendererChanged"), 0);
             // Preset to 3, so a missing appearance is set to 0, unlike the sizes below, which
             // keep their present values.
             EXPECT_EQ(p.GetDataPointAppearance(), 0);
             EXPECT_EQ(p.GetDataPointSize(), 9); // kept
             EXPECT_EQ(p.GetDataSymbolSize(), 30); // kept
             EXPECT_FALSE(p.GetShowHeadOfDataWhenRecording()); // kept, no hook
             EXPECT_EQ(p.calls.value("OnShowHeadOfDataWhenRecordingChanged"), 0);
             EXPECT_EQ(p.GetBaseColor(), QColor(200, 100, 50)); // kept
             EXPECT_EQ(p.GetLineStyle(), 2);
             EXPECT_FALSE(p.GetShowConnectingLines()); // missing reads as 0
             // Neither the preset nor the default of 25: a missing master opacity reads as 0.
             EXPECT_DOUBLE_EQ(p.GetMasterOpacity(), 0.0);
             EXPECT_FALSE(p.GetUseBlackForConnectingLine());
             // Runs even though the file has no Active attribute, while the settings that are kept
             // stay silent.
             EXPECT_EQ(p.calls.value("OnActiveChanged"), 1);
         }},
        {"empty sizes kept", {{"ZTDDRBPDataPointSize", ""}, {"ZTDDRBPDataSymbolSize", ""},
                              {"ZTDDRBPShowRenderer", "1"}, {"ZTDDRBPDataPointAppearance", "4"}},
         QJsonObject{{"R", "9"}, {"G", "9"}}, [](CountingProperties &p) {
             // Empty text counts as missing for the two sizes, so the presets 9 and 30 remain.
             EXPECT_EQ(p.GetDataPointSize(), 9);
             EXPECT_EQ(p.GetDataSymbolSize(), 30);
             EXPECT_TRUE(p.GetShowRenderer());
             EXPECT_EQ(p.calls.value("OnShowRendererChanged"), 1);
             EXPECT_EQ(p.GetDataPointAppearance(), 4);
             EXPECT_EQ(p.GetBaseColor(), QColor(200, 100, 50)); // a partial colour is not taken
         }},
        {"colour out of range", {}, QJsonObject{{"R", "1"}, {"G", "2"}, {"B", "3"}, {"A", "300"}},
         [](CountingProperties &p) { EXPECT_EQ(p.GetBaseColor(), QColor(200, 100, 50)); }},
        {"colour not a number", {}, QJsonObject{{"R", "x"}, {"G", "2"}, {"B", "3"}, {"A", "4"}},
         [](CountingProperties &p) { EXPECT_EQ(p.GetBaseColor(), QColor(200, 100, 50)); }},
        {"DomUtils booleans", {{"ZTDDRBPUseBlackForConnectingLine", "1"}, {"ZTDDRBPFillDescenderOrRectangle", "yes"},
                               {"ZTDDRBPShowNonTimeIndependentStatistic", "1"},
                               {"ZTDDRBPShowHeadOfDataWhenRecording", "1"}},
         QJsonValue::Null, [](CountingProperties &p) {
             // These two accept "1" besides the TRUE that is written. Another text, such as "yes",
             // reads as false.
             EXPECT_TRUE(p.GetUseBlackForConnectingLine());
             EXPECT_FALSE(p.GetFillDescenderOrRectangle());
             EXPECT_TRUE(p.GetShowNonTimeIndependentStatistics());
             // The opposite of the preset, and its hook runs once because the attribute is
             // present. In the older file above it is absent, so the value stays and the hook is
             // silent.
             EXPECT_TRUE(p.GetShowHeadOfDataWhenRecording());
             EXPECT_EQ(p.calls.value("OnShowHeadOfDataWhenRecordingChanged"), 1);
         }},
    };
    // Each row is a pair that the Python loop unpacks into the attributes and the colour.
    QJsonArray rows;
    for (const Case &c : cases)
        rows.append(QJsonArray{c.attributes, c.colour});
    QByteArray output;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &output,
                          {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))}))
        << output.constData();
    // trimmed() removes the newline after the last line, which would otherwise give split an extra
    // empty entry and break the count.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // Must hold before the loop, because lines are matched to cases by index alone.
    ASSERT_EQ(lines.size(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CountingProperties p;
        // The presets differ from the defaults, for instance a point size of 9 against 2 and a
        // symbol size of 30 against 13. A value that is kept can thus be told from one that fell
        // back to its default.
        p.SetShowRenderer(false);
        p.SetLockRenderer(true);
        p.SetDataPointAppearance(3);
        p.SetDataPointSize(9);
        p.SetDataSymbolSize(30);
        p.SetShowHeadOfDataWhenRecording(false);
        p.SetBaseColor(QColor(200, 100, 50));
        // Forgets the hooks run by the presets, so the counts in check come from the restore only.
        p.Reset();
        Doc doc(lines[static_cast<int>(i)]);
        p.RestoreAttributes(doc.parent);
        cases[i].check(p);
    }
}

// Values outside what drawing accepts, one attribute per element written by Python.
TEST(ZDataRenderBasicProperties, RestoreBoundsWhatItReads) {
    // expected is a double for integer settings too, so one table and one comparison serve both
    // kinds.
    struct Case { const char *attribute, *text; double expected; };
    // Sizes and opacities move to the nearest limit: master opacity 0 to 255, thickness and point
    // size 0 to 64, symbol size 1 to 256, statistics opacity 0.05 to 1. Choices are not moved to
    // the nearest value but replaced by their default: a line style outside 0 to 6 becomes 1, a
    // colour strategy outside 0 to 2 becomes 2. An offset that is infinite or not a number becomes
    // 0, while 1e300 is finite and stays. A negative smoothing count becomes 0.
    const Case cases[] = {
        {"ZTDDRBPMasterOpacity", "128.5", 128.5},
        {"ZTDDRBPMasterOpacity", "300", 255},
        {"ZTDDRBPMasterOpacity", "-5", 0},
        {"ZTDDRBPMasterOpacity", "inf", 255},
        {"ZTDDRBPMasterOpacity", "nan", 77}, // keeps the current value
        {"ZTDDRBPStatisticsOpacity", "0.4", 0.4},
        {"ZTDDRBPStatisticsOpacity", "inf", 1},
        {"ZTDDRBPStatisticsOpacity", "-inf", 0.05},
        {"ZTDDRBPStatisticsOpacity", "nan", 0.3}, // keeps the current value
        {"ZTDDRBPLineThicknessSetting", "7", 7},
        {"ZTDDRBPLineThicknessSetting", "100", 64},
        {"ZTDDRBPLineThicknessSetting", "-3", 0},
        {"ZTDDRBPDataPointSize", "64", 64},
        {"ZTDDRBPDataPointSize", "65", 64},
        {"ZTDDRBPDataPointSize", "-1", 0},
        {"ZTDDRBPDataSymbolSize", "20", 20},
        {"ZTDDRBPDataSymbolSize", "0", 1},
        {"ZTDDRBPDataSymbolSize", "1000", 256},
        {"ZTDDRBPLineStyle", "6", 6},
        {"ZTDDRBPLineStyle", "0", 0},
        {"ZTDDRBPLineStyle", "7", 1},
        {"ZTDDRBPLineStyle", "-1", 1},
        {"ZTDDRBPColorChoiceStrategy", "0", 0},
        {"ZTDDRBPColorChoiceStrategy", "3", 2},
        {"ZTDDRBPColorChoiceStrategy", "-1", 2},
        {"ZTDDRBPIndependentOffset", "-2.5", -2.5},
        {"ZTDDRBPIndependentOffset", "inf", 0},
        {"ZTDDRBPIndependentOffset", "nan", 0},
        {"ZTDDRBPDependentOffset", "-inf", 0},
        {"ZTDDRBPDependentOffset", "1e300", 1e300},
        {"ZTDDRBPSmoothingPointCount", "5", 5},
        {"ZTDDRBPSmoothingPointCount", "-4", 0},
    };
    // One attribute per element, so the outcome of a row cannot depend on another value in the
    // same element.
    const char *script = R"(
import sys, json
import xml.etree.ElementTree as ET
for name, text in json.loads(sys.argv[1]):
    root = ET.Element('Renderer')
    ET.SubElement(root, 'ZTwoDimensionDataRenderBasicProperties', {name: text})
    print(ET.tostring(root, encoding='unicode'))
)";
    QJsonArray rows;
    for (const Case &c : cases)
        rows.append(QJsonArray{c.attribute, c.text});
    QByteArray output;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &output,
                          {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))}))
        << output.constData();
    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)));

    // Maps the attribute's name in the file to the getter that shows it, with integers widened to
    // double. A new attribute in the table needs an entry here: looking up an unknown key in a
    // const QMap gives an empty std::function, and calling that throws.
    const QMap<QString, std::function<double(const Props &)>> read = {
        {"ZTDDRBPMasterOpacity", [](const Props &p) { return p.GetMasterOpacity(); }},
        {"ZTDDRBPStatisticsOpacity", [](const Props &p) { return p.GetStatisticsOpacity(); }},
        {"ZTDDRBPLineThicknessSetting", [](const Props &p) { return p.GetLineThicknessSetting(); }},
        {"ZTDDRBPDataPointSize", [](const Props &p) { return p.GetDataPointSize(); }},
        {"ZTDDRBPDataSymbolSize", [](const Props &p) { return p.GetDataSymbolSize(); }},
        {"ZTDDRBPLineStyle", [](const Props &p) { return p.GetLineStyle(); }},
        {"ZTDDRBPColorChoiceStrategy", [](const Props &p) { return p.GetColorChoiceStrategy(); }},
        {"ZTDDRBPIndependentOffset", [](const Props &p) { return p.GetIndependentOffset(); }},
        {"ZTDDRBPDependentOffset", [](const Props &p) { return p.GetDependentOffset(); }},
        {"ZTDDRBPSmoothingPointCount", [](const Props &p) { return p.GetDataSmoothingSpan(); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << c.attribute << "=" << c.text);
        Props p;
        // 77 and 0.3 are neither defaults nor limits, so the "nan" rows can only pass if restoring
        // leaves the present value alone.
        p.SetMasterOpacity(77);
        p.SetStatisticsOpacity(0.3);
        Doc doc(lines[static_cast<int>(i)]);
        p.RestoreAttributes(doc.parent);
        // Only the attribute named in the row is read back; the others were absent from the
        // element. The comparison allows for rounding relative to the number's size, which suits
        // both 0.05 and 1e300.
        EXPECT_DOUBLE_EQ(read[QString::fromLatin1(c.attribute)](p), c.expected);
    }
}
