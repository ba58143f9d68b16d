/*
 * Drives a tool panel through its slots and its save, open and apply calls, then compares what the
 * tools show with what the fakes behind it recorded. A mask picks the tools, and the getter of a
 * tool left out gives null, hence the checks in loops over several masks. Run values go into
 * mParameters first and are pulled in by selecting or activating the run; values sent to the
 * spectrometer arrive as text in mSettings.mLog, cleared before the step under test. Edits commit
 * at once on Return or later by a 2 s timer, which needs the event loop.
 */
#include "app/pages/IntegrationTimeTool.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SampleRateTool.h"
#include "app/pages/SavitzkyGolaySmoothingTool.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerPageToolsTabFrame.h"

#include "app/dialogs/FakeDialogController.h"

#include "gui/foundation/ZToolButton.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZConfigurableMeasurement.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/module/ZModuleInstance.h"

#include "base/PythonRunner.h"

#include "app/pages/PageToolsTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include "base/support/EventLoopHelpers.h"

#include <QSignalSpy>
#include <QTest>
#include <QSlider>
#include <QTemporaryDir>

using namespace PageToolsTest;
using namespace SpectrometerTypes;

namespace {

// Each bit adds a tool, as the lists in MasksBuildTheirTools show: 0x2d and 0x2b share 0x01, 0x08
// and 0x20 (run name, scans, Savitzky-Golay) and differ in 0x04 (integration time) against 0x02
// (wavelength).
constexpr int LightMask = 0x2d;
constexpr int SolutionMask = 0x2b;
// Equals 0x2d | 0x2b, so this panel has both the integration time and the wavelength tool.
constexpr int FluorescenceMask = 0x2f;
// 0x80 | 0x100 | 0x200 shares no bit with the three masks above, so the time panel has no run-name
// tool.
constexpr int TimeMask = 0x380;

// Pairs a mask with its page and measurement type. Masks without a case of their own, such as 0x50
// or 0x10, take the default branch and become a solution page with the fluorescence measurement,
// because only SolutionMask picks absorbance there.
std::unique_ptr<SpectrometerPageTools> MakePanel(int mask) {
    switch (mask) {
    case TimeMask:
        return std::make_unique<SpectrometerPageTools>(mask, PageType::TimePage, TimeAbsorbanceMeasurement, 0);
    case LightMask:
        return std::make_unique<SpectrometerPageTools>(mask, PageType::AnalyzeLightPage, IntensityMeasurement, 1);
    default:
        return std::make_unique<SpectrometerPageTools>(mask, PageType::AnalyzeSolutionPage,
                                                       mask == SolutionMask ? AbsorbanceMeasurement : Fluorescence405Measurement, 2);
    }
}

// The tools of the inner frame's column, top to bottom, by class.
QStringList ToolOrder(SpectrometerPageTools &panel) {
    QStringList names;
    // The layout is walked rather than the child list, because children are listed in the order
    // they were added to the parent, which need not be the order on screen.
    QLayout *layout = panel.GetInnerFrame()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // Layout items that hold a spacer or a nested layout have no widget; skipping them keeps
        // stretches out of the expected lists.
        if (widget)
            names << QString::fromLatin1(widget->metaObject()->className());
    }
    return names;
}

}  // namespace

using PageToolsPanel = PageToolsFixture;

// Each page's mask builds its tools in order with separators between them; 0x40 builds nothing.
TEST_F(PageToolsPanel, MasksBuildTheirTools) {
    // Separators are plain QFrames, so their class name is enough to tell them from the tools.
    const QString sep = QStringLiteral("QFrame");
    struct Case {
        int mask;
        QStringList tools;
    };
    // A separator is expected between two neighbours, not at either end: the five fluorescence
    // tools need four separators, and the single tool of 0x50 needs none.
    const Case cases[] = {
        {LightMask,
         {"RunNameEditorTool", sep, "IntegrationTimeTool", sep, "NumberOfScansToAverageTool", sep, "SavitzkyGolaySmoothingTool"}},
        {SolutionMask,
         {"RunNameEditorTool", sep, "AnalysisWavelengthTool", sep, "NumberOfScansToAverageTool", sep,
          "SavitzkyGolaySmoothingTool"}},
        {FluorescenceMask,
         {"RunNameEditorTool", sep, "AnalysisWavelengthTool", sep, "IntegrationTimeTool", sep, "NumberOfScansToAverageTool",
          sep, "SavitzkyGolaySmoothingTool"}},
        {TimeMask, {"SampleRateTool", sep, "BandwidthTool", sep, "LineFitTool"}},
        {0x50, {"SmoothingTool"}},
    };
    for (const Case &c : cases) {
        // The trace prints the mask in decimal, so a failure with LightMask (0x2d) reads 45.
        SCOPED_TRACE(c.mask);
        auto panel = MakePanel(c.mask);
        EXPECT_EQ(ToolOrder(*panel), c.tools);
        EXPECT_EQ(panel->objectName(), QStringLiteral("PageToolBarFrame"));
        EXPECT_EQ(panel->width() >= 0, true);
        EXPECT_EQ(panel->GetAnimatedWidth(), 284);
        EXPECT_TRUE(panel->IsExpanded());
        // This loop checks the size of the separators it finds and passes when there are none;
        // that the right number exists is settled by ToolOrder above.
        for (QFrame *separator : panel->GetInnerFrame()->findChildren<QFrame *>(QStringLiteral("ToolSeparator"))) {
            EXPECT_EQ(separator->minimumHeight(), 1);
            EXPECT_EQ(separator->maximumHeight(), 1);
            EXPECT_EQ(separator->maximumWidth(), 180);
        }
    }
    // Without a run-name tool there is no current run and run 0 changes nothing.
    auto time = MakePanel(TimeMask);
    int run = 5;
    EXPECT_FALSE(time->GetCurrentRun(run));
    // The value is read from the tool instead of written out, so the check holds whatever the
    // default bandwidth is.
    const int bandwidth = time->GetBandwidthTool()->GetValue();
    time->SlotRunItemSelected(0);
    EXPECT_EQ(time->GetBandwidthTool()->GetValue(), bandwidth);
}

