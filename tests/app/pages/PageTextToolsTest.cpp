/*
 * Checks the tools that show or edit text: sample rate, line fit, wavelength and run name. A fake
 * sensor and a fake controller reach the tools through the source functions in PageToolServices.
 * The tests then act through clicks, key presses and setters, and read back label texts, signals
 * and the values the fakes hold. The sources return addresses of locals, so the fakes are declared
 * before the tools and outlive them.
 */
#include "app/pages/LineFitTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/SampleRateTool.h"

#include "app/dialogs/FakeDialogController.h"

#include "experimentcontrol/ISensorSettings.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "app/pages/PageToolsTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace PageToolsTest;

namespace {

// A sensor with a fixed list of valid rates, fastest first; "+" and "-" follow the list's ends.
class FakeSensor : public ExperimentControls::ISensorSettings {
public:
    QVector<SamplingRate> mRates;
    SamplingRate mRate{1.0, ZData::UnitType::Hertz};
    // Counts the writes, so a click that should do nothing can be told from one that sets the same
    // rate again.
    int mSets = 0;

    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    bool GetIsConnected() const override { return true; }
    SamplingRate GetSamplingRate() const override { return mRate; }
    void SetSamplingRate(SamplingRate rate, bool) override {
        mRate = rate;
        ++mSets;
    }
    bool GetCanZeroSensor() const override { return false; }
    void ZeroSensor() override {}
    // Hands out the list itself, so a test that changes mRates changes what the tool sees next.
    QVector<SamplingRate> &GetValidSamplingRates() override { return mRates; }
    bool CanChangeSamplingRate() const override { return true; }
    // Stepping does not pass through these two: the tool picks the neighbour from the list and
    // calls SetSamplingRate, which is what mSets counts.
    void IncreaseSamplingRate() override {}
    void DecreaseSamplingRate() override {}
    // Increasing means moving toward the end of the list, to slower rates. A rate that is not in
    // the list equals neither end, so both questions then answer true. The empty check comes first
    // because last() needs an element.
    bool CanIncreaseSamplingRate() override { return !mRates.isEmpty() && !(mRate == mRates.last()); }
    bool CanDecreaseSamplingRate() override { return !mRates.isEmpty() && !(mRate == mRates.first()); }
    bool TruncateSamplingRate(SamplingRate &) override { return false; }
    Quorv::ISensorInfo *GetSensorinfo() override { return nullptr; }
    QString toString() const override { return {}; }
    void SetIsConnected(bool) override {}
};

// Answers from a table keyed by run, holding slope, intercept and source. A run missing from the
// table returns false and leaves the three outputs untouched, so the tool has to supply its own
// defaults.
class SlopeController : public FakeDialogController {
public:
    QMap<unsigned, std::tuple<double, double, int>> mLines;
    bool GetSolutionRunSlopeAndIntercept(unsigned run, double &slope, double &intercept, int &source) override {
        if (!mLines.contains(run))
            return false;
        std::tie(slope, intercept, source) = mLines[run];
        return true;
    }
};

}  // namespace

using TextTools = PageToolsFixture;

// A period of up to one second is written as a frequency and a longer one as a time, whatever unit
// it came in: 0.5 s gives 2.00 Hz and 0.5 Hz gives 2.00 s. Times move to the next unit exactly at
// its size, so 59 stays in seconds, 60 becomes 1.00 min and 90 becomes 1.50 min.
TEST_F(TextTools, FormatRate) {
    using namespace ZData::UnitType;
    struct Case {
        double value;
        Enum unit;
        const char *text;
    };
    const Case cases[] = {
        {1, Seconds, "1.00 Hz"},    {2, Seconds, "2.00 s"},     {90, Seconds, "1.50 min"}, {7200, Seconds, "2.00 h"},
        {2, Days, "2.00 d"},        {0.5, Hertz, "2.00 s"},     {10, Hertz, "10.00 Hz"},   {0.5, Seconds, "2.00 Hz"},
        {2.5, Seconds, "2.50 s"},   {86400, Seconds, "1.00 d"}, {59, Seconds, "59.00 s"},  {60, Seconds, "1.00 min"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SampleRateTool::FormatRate(SamplingRate(c.value, c.unit)), QLatin1String(c.text));
    }
}