// What each page's mask sends to the spectrometer when the page becomes active.
TEST_F(PageToolsPanel, ApplyToSpectrometerPerMask) {
    struct Case {
        int mask;
        QStringList settings;
    };
    // Tool values are converted on the way out: 37 is sent as 37000 and 35 as 3.5, while scans and
    // smoothing span go out unchanged. Sample rate, line fit and Savitzky-Golay have no line here,
    // so the exact comparison also proves that they add nothing to the log.
    const Case cases[] = {
        {LightMask, {"IntegrationTime 37000", "Averaging 4"}},
        {SolutionMask, {"Averaging 4"}},
        {FluorescenceMask, {"IntegrationTime 37000", "Averaging 4"}},
        {TimeMask, {"Bandwidth 3.5"}},
        {0x10, {"SmoothingSpan 6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        auto panel = MakePanel(c.mask);
        // 37 and 4 differ from the defaults 10 and 1 of integration time and scans, so a panel
        // that sent defaults instead of its current values would fail.
        if (panel->GetIntegrationTimeTool())
            panel->GetIntegrationTimeTool()->SetValue(37);
        if (panel->GetScansTool())
            panel->GetScansTool()->SetValue(4);
        if (panel->GetSmoothingTool())
            panel->GetSmoothingTool()->SetValue(6);
        if (panel->GetBandwidthTool())
            panel->GetBandwidthTool()->SetValue(35);
        // Cleared after the tools are set, so that anything those calls logged is not counted as
        // the work of ApplyToSpectrometer.
        mSettings.mLog.clear();
        panel->ApplyToSpectrometer(c.mask);
        EXPECT_EQ(mSettings.mLog, c.settings);
        // Another page's mask sends only what both have.
        mSettings.mLog.clear();
        // 0 has no bit in common with the panel's own mask, so no tool may send its value,
        // although all of them still hold one.
        panel->ApplyToSpectrometer(0);
        EXPECT_TRUE(mSettings.mLog.isEmpty());
    }
    // Without a spectrometer nothing is applied, not even the Savitzky-Golay lock.
    mConnected = false;
    auto panel = MakePanel(LightMask);
    // The entry is reset first, so name and lock are the only values this test gives the run.
    mParameters.mRuns[3] = {};
    mParameters.mRuns[3].name = QStringLiteral("Lamp");
    mParameters.mRuns[3].lock = 1;
    panel->SlotRunActivated(3);
    // The lock has to be off before the next call, otherwise a checked button would not show
    // whether ApplyToSpectrometer had set it.
    panel->ResetRunTools();
    panel->ApplyToSpectrometer(LightMask);
    EXPECT_FALSE(panel->GetSGSmoothingTool()->GetLockButton()->isChecked());
    mConnected = true;
    // The same call with a spectrometer brings back the lock of run 3 without the run being
    // activated again, so the panel still knows its run after ResetRunTools.
    panel->ApplyToSpectrometer(LightMask);
    EXPECT_TRUE(panel->GetSGSmoothingTool()->GetLockButton()->isChecked());
}

// Recording enables the acquisition tools and the named run; stopping reverses it.
TEST_F(PageToolsPanel, RecordingStates) {
    auto light = MakePanel(LightMask);
    EXPECT_FALSE(light->GetIntegrationTimeTool()->isEnabled());
    EXPECT_FALSE(light->GetScansTool()->isEnabled());
    EXPECT_FALSE(light->GetRunNameTool()->isEnabled());
    // With no run chosen the label shows a placeholder that depends on the page: this text for a
    // light source, "Solution Name" on the solution page below.
    EXPECT_EQ(light->GetRunNameTool()->GetLabel()->text(), QStringLiteral("Light Source Name"));
    // The name must be in the parameters before recording starts, because SetRecordingStarted
    // looks it up to fill the label and enable the tool. Run 9 further down has no name, and its
    // tool stays disabled.
    mParameters.mRuns[2].name = QStringLiteral("Sodium lamp");
    light->SetRecordingStarted(2);
    EXPECT_TRUE(light->GetIntegrationTimeTool()->isEnabled());
    EXPECT_TRUE(light->GetScansTool()->isEnabled());
    EXPECT_TRUE(light->GetRunNameTool()->isEnabled());
    EXPECT_EQ(light->GetRunNameTool()->GetLabel()->text(), QStringLiteral("Sodium lamp"));
    // Starts at 0 so that the 2 checked below can only have been written by GetCurrentRun.
    int run = 0;
    EXPECT_TRUE(light->GetCurrentRun(run));
    EXPECT_EQ(run, 2);
    light->SetRecordingStopped();
    EXPECT_FALSE(light->GetIntegrationTimeTool()->isEnabled());
    // Forgetting the run is a step of its own after stopping: it disables the name tool and leaves
    // the panel without a current run.
    light->ForgetRun(2);
    EXPECT_FALSE(light->GetRunNameTool()->isEnabled());
    EXPECT_FALSE(light->GetCurrentRun(run));

    auto solution = MakePanel(SolutionMask);
    EXPECT_EQ(solution->GetRunNameTool()->GetLabel()->text(), QStringLiteral("Solution Name"));
    // A wavelength set as a number is shown with three decimals. Setting one first also gives the
    // next step something to clear, since -1 stands for no wavelength.
    solution->GetAnalysisWavelengthTool()->SetWavelength(405);
    EXPECT_EQ(solution->GetAnalysisWavelengthTool()->GetValueLabel()->text(), QStringLiteral("405.000 nm"));
    solution->SetRecordingStarted(9);  // a new run without a wavelength
    EXPECT_EQ(solution->GetAnalysisWavelengthTool()->GetWavelength(), -1);
    EXPECT_FALSE(solution->GetRunNameTool()->isEnabled());  // no name yet

    // The time page works the other way round: sample rate and bandwidth are locked while
    // recording runs and free again once it stops.
    auto time = MakePanel(TimeMask);
    time->SetRecordingStarted(1);
    EXPECT_FALSE(time->GetSampleRateTool()->isEnabled());
    EXPECT_FALSE(time->GetBandwidthTool()->isEnabled());
    time->SetRecordingStopped();
    EXPECT_TRUE(time->GetSampleRateTool()->isEnabled());
    EXPECT_TRUE(time->GetBandwidthTool()->isEnabled());
}

// A run lacking a parameter restores that tool's default; run 0 resets all but Savitzky-Golay.
TEST_F(PageToolsPanel, RunSelectionRestoresDefaults) {
    auto panel = MakePanel(FluorescenceMask);
    // Each value differs from what its tool falls back to (wavelength -1, integration time 10,
    // scans 1, position 0, lock off), so a restored default cannot be mistaken for a value that
    // was kept.
    FakeParameters::Run full;
    full.wavelength = 512.25;
    full.integrationTime = 40;
    full.scans = 5;
    // The tool shows this position, 3, and not the span of 35. It still needs the span: the "span"
    // case below drops only that and expects position 0, although smoothing is still 3.
    full.smoothing = 3;
    full.span = 35;
    full.lock = 1;
    full.name = QStringLiteral("Dye");
    mParameters.mRuns[1] = full;
    panel->SlotRunActivated(1);
    EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetWavelength(), 512.25);
    EXPECT_EQ(panel->GetIntegrationTimeTool()->GetValue(), 40);
    EXPECT_EQ(panel->GetScansTool()->GetValue(), 5);
    EXPECT_EQ(panel->GetSGSmoothingTool()->GetValue(), 3);
    EXPECT_TRUE(panel->GetSGSmoothingTool()->GetLockButton()->isChecked());

    // One parameter to take away and the check that its tool went back to the default. In the fake
    // run -1 marks a missing value, also for the lock.
    struct Case {
        const char *missing;
        std::function<void(FakeParameters::Run &)> drop;
        std::function<bool(SpectrometerPageTools &)> restored;
    };
    const Case cases[] = {
        {"wavelength", [](FakeParameters::Run &r) { r.wavelength = -1; },
         [](SpectrometerPageTools &p) { return p.GetAnalysisWavelengthTool()->GetWavelength() == -1; }},
        {"integration time", [](FakeParameters::Run &r) { r.integrationTime = -1; },
         [](SpectrometerPageTools &p) { return p.GetIntegrationTimeTool()->GetValue() == 10; }},
        {"scans", [](FakeParameters::Run &r) { r.scans = -1; },
         [](SpectrometerPageTools &p) { return p.GetScansTool()->GetValue() == 1; }},
        {"span", [](FakeParameters::Run &r) { r.span = -1; },
         [](SpectrometerPageTools &p) { return p.GetSGSmoothingTool()->GetValue() == 0; }},
        {"lock", [](FakeParameters::Run &r) { r.lock = -1; },
         [](SpectrometerPageTools &p) { return !p.GetSGSmoothingTool()->GetLockButton()->isChecked(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing);
        // Run 1 fills all tools again before each case. Without this a default left by the case
        // before could pass for one restored now.
        panel->SlotRunActivated(1);
        // A fresh copy of the full run, so that exactly one parameter is missing in each case.
        FakeParameters::Run lacking = full;
        c.drop(lacking);
        mParameters.mRuns[2] = lacking;
        panel->SlotRunItemSelected(2);
        EXPECT_TRUE(c.restored(*panel));
    }
    // Run 0: defaults, but the Savitzky-Golay position and lock stay.
    panel->SlotRunActivated(1);
    // Run 1 was activated just before, so the defaults expected next replace 40, 5 and 512.25,
    // while position 3 and the lock are what must survive.
    panel->SlotRunItemSelected(0);
    EXPECT_EQ(panel->GetIntegrationTimeTool()->GetValue(), 10);
    EXPECT_EQ(panel->GetScansTool()->GetValue(), 1);
    EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetWavelength(), -1);
    EXPECT_EQ(panel->GetSGSmoothingTool()->GetValue(), 3);
    EXPECT_TRUE(panel->GetSGSmoothingTool()->GetLockButton()->isChecked());
    // A run the parameters do not know changes nothing.
    panel->SlotRunItemSelected(77);
    EXPECT_EQ(panel->GetSGSmoothingTool()->GetValue(), 3);
}

// Saved attributes read by Python's xml.etree, and hostile ones written by it.
TEST_F(PageToolsPanel, PageToolsInfoWithPython) {
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("saved.xml"));
    {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Pages"));
        document.appendChild(root);
        // The order of the masks is the order of the pages in the file, and so of the lines that
        // Python prints.
        for (int mask : {LightMask, TimeMask, SolutionMask}) {
            auto panel = MakePanel(mask);
            if (panel->GetIntegrationTimeTool())
                panel->GetIntegrationTimeTool()->SetValue(250);
            if (panel->GetBandwidthTool())
                panel->GetBandwidthTool()->SetValue(42);
            if (panel->GetAnalysisWavelengthTool())
                panel->GetAnalysisWavelengthTool()->SetWavelength(432.125);
            QDomElement page = document.createElement(QStringLiteral("Page"));
            // An element that is already there makes the position testable: Python looks at
            // page[-1], so Save has to append its element after this one.
            page.appendChild(document.createElement(QStringLiteral("Other")));
            root.appendChild(page);
            panel->Save(page, mask);
        }
        // The file object ends with this block, which flushes and closes it before Python opens
        // the same path.
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "for page in ET.parse(sys.argv[1]).getroot():\n"
                                         "    assert page[-1].tag == 'PageToolsInfo', page[-1].tag\n"
                                         "    print(sorted(page[-1].attrib.items()))\n"),
                          &out, {saved}))
        << out.toStdString();
    // One line per page, attributes sorted by name. Scans were never set and are saved as the
    // default 1; run name, Savitzky-Golay, sample rate and line fit save no attribute here.
    EXPECT_EQ(out, QByteArray("[('PageToolIntegrationTime', '250'), ('PageToolNumScansToAvg', '1')]\n"
                              "[('PageToolBandwidth', '42')]\n"
                              "[('PageToolNumScansToAvg', '1'), ('PageToolWavelength', '432.125')]\n"));

    // Each hostile text in each attribute, written by Python.
    const QString hostile = folder.filePath(QStringLiteral("hostile.xml"));
    // Nine texts in five attributes give 45 pages. One more page has an element without
    // attributes, so a missing attribute is tried beside the malformed ones.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "root = ET.Element('Pages')\n"
                                         "names = ['PageToolWavelength', 'PageToolIntegrationTime', 'PageToolNumScansToAvg',"
                                         " 'PageToolSmoothAmount', 'PageToolBandwidth']\n"
                                         "for text in ['abc', '-5', '99999', '1e9', 'nan', '', 'inf', '250', '12.5']:\n"
                                         "    for name in names:\n"
                                         "        page = ET.SubElement(root, 'Page', {'text': text, 'name': name})\n"
                                         "        ET.SubElement(page, 'PageToolsInfo', {name: text})\n"
                                         "page = ET.SubElement(root, 'Page', {'text': 'none', 'name': 'none'})\n"
                                         "ET.SubElement(page, 'PageToolsInfo')\n"
                                         "ET.ElementTree(root).write(sys.argv[1])\n"),
                          &out, {hostile}))
        << out.toStdString();
    QFile file(hostile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    // What each text becomes: in range it stays, outside it is clamped, no number is 0 (clamped).
    const auto expected = [](const QString &text, int minimum, int maximum, int keep) {
        bool ok = false;
        // toInt takes whole numbers only, so "1e9" and "12.5" fail like "abc" and count as 0. For
        // integration time (1 to 1000) they become 1, "99999" becomes 1000 and "250" stays; for
        // scans (1 to 25) "250" becomes 25.
        const int value = text.toInt(&ok);
        if (text == QLatin1String("none"))
            return keep;
        return std::clamp(ok ? value : 0, minimum, maximum);
    };
    int pages = 0;
    for (QDomElement page = document.documentElement().firstChildElement(); !page.isNull();
         page = page.nextSiblingElement(), ++pages) {
        // Python stored the text and the attribute name on the page itself, so the expectation
        // comes from the file and not from a second list that has to be kept in step.
        const QString text = page.attribute(QStringLiteral("text"));
        const QString name = page.attribute(QStringLiteral("name"));
        SCOPED_TRACE((name + QLatin1Char(' ') + text).toStdString());
        // Together the two masks cover the five attributes: 0x2f | 0x10 brings wavelength,
        // integration time, scans and smoothing, and the time mask brings bandwidth.
        for (int mask : {FluorescenceMask | 0x10, TimeMask}) {
            auto panel = MakePanel(mask);
            // The starting values lie inside the ranges but not on their ends, for example 20 in 1
            // to 1000 and 3 in 1 to 25. A tool that was left alone therefore differs from one that
            // was clamped.
            if (panel->GetAnalysisWavelengthTool())
                panel->GetAnalysisWavelengthTool()->SetWavelength(300);
            if (panel->GetIntegrationTimeTool())
                panel->GetIntegrationTimeTool()->SetValue(20);
            if (panel->GetScansTool())
                panel->GetScansTool()->SetValue(3);
            if (panel->GetSmoothingTool())
                panel->GetSmoothingTool()->SetValue(3);
            if (panel->GetBandwidthTool())
                panel->GetBandwidthTool()->SetValue(20);
            // From here the log holds only what Open sends, which the range checks at the end of
            // the loop rely on.
            mSettings.mLog.clear();
            panel->Open(page, mask);
            if (AnalysisWavelengthTool *tool = panel->GetAnalysisWavelengthTool()) {
                // "nan" and "inf" parse as numbers but are no wavelength; "-5" is negative.
                const QStringList wavelengths = {QStringLiteral("99999"), QStringLiteral("1e9"), QStringLiteral("250"),
                                                 QStringLiteral("12.5")};
                // Unlike the slider values, a wavelength is not clamped: "99999" is taken as it
                // is. A text that is refused leaves the 300 set above and does not clear the tool
                // to -1.
                const bool real = name == QLatin1String("PageToolWavelength") && wavelengths.contains(text);
                EXPECT_EQ(tool->GetWavelength(), real ? text.toDouble() : 300.0);
            }
            // An attribute meant for another tool must leave this one at its starting value; the
            // same holds for the tools that follow.
            if (IntegrationTimeTool *tool = panel->GetIntegrationTimeTool())
                EXPECT_EQ(tool->GetValue(), name == QLatin1String("PageToolIntegrationTime") ? expected(text, 1, 1000, 20) : 20);
            if (NumberOfScansToAverageTool *tool = panel->GetScansTool())
                EXPECT_EQ(tool->GetValue(), name == QLatin1String("PageToolNumScansToAvg") ? expected(text, 1, 25, 3) : 3);
            if (SmoothingTool *tool = panel->GetSmoothingTool())
                EXPECT_EQ(tool->GetValue(), name == QLatin1String("PageToolSmoothAmount") ? expected(text, 1, 25, 3) : 3);
            if (BandwidthTool *tool = panel->GetBandwidthTool())
                EXPECT_EQ(tool->GetValue(), name == QLatin1String("PageToolBandwidth") ? expected(text, 0, 100, 20) : 20);
            // The spectrometer only ever hears values the sliders allow.
            for (const QString &entry : std::as_const(mSettings.mLog)) {
                // An entry is a name, a space and a number in the spectrometer's scale, so the
                // limits are the converted ones: 1 to 1000 becomes 1000 to 1000000, and 0 to 100
                // becomes 0 to 10.
                const QStringList parts = entry.split(QLatin1Char(' '));
                const double value = parts.value(1).toDouble();
                if (parts[0] == QLatin1String("IntegrationTime"))
                    EXPECT_TRUE(value >= 1000 && value <= 1000000) << entry.toStdString();
                else if (parts[0] == QLatin1String("Averaging") || parts[0] == QLatin1String("SmoothingSpan"))
                    EXPECT_TRUE(value >= 1 && value <= 25) << entry.toStdString();
                else if (parts[0] == QLatin1String("Bandwidth"))
                    EXPECT_TRUE(value >= 0 && value <= 10) << entry.toStdString();
            }
        }
    }
    // 9 x 5 + 1 pages. The count proves that the loop saw the whole file; an empty document would
    // otherwise pass without a single check.
    EXPECT_EQ(pages, 46);
}