// Steps walk the sensor's list and stop at its ends; the menu keeps fractional rates whole.
TEST_F(TextTools, SampleRateStepsAndMenu) {
    using namespace ZData::UnitType;
    FakeSensor sensor;
    // The sensor starts at 1 Hz, the second entry, which leaves one step toward the front and
    // three toward the back.
    sensor.mRates = {SamplingRate(10.0, Hertz), SamplingRate(1.0, Hertz), SamplingRate(0.5, Hertz),
                     SamplingRate(2.5, Seconds), SamplingRate(1.0, Minutes)};
    PageToolServices::sSensorSettingsSource = [&] { return &sensor; };
    SampleRateTool tool;
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("1.00 Hz"));

    // From 1 Hz to 0.5 Hz, which the button shows as a period of 2 s.
    tool.GetIncrementButton()->click();
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("2.00 s"));
    tool.GetIncrementButton()->click();
    tool.GetIncrementButton()->click();
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("1.00 min"));
    EXPECT_FALSE(tool.GetIncrementButton()->isEnabled());
    // Four clicks lead from the last entry back to the first; the other two meet a disabled
    // button.
    for (int i = 0; i < 6; ++i)
        tool.GetDecrementButton()->click();
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("10.00 Hz"));
    EXPECT_FALSE(tool.GetDecrementButton()->isEnabled());
    // Three steps up and four down. The idle clicks neither set the sensor nor mark anything
    // modified.
    EXPECT_EQ(sensor.mSets, 7);
    EXPECT_EQ(mModified, 7);

    // The menu fills itself on this signal; emitting it by hand avoids opening a popup.
    emit tool.GetMenu()->aboutToShow();
    const QList<QAction *> actions = tool.GetMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("2.00 s"));
    // The property carries the number in the rate's own unit, 0.5 for 0.5 Hz, while the text shows
    // the period.
    EXPECT_DOUBLE_EQ(actions[2]->property("Rate").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(actions[3]->property("Rate").toDouble(), 2.5);
    actions[3]->trigger();
    // The unit has to survive the trip through the menu as well as the number.
    EXPECT_TRUE(sensor.mRate == SamplingRate(2.5, Seconds));
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("2.50 s"));
    // Filled once: a changed list does not reach the menu.
    sensor.mRates.removeLast();
    emit tool.GetMenu()->aboutToShow();
    EXPECT_EQ(tool.GetMenu()->actions().size(), 5);

    // A rate outside the list steps nowhere; applying hands the tool's rate to the sensor.
    sensor.mRates = {SamplingRate(10.0, Hertz)};
    // The sensor would allow this step, so it is the tool that must notice that its rate has no
    // neighbour.
    tool.GetIncrementButton()->click();
    EXPECT_EQ(tool.GetRateButton()->text(), QStringLiteral("2.50 s"));
    // Changes the sensor behind the tool's back; the tool still holds 2.5 s and writes that.
    sensor.mRate = SamplingRate(10.0, Hertz);
    tool.ApplyToSettings();
    EXPECT_TRUE(sensor.mRate == SamplingRate(2.5, Seconds));
}