// Cancel in the wavelength prompt leaves the run and the display as they were, with or without an
// old wavelength; OK overwrites both texts.
TEST_F(PageToolsPanel, WavelengthPromptCancelAborts) {
    auto panel = MakePanel(SolutionMask);
    mParameters.mRuns[3].name = QStringLiteral("Blue dye");
    mParameters.mRuns[3].concentrationRuns = true;
    panel->SlotRunActivated(3);
    ASSERT_EQ(panel->GetAnalysisWavelengthTool()->GetWavelength(), -1);

    // The label reads the run's own text again, as typed: "520 nm", never "520.000 nm".
    struct Case {
        // -1 stands for a run that has no wavelength yet.
        double old;
        const char *oldText;
        int answer;
        const char *label;  // null: not looked at
    };
    // Both -1 and 0 as answers count as cancel. The case of 520 without a text skips the label
    // check, because there is no typed text to show again.
    for (const Case &c : {Case{-1, "", -1, nullptr}, Case{-1, "", 0, nullptr}, Case{520, "", -1, nullptr},
                          Case{520, "520", -1, "520 nm"}, Case{341.7, "341.7", 0, "341.7 nm"}}) {
        SCOPED_TRACE(testing::Message() << c.old << " " << c.answer);
        mParameters.mRuns[3].wavelength = c.old;
        mParameters.mRuns[3].wavelengthText = QString::fromLatin1(c.oldText);
        mAnswer = c.answer;
        mParameters.mLog.clear();
        EXPECT_FALSE(panel->AssignWavelength(QStringLiteral("610.5"), 3, 3, 1, nullptr));
        // An empty log is stricter than equal values: writing the old wavelength back would leave
        // the run unchanged and still fail here.
        EXPECT_TRUE(mParameters.mLog.isEmpty()) << mParameters.mLog.join('|').toStdString();
        EXPECT_EQ(mParameters.mRuns[3].wavelength, c.old);
        // The display is checked apart from the run, so a new value shown before the prompt and
        // not taken back would be noticed.
        EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetWavelength(), c.old);
        if (c.label) {
            EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetValueLabel()->text(), QString::fromLatin1(c.label));
        }
    }
    // 1 is OK. The run still holds 341.7 from the last case, so this commit replaces an existing
    // wavelength and its text.
    mAnswer = 1;
    EXPECT_TRUE(panel->AssignWavelength(QStringLiteral("610.5"), 3, 3, 1, nullptr));
    EXPECT_EQ(mParameters.mRuns[3].wavelength, 610.5);
    EXPECT_EQ(mParameters.mRuns[3].wavelengthText, QStringLiteral("610.5"));
    EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetWavelength(), 610.5);
    EXPECT_EQ(panel->GetAnalysisWavelengthTool()->GetValueLabel()->text(), QStringLiteral("610.5 nm"));
}

// Typing in the line-fit tool commits 2 s after the last keystroke; the scroll buttons show only
// when the tools do not fit and stop at the ends of the range.
TEST_F(PageToolsPanel, SlopeTimerAndScrollButtons) {
    auto panel = MakePanel(TimeMask);
    // 120 pixels are too few for the three tools of the time page, which forces the column to
    // scroll.
    panel->resize(panel->ExpandedWidth(), 120);
    panel->show();
    // Pending show and layout events have to run first, so that the scroll area has its real
    // height when the buttons are decided.
    QCoreApplication::processEvents();
    SpectrometerPageToolsTabFrame *strip = panel->GetTabFrame();
    // The scroll area was shown at a height smaller than the tools: the buttons are there.
    panel->GetScrollArea()->hide();
    panel->GetScrollArea()->show();
    // isHidden reports the widget's own hidden state and does not depend on whether its parents
    // are visible.
    EXPECT_FALSE(strip->GetDownButton()->isHidden());
    EXPECT_FALSE(strip->GetUpButton()->isEnabled());
    EXPECT_FALSE(strip->GetUpButton()->icon().pixmap(16).isNull());
    EXPECT_FALSE(strip->GetDownButton()->icon().pixmap(16).isNull());
    // The button disables itself at the bottom, which ends the loop. The limit of 40 clicks turns
    // a button that never does so into a failed check instead of an endless loop.
    for (int i = 0; i < 40 && strip->GetDownButton()->isEnabled(); ++i)
        strip->GetDownButton()->click();
    EXPECT_FALSE(strip->GetDownButton()->isEnabled());
    EXPECT_TRUE(strip->GetUpButton()->isEnabled());
    QScrollBar *bar = panel->GetScrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int i = 0; i < 40 && strip->GetUpButton()->isEnabled(); ++i)
        strip->GetUpButton()->click();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(strip->GetDownButton()->isEnabled());
    // Tall enough: hidden.
    panel->resize(panel->ExpandedWidth(), 2000);
    // The new height must have reached the scroll area before it is hidden and shown again,
    // because the buttons are looked at after that show.
    QCoreApplication::processEvents();
    panel->GetScrollArea()->hide();
    panel->GetScrollArea()->show();
    EXPECT_TRUE(strip->GetDownButton()->isHidden());
    EXPECT_TRUE(strip->GetUpButton()->isHidden());

    QSignalSpy changed(panel.get(), &SpectrometerPageTools::SignalSlopeInterceptChanged);
    LineFitTool *tool = panel->GetLineFitTool();
    // setText does not emit textEdited, which is kept for typing by the user. The test therefore
    // emits the signal itself, and no commit is started yet.
    tool->GetSlopeEdit()->setText(QStringLiteral("2.5"));
    // Timers with the same interval that were running before the edit, so that they can be told
    // from the one it starts.
    const QList<int> before = RegisteredTimerIds(panel.get(), 2000);
    // The 2 s commit timer the edits started (the run name's may run beside it).
    const auto commitTimer = [&] {
        // Takes the earlier timers out of those running now. One that has fired since is simply
        // not found, which does no harm.
        QList<int> started = RegisteredTimerIds(panel.get(), 2000);
        for (int id : before)
            started.removeOne(id);
        // -1 means no new timer, or more than one, so a second commit timer running beside the
        // first also fails the checks.
        return started.size() == 1 ? started.first() : -1;
    };
    emit tool->GetSlopeEdit()->textEdited(QStringLiteral("2.5"));
    const int commit = commitTimer();
    ASSERT_NE(commit, -1) << "typing starts a 2 s commit";
    // Half the 2 s gone, typing again starts them over: more time is left than before it (the
    // second reading has a whole second of margin on a busy machine).
    ASSERT_TRUE(ProcessEventsUntil([&] { return RemainingTimerMs(panel.get(), commit) < 1000; }));
    const int left = RemainingTimerMs(panel.get(), commit);
    ASSERT_GE(left, 0) << "committed before the second edit";
    emit tool->GetSlopeEdit()->textEdited(QStringLiteral("2.5"));  // restarts the 2 s
    // Looked up again because restarting may give the timer a new id.
    const int again = commitTimer();
    ASSERT_NE(again, -1);
    EXPECT_GT(RemainingTimerMs(panel.get(), again), left) << "the first 2 s still run";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(ProcessEventsUntil([&changed] { return changed.count() > 0; }));
    // Two edits lead to one signal: the second moved the commit instead of adding another.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(changed[0][1].toDouble(), 0.0);

    // What the timed commit stored is the value a refused text gives way to, and the one named.
    FocusNumberEdit *slope = tool->GetSlopeEdit();
    // The key presses that follow go through the widget's own handling, so the field needs focus
    // first. Backspace removes the selected text and Return commits the empty field.
    tool->activateWindow();
    slope->setFocus();
    slope->selectAll();
    QTest::keyClick(slope, Qt::Key_Backspace);
    QTest::keyClick(slope, Qt::Key_Return);
    EXPECT_EQ(slope->text(), QStringLiteral("2.5"));
    EXPECT_EQ(tool->GetRefusalLabel()->text(), QStringLiteral("\"\" is not a number: 2.5 is kept."));
    // Return on the refused text sends a second signal, and it carries the kept 2.5 and not a 0.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(changed[1][0].toDouble(), 2.5);
    // A slope of 0 is never stored by the timer: Return or leaving the field says why.
    ASSERT_TRUE(ProcessEventsUntil([&] { return commitTimer() == -1; })) << "the emptied field's commit";
    // Read after the timer started by emptying the field has gone; a late signal from it would
    // otherwise be blamed on the 0 typed next.
    const int stored = changed.count();
    slope->setText(QStringLiteral("0"));
    emit slope->textEdited(QStringLiteral("0"));
    // A 0 does start the timer like other typing. The refusal comes when it fires, so the test
    // waits for it to end before counting signals.
    ASSERT_NE(commitTimer(), -1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return commitTimer() == -1; }));
    EXPECT_EQ(changed.count(), stored);
}