// Read-only slope and intercept from the concentration fit, editable ones otherwise; Enter
// commits once and a later focus loss does not commit again.
TEST_F(TextTools, LineFitTool) {
    SlopeController controller;
    // Source 0 marks a line that came from the concentration fit, which the tool shows read-only;
    // source 1 leaves the fields editable.
    controller.mLines[4] = {0.25, -0.5, 0};
    controller.mLines[5] = {2.0, 1.0, 1};
    PageToolServices::sControllerSource = [&] { return &controller; };
    LineFitTool tool(SpectrometerTypes::TimeAbsorbanceMeasurement);
    EXPECT_EQ(tool.GetTitle()->text(), QStringLiteral("Absorbance vs. Concentration"));
    tool.show();

    tool.ShowSolutionRun(4);
    EXPECT_DOUBLE_EQ(tool.GetSlope(), 0.25);
    EXPECT_DOUBLE_EQ(tool.GetIntercept(), -0.5);
    EXPECT_FALSE(tool.GetSlopeEdit()->isEnabled());
    EXPECT_FALSE(tool.GetAnalysedLabel()->isHidden());
    EXPECT_EQ(tool.GetAnalysedLabel()->text(), QStringLiteral("Concentration analyzed"));
    EXPECT_TRUE(tool.GetHintLabel()->isHidden());

    // Run 9 has no line, so the tool falls back to slope 1 and intercept 0. It must also undo the
    // read-only state left by run 4.
    tool.ShowSolutionRun(9);
    EXPECT_DOUBLE_EQ(tool.GetSlope(), 1.0);
    EXPECT_DOUBLE_EQ(tool.GetIntercept(), 0.0);
    EXPECT_TRUE(tool.GetSlopeEdit()->isEnabled());
    EXPECT_TRUE(tool.GetAnalysedLabel()->isHidden());

    // The spies start after the runs were shown, so they count only what typing causes.
    QSignalSpy changed(&tool, &LineFitTool::SignalSlopeInterceptChanged);
    QSignalSpy edited(&tool, &LineFitTool::SignalSlopeInterceptEdited);
    tool.activateWindow();
    tool.GetSlopeEdit()->setFocus();
    tool.GetSlopeEdit()->selectAll();
    QTest::keyClicks(tool.GetSlopeEdit(), QStringLiteral("3.5"));
    // One edited signal for each typed character; the changed signal waits for the commit.
    EXPECT_EQ(edited.count(), 3);
    QTest::keyClick(tool.GetSlopeEdit(), Qt::Key_Return);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(changed[0][1].toDouble(), 0.0);
    // Takes the focus from a field that Enter has already committed, so the count has to stay at
    // one.
    tool.GetInterceptEdit()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);

    LineFitTool violet(SpectrometerTypes::TimeFluorescence405Measurement);
    EXPECT_EQ(violet.GetTitle()->text(), QStringLiteral("Fluorescence @ 405 nm vs. Concentration"));
    // A measurement without a line fit title gets an empty one.
    LineFitTool other(SpectrometerTypes::IntensityMeasurement);
    EXPECT_TRUE(other.GetTitle()->text().isEmpty());
}

// What the slope field refuses gives way to the value stored last and says which: a text that is
// not one number, and a slope of 0 however it is written, which the concentration would divide
// by. The intercept takes 0.
TEST_F(TextTools, LineFitToolRefusesAndKeepsTheStoredSlope) {
    SlopeController controller;
    controller.mLines[5] = {2.0, 1.0, 1};
    PageToolServices::sControllerSource = [&] { return &controller; };
    LineFitTool tool(SpectrometerTypes::TimeAbsorbanceMeasurement);
    tool.show();
    tool.activateWindow();
    tool.ShowSolutionRun(5);
    FocusNumberEdit *slope = tool.GetSlopeEdit();
    // The text is taken as the field formats it, since the refusal message quotes this text and
    // not the number.
    const QString kept = slope->text();
    ASSERT_DOUBLE_EQ(tool.GetSlope(), 2.0);
    QSignalSpy changed(&tool, &LineFitTool::SignalSlopeInterceptChanged);
    // Backspace clears the selection first, because typing an empty text sends no keys and would
    // leave the old value standing.
    const auto type = [](FocusNumberEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    const QString notANumber = QStringLiteral("\"%1\" is not a number: %2 is kept.");
    const QString flat = QStringLiteral("\"%1\" cannot be the slope: a line of slope 0 gives no concentration. %2 is kept.");
    struct Case {
        const char *typed;
        // A reference to one of the two templates above, which must therefore outlive the table.
        // In them %1 is the typed text and %2 the kept one.
        const QString &refusal;
    };
    // Zero is recognised by value, so its spellings share one message, while an empty field counts
    // as not a number.
    for (const Case &c : {Case{"0", flat}, Case{"0.000", flat}, Case{"-0", flat}, Case{"", notANumber}}) {
        SCOPED_TRACE(c.typed);
        const int before = changed.count();
        type(slope, QString::fromLatin1(c.typed));
        EXPECT_EQ(slope->text(), kept);
        EXPECT_TRUE(tool.GetRefusalLabel()->isVisibleTo(&tool));
        EXPECT_EQ(tool.GetRefusalLabel()->text(), c.refusal.arg(QString::fromLatin1(c.typed), kept));
        // A refused commit may emit the signal or stay silent, but whatever it emits must carry
        // the stored slope of 2.
        for (int i = before; i < changed.count(); ++i)
            EXPECT_DOUBLE_EQ(changed[i][0].toDouble(), 2.0);
    }
    // Typing again takes the reason away: it spoke of a text no longer there.
    slope->setFocus();
    slope->selectAll();
    QTest::keyClicks(slope, QStringLiteral("3"));
    EXPECT_FALSE(tool.GetRefusalLabel()->isVisibleTo(&tool));
    // Puts the stored text back before the focus moves to the intercept, so that leaving the field
    // cannot commit the 3.
    slope->setText(kept);
    type(tool.GetInterceptEdit(), QStringLiteral("0"));
    EXPECT_FALSE(tool.GetRefusalLabel()->isVisibleTo(&tool));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(changed.last()[0].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(changed.last()[1].toDouble(), 0.0);
}

// The wavelength label and the wavelength value are kept apart, and so are the run number of a
// name tool and the name it displays.
TEST_F(TextTools, AnalysisWavelengthAndRunName) {
    AnalysisWavelengthTool wavelength;
    wavelength.SetWavelength(405);
    EXPECT_EQ(wavelength.GetValueLabel()->text(), QStringLiteral("405.000 nm"));
    // The label returns to its hint, but the number set before is kept.
    wavelength.UpdateLanguage();
    EXPECT_EQ(wavelength.GetValueLabel()->text(), QStringLiteral("Use Coordinate Tool to set Solution's wavelength"));
    EXPECT_EQ(wavelength.GetWavelength(), 405);
    wavelength.SetWavelengthText(QStringLiteral("532.1"));
    EXPECT_EQ(wavelength.GetWavelength(), 532.1);
    // The direction applies to the whole application, so it is set back below before other widgets
    // are built. The text is set again because the order of number and unit is chosen at that
    // moment.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    wavelength.SetWavelengthText(QStringLiteral("532.1"));
    EXPECT_EQ(wavelength.GetValueLabel()->text(), QStringLiteral("nm 532.1"));
    QApplication::setLayoutDirection(Qt::LeftToRight);

    RunNameEditorTool light(0, 1);
    RunNameEditorTool solution(1, 2);
    EXPECT_EQ(light.GetLabel()->text(), QStringLiteral("Light Source Name"));
    EXPECT_EQ(solution.GetLabel()->text(), QStringLiteral("Solution Name"));
    EXPECT_TRUE(light.GetLineEdit()->isHidden());
    mParameters.mRuns[6].name = QStringLiteral("LED");
    // Run 5 has no name: the call returns false and the default label stays, yet the tool still
    // takes 5 as its run.
    EXPECT_FALSE(light.SetRun(5));
    EXPECT_EQ(light.GetRun(), 5u);
    EXPECT_EQ(light.GetLabel()->text(), QStringLiteral("Light Source Name"));
    EXPECT_TRUE(light.SetRun(6));
    EXPECT_EQ(light.GetLabel()->text(), QStringLiteral("LED"));
    // Clearing works only for the run the tool holds, now 6; it then goes back to run 0 and the
    // default label.
    EXPECT_FALSE(light.ClearRun(5));
    EXPECT_TRUE(light.ClearRun(6));
    EXPECT_EQ(light.GetRun(), 0u);
    EXPECT_EQ(light.GetLabel()->text(), QStringLiteral("Light Source Name"));
}