namespace {

// The page tools with a started repository holding one run measurement.
class PageToolsRunNames : public PageToolsFixture {
protected:
    // The staging path and its subfolders are set up before the repository starts. A failed
    // assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        PageToolsFixture::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        ASSERT_NE(ZData::Repository(), nullptr);
    }
    // The repository stops before the base fixture is taken down, in the reverse order of SetUp.
    void TearDown() override {
        ZData::StopRepository();
        PageToolsFixture::TearDown();
    }
    // As a member it is deleted with the fixture, after TearDown, so the folder still exists while
    // the repository is stopping.
    QTemporaryDir mStaging;
};

// Hands out one fixed token whatever measurement type is asked for, which leads the panel to the
// measurement made in the test.
class TokenController : public FakeDialogController {
public:
    ZDataToken mToken;
    ZDataToken GetMeasurementDataToken(MeasurementType, bool) override { return mToken; }
};

}  // namespace

// A committed name lands on the run's data set once; the 2 s timer commits typing by itself.
TEST_F(PageToolsRunNames, CommitWritesTheRunsDataSet) {
    const ExperimentUID measurementID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *measurement = new ZConfigurableMeasurement(
        measurementID, ZData::GenericMeasurementType::Enum(7), ZData::DataParameter::DataGroup::Enum(1),
        ZData::BufferStorageType::Numbers, ZData::DataType::Number, ZData::IndependentVariableType::Enum(2),
        ZData::IndependentVariableType::Enum(1), false, false, ZData::RunTrackingMode::Enum(2), true);
    ZData::Repository()->AddDataSource(measurement);  // the repository owns it
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The number 5 ties the parts together: these parameters, the data set, the fake run and the
    // activated run all use it, and the rename signal reports it.
    ZDataRepository::PrepareNewRunParameters(run, 5, QStringLiteral("Run 5"));
    ExperimentUID made = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    measurement->CreateDataSet(made, 5);
    // The data set is looked up by the id just given to it; without it the name checks below would
    // go through a null pointer.
    ASSERT_NE(measurement->GetDataSet(made), nullptr);
    TokenController controller;
    // Holds the id of the measurement above, the link by which a committed name finds its data
    // set.
    controller.mToken = ZDataToken(measurementID, ExperimentUID(), ZData::DataSourceType::Enum(0), ZData::UnitType::Unitless);
    // The lambda refers to the local controller, which must therefore outlive the panel. It does,
    // because it is declared first and so destroyed last.
    PageToolServices::sControllerSource = [&] { return &controller; };

    auto panel = MakePanel(LightMask);
    mParameters.mRuns[5].name = QStringLiteral("Run 5");
    panel->SlotRunActivated(5);
    QList<unsigned> renamed;
    QObject::connect(panel.get(), &SpectrometerPageTools::SignalPageToolsRunNameChanged, panel.get(),
                     [&](MeasurementType, ZData::ZRunNumber number) { renamed << number; });
    FocusTextEdit *edit = panel->GetRunNameTool()->GetLineEdit();
    // Text set by code does not count as modified, so the next line raises the flag by hand to
    // pass for typing. A commit lowers it again, as checked below.
    edit->setText(QStringLiteral("Halogen"));
    edit->setModified(true);
    emit edit->EnterPressed();
    EXPECT_EQ(measurement->GetDataSet(made)->GetName(), QStringLiteral("Halogen"));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0], 5u);
    EXPECT_FALSE(edit->isModified());
    emit edit->EnterPressed();  // the same name: nothing announced
    EXPECT_EQ(renamed.count(), 1);

    edit->setText(QStringLiteral("Xenon"));
    // Counted before the signal, because other timers of 2000 ms may already be running; the edit
    // must add exactly one.
    const int timers = RegisteredTimerIds(panel.get(), 2000).size();
    emit edit->textEdited(QStringLiteral("Xenon"));
    EXPECT_EQ(RegisteredTimerIds(panel.get(), 2000).size(), timers + 1) << "typing starts a 2 s commit";
    EXPECT_EQ(renamed.count(), 1);
    // Only the event loop runs here and no key is sent, so the second rename can come from nothing
    // but the timer.
    EXPECT_TRUE(ProcessEventsUntil([&renamed] { return renamed.count() == 2; }));
    EXPECT_EQ(measurement->GetDataSet(made)->GetName(), QStringLiteral("Xenon"));
    // A lower bound: further notifications beyond three do not fail the test.
    EXPECT_GE(mModified, 3);
}
