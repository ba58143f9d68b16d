/*
 * Builds each slider tool, moves it through setters, slider or button clicks, and compares what it
 * shows with what it sends. The fixture records traffic as text: mSettings.mLog holds the
 * spectrometer settings and mParameters.mLog the stored parameters. Because the logs accumulate, a
 * test clears them just before a step whose complete output it checks. Services such as the
 * controller and the modified sink are hooks that outlive a single tool, and the lambdas put in
 * them refer to locals of the test.
 */
#include "app/pages/IPageToolOwner.h"
#include "app/pages/IntegrationTimeTool.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SavitzkyGolaySmoothingTool.h"
#include "app/pages/SpectrometerTypes.h"

#include "app/dialogs/FakeDialogController.h"

#include "gui/foundation/ZToolButton.h"

#include "base/PythonRunner.h"

#include "app/pages/PageToolsTestSupport.h"

#include <QLabel>
#include <QSlider>

#include <functional>
#include <limits>
#include <memory>

using namespace PageToolsTest;

namespace {

constexpr int LightPage = SpectrometerTypes::PageType::AnalyzeLightPage;
constexpr int SolutionPage = SpectrometerTypes::PageType::AnalyzeSolutionPage;

// Stands in for the page that owns a tool. Run 0 means that there is no current run: the call then
// returns false, though it still writes 0 to the argument.
class FixedRunOwner : public IPageToolOwner {
public:
    int mRun = 0;
    bool GetCurrentRun(int &run) override {
        run = mRun;
        return run != 0;
    }
};

}  // namespace

using SliderTools = PageToolsFixture;

// Building a tool hands its initial position to a connected spectrometer at once.
TEST_F(SliderTools, BuildingPushesTheInitialValues) {
    struct Case {
        const char *name;
        // A factory rather than a finished tool, because building is the step under test and has
        // to happen after the log is cleared.
        std::function<QWidget *()> make;
        // The complete log expected from building, so an extra or repeated entry fails too.
        QStringList settings;
        QString number;
    };
    FixedRunOwner owner;
    // Positions and sent values differ in scale: the integration time shows 10 ms but sends 10000,
    // a factor of 1000. The owner must outlive the tools, since the Savitzky-Golay tool is given
    // its address.
    const Case cases[] = {
        {"integration time", [] { return new IntegrationTimeTool; }, {"IntegrationTime 10000"}, "10 ms"},
        {"scans", [] { return new NumberOfScansToAverageTool; }, {"Averaging 1"}, "1"},
        {"smoothing", [] { return new SmoothingTool; }, {"SmoothingSpan 1"}, "1"},
        {"Savitzky-Golay", [&] { return new SavitzkyGolaySmoothingTool(&owner, LightPage); }, {"SGSpan 0"}, "0"},
        {"bandwidth", [] { return new BandwidthTool; }, {"Bandwidth 1"}, "1.0 nm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mSettings.mLog.clear();
        std::unique_ptr<QWidget> tool(c.make());
        EXPECT_EQ(mSettings.mLog, c.settings);
        EXPECT_EQ(tool->objectName(), QStringLiteral("PageToolBarToolFrame"));
        // The cast is unchecked, so each factory added to the table must return a PageSliderTool.
        EXPECT_EQ(static_cast<PageSliderTool *>(tool.get())->GetNumberDisplay()->text(), c.number);
    }
    // Without a spectrometer the tools only show their number.
    mConnected = false;
    // Drops the entry left by the last tool of the loop, so that an empty log proves this
    // construction sent nothing.
    mSettings.mLog.clear();
    IntegrationTimeTool tool;
    EXPECT_TRUE(mSettings.mLog.isEmpty());
    EXPECT_EQ(tool.GetNumberDisplay()->text(), QStringLiteral("10 ms"));
}

// The step buttons follow the position; the spectrometer never sees a time outside 1 to 1000 ms.
TEST_F(SliderTools, IntegrationTimeStepsAndClamps) {
    IntegrationTimeTool tool;
    struct Case {
        int value;
        bool minus, plus;
    };
    // Both ends and their nearest neighbours: a button is disabled only at the end it would step
    // past.
    for (const Case &c : {Case{1, false, true}, Case{2, true, true}, Case{999, true, true}, Case{1000, true, false}}) {
        SCOPED_TRACE(c.value);
        tool.SetValue(c.value);
        EXPECT_EQ(tool.GetDecrementButton()->isEnabled(), c.minus);
        EXPECT_EQ(tool.GetIncrementButton()->isEnabled(), c.plus);
    }
    tool.SetValue(999);
    tool.GetIncrementButton()->click();
    EXPECT_EQ(tool.GetValue(), 1000);
    EXPECT_FALSE(tool.GetIncrementButton()->isEnabled());
    tool.GetIncrementButton()->click();  // disabled: nothing
    EXPECT_EQ(tool.GetValue(), 1000);

    // The setter takes the thousandfold unit and the slider holds whole milliseconds: 25500
    // becomes 25, and 25000 is what gets recorded, not the 25500 passed in.
    tool.SetIntegrationTime(25500);
    EXPECT_EQ(tool.GetValue(), 25);
    EXPECT_EQ(tool.GetNumberDisplay()->text(), QStringLiteral("25 ms"));
    EXPECT_TRUE(mParameters.mLog.contains(QStringLiteral("Recording 2 25000")));

    // Earlier steps left valid entries such as 25000, which the two loops below would reject.
    mSettings.mLog.clear();
    mParameters.mLog.clear();
    // Values that are too large end at 1000 and those that are too small at 1. The smallest int
    // comes last, which is why the tool stands at 1 afterwards.
    for (int hostile : {5000, -5, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        tool.SetValue(hostile);
    // Limits what may be sent without requiring an entry for each call. The const view keeps the
    // loop from detaching the list.
    for (const QString &entry : std::as_const(mSettings.mLog))
        EXPECT_TRUE(entry == QLatin1String("IntegrationTime 1000000") || entry == QLatin1String("IntegrationTime 1000"))
            << entry.toStdString();
    for (const QString &entry : std::as_const(mParameters.mLog))
        EXPECT_TRUE(entry == QLatin1String("Recording 2 1000000") || entry == QLatin1String("Recording 2 1000"))
            << entry.toStdString();
    EXPECT_EQ(tool.GetValue(), 1);

    // A negative value here selects the default of 10, the position of a new tool, whereas
    // SetValue(-5) above is clamped to 1.
    tool.SetValueOrDefault(-1);
    EXPECT_EQ(tool.GetValue(), 10);
}

// Both page kinds' span rule against Python over every position, and its inverse.
TEST_F(SliderTools, SavitzkyGolaySpanRule) {
    // Python prints one line per page kind. The light page has span 0 at position 0 and then 2p +
    // 5, so 7 to 105; the solution page has 2p + 29, so 29 to 129.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import numpy as np\n"
                                         "p = np.arange(51)\n"
                                         "print(' '.join(map(str, np.where(p < 1, 0, 2 * p + 5))))\n"
                                         "print(' '.join(map(str, 2 * p + 29)))\n"),
                          &out))
        << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (int page : {LightPage, SolutionPage}) {
        const QList<QByteArray> spans = lines[page == LightPage ? 0 : 1].split(' ');
        // Positions 0 to 50 make 51 spans. The size is asserted because the loop indexes the list
        // directly.
        ASSERT_EQ(spans.size(), 51);
        for (int p = 0; p <= 50; ++p)
            EXPECT_EQ(SavitzkyGolaySmoothingTool::SpanFromPosition(p, page), spans[p].toInt()) << page << " " << p;
    }

    FixedRunOwner owner;
    struct Case {
        int page, span, position;
        bool unlocked;  // a reset to the default also unlocks
    };
    // The inverse, with limits: on the light page 105 gives (105 - 5) / 2 = 50 and larger spans
    // stay at 50. Spans below the smallest do not all act alike: on the light page 3 goes to 0 and
    // unlocks, while 4 goes to 0 and stays locked. A solution page span of 2 or -7 leaves position
    // 20.
    const Case cases[] = {
        {LightPage, 7, 1, false},          {LightPage, 1, 0, false},         {LightPage, 105, 50, false},
        {LightPage, -1, 0, true},          {LightPage, 4, 0, false},       {LightPage, 3, 0, true},          {LightPage, -7, 0, false},
        {LightPage, 2, 0, true},           {LightPage, 1000001, 50, false},  {SolutionPage, 29, 0, false},
        {SolutionPage, 27, 0, true},       {SolutionPage, 129, 50, false},   {SolutionPage, -7, 20, false},
        {SolutionPage, 2, 20, false},      {SolutionPage, 1000001, 50, false},
        {SolutionPage, std::numeric_limits<int>::min(), 20, false},
        {LightPage, std::numeric_limits<int>::max(), 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " span " << c.span);
        SavitzkyGolaySmoothingTool tool(&owner, c.page);
        // Starting at 20 makes a move to 0, 1 or 50 visible, and starting locked makes an unlock
        // visible. SetSpan moves the slider even while it is locked.
        tool.GetSlider()->setValue(20);
        tool.SetLocked(1);
        tool.SetSpan(c.span);
        EXPECT_EQ(tool.GetValue(), c.position);
        EXPECT_EQ(!tool.GetLockButton()->isChecked(), c.unlocked);
    }
}

// Unlocking an analysed solution run asks first; No keeps the lock, Yes stores 0; checking keeps 2.
TEST_F(SliderTools, SavitzkyGolayLockStates) {
    FixedRunOwner owner;
    owner.mRun = 4;
    SavitzkyGolaySmoothingTool tool(&owner, SolutionPage);

    // The stored lock and the tool's own state are set separately; 2 is the lock that an analysis
    // leaves on a run.
    mParameters.mRuns[4].lock = 2;
    tool.SetLocked(2);
    EXPECT_TRUE(tool.GetLockButton()->isChecked());
    EXPECT_FALSE(tool.GetSlider()->isEnabled());
    EXPECT_TRUE(mParameters.mLocks[SolutionPage]);

    // The fixture answers the prompt: -1 is No and 1 is Yes. After No the button has to be checked
    // again, the slider still disabled and the stored 2 untouched.
    mAnswer = -1;
    tool.GetLockButton()->click();
    EXPECT_EQ(mPrompts.size(), 1);
    EXPECT_TRUE(mPrompts.value(0).startsWith(QStringLiteral("You already have analysis runs for this solution")));
    EXPECT_TRUE(mPrompts.value(0).endsWith(QStringLiteral("will be unaffected.)")));
    EXPECT_TRUE(tool.GetLockButton()->isChecked());
    EXPECT_FALSE(tool.GetSlider()->isEnabled());
    EXPECT_EQ(mParameters.mRuns[4].lock, 2);

    mAnswer = 1;
    tool.GetLockButton()->click();
    EXPECT_FALSE(tool.GetLockButton()->isChecked());
    EXPECT_TRUE(tool.GetSlider()->isEnabled());
    EXPECT_EQ(mParameters.mRuns[4].lock, 0);
    EXPECT_FALSE(mParameters.mLocks[SolutionPage]);
    EXPECT_EQ(tool.GetLockButton()->toolTip(), QStringLiteral("Lock smoothing value"));

    // Checking a run whose analysis locked it keeps its 2; an unlocked run becomes 1.
    mParameters.mRuns[4].lock = 2;
    // With the log cleared, an empty log shows that nothing was written at all, not merely that 2
    // was written again.
    mParameters.mLog.clear();
    tool.GetLockButton()->click();
    EXPECT_EQ(mParameters.mRuns[4].lock, 2);
    EXPECT_TRUE(mParameters.mLog.isEmpty());
    EXPECT_EQ(tool.GetLockButton()->toolTip(), QStringLiteral("Unlock smoothing value"));
    tool.SetLocked(0);
    mParameters.mRuns[4].lock = 0;
    tool.GetLockButton()->click();
    EXPECT_EQ(mParameters.mRuns[4].lock, 1);
    // Only the two unlocking clicks asked; locking clicks and SetLocked did not.
    EXPECT_EQ(mPrompts.size(), 2);

    // A span change of the shown run is stored with it.
    tool.SetLocked(0);
    // On the solution page position 3 is span 2 * 3 + 29 = 35.
    tool.GetSlider()->setValue(3);
    EXPECT_EQ(mParameters.mRuns[4].span, 35);
}

// Bandwidth texts; a run's bandwidth that is no usable number leaves the slider alone.
TEST_F(SliderTools, BandwidthTextsAndRuns) {
    BandwidthTool tool;
    struct Text {
        int position;
        const char *text;
    };
    // A position is a tenth of a nanometre. The top position is written without a decimal, as "10
    // nm", while 10 gives "1.0 nm".
    for (const Text &c : {Text{100, "10 nm"}, Text{15, "1.5 nm"}, Text{10, "1.0 nm"}, Text{0, "0.0 nm"}}) {
        tool.SetValue(c.position);
        EXPECT_EQ(tool.GetNumberDisplay()->text(), QLatin1String(c.text));
    }
    tool.SetValue(30);
    struct Run {
        double bandwidth;
        int position;
    };
    // A finite bandwidth is scaled by ten, cut to a whole position and limited to the slider: 2.57
    // gives 25, 500 gives 100 and -3 gives 0. NaN, the infinities and values as large as 1e12 are
    // ignored instead of limited.
    const Run runs[] = {{2.57, 25},
                        {std::numeric_limits<double>::quiet_NaN(), 25},
                        {std::numeric_limits<double>::infinity(), 25},
                        {-std::numeric_limits<double>::infinity(), 25},
                        {1e12, 25},
                        {-1e12, 25},
                        {500, 100},
                        {-3, 0}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.bandwidth);
        mParameters.mRuns[7].bandwidth = r.bandwidth;
        mParameters.mRuns[7].hasBandwidth = true;
        // Rows that expect 25 start there, so an ignored bandwidth shows as an unchanged position.
        if (r.position == 25)
            tool.SetValue(25);
        tool.SetRun(7);
        EXPECT_EQ(tool.GetValue(), r.position);
    }
    mParameters.mLog.clear();
    tool.SetValue(12);
    EXPECT_TRUE(mParameters.mLog.contains(QStringLiteral("Run 7 kind 8 = 1.2"))) << mParameters.mLog.join('|').toStdString();

    // A page showing a run's bandwidth writes nothing back and marks nothing modified; a move does.
    int modified = 0;
    // The sink refers to a local counter, so it is taken out again at the end of the test; a later
    // call would otherwise write to a dead variable.
    PageToolServices::sModifiedSink = [&modified] { ++modified; };
    mParameters.mRuns[7].bandwidth = 3.5;
    mParameters.mLog.clear();
    // The slider really moves here, from 12 to 35, so the empty log shows that a move caused by
    // showing a run is told apart from one by the user.
    tool.SetRun(7);
    EXPECT_EQ(tool.GetValue(), 35);
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(mParameters.mLog.isEmpty()) << mParameters.mLog.join('|').toStdString();
    tool.GetSlider()->setValue(20);
    EXPECT_EQ(modified, 1);
    EXPECT_TRUE(mParameters.mLog.contains(QStringLiteral("Run 7 kind 8 = 2"))) << mParameters.mLog.join('|').toStdString();
    PageToolServices::sModifiedSink = nullptr;
}

// In German the integration time's number stands above "Auto Set"; in English beside it.
TEST_F(SliderTools, GermanStacksNumberAboveAutoSet) {
    for (const char *language : {"dex", "enu"}) {
        SCOPED_TRACE(language);
        // The language is staged before the tool is built, and each pass builds a new tool.
        DialogTest::StagedLanguages languages({{"dex", "Deutsch", "0x07", false}}, QLatin1String(language));
        IntegrationTimeTool tool;
        tool.resize(260, 200);
        tool.show();
        // Geometry is read only after the tool is shown and its events have run, when the layout
        // has placed the children.
        QCoreApplication::processEvents();
        const QRect number = tool.GetNumberDisplay()->geometry();
        const QRect button = tool.GetAutoButton()->geometry();
        // The caption is the same in both passes, so the arrangement does not depend on a
        // translated text.
        EXPECT_EQ(tool.GetAutoButton()->text(), QStringLiteral("Auto Set"));
        if (QLatin1String(language) == QLatin1String("dex")) {
            EXPECT_LE(number.bottom(), button.top());
            EXPECT_NEAR(button.center().x(), tool.width() / 2, 20);
        } else {
            EXPECT_LE(button.right(), number.left());
            EXPECT_LT(std::abs(button.center().y() - number.center().y()), 8);
        }
    }
}

// Auto Set asks the controller, which answers through the tool's integration-time interface.
TEST_F(SliderTools, AutoSetAsksTheController) {
    // Answers within the click itself by calling back into the tool, as a controller that already
    // knows the time would. The 250400 it passes is cut to 250 ms and sent on as 250000.
    struct AutoController : FakeDialogController {
        int mCalls = 0;
        bool AutoSetIntegrationTime(IIntegrationTimeTool *receiver, bool forCalibration) override {
            ++mCalls;
            EXPECT_FALSE(forCalibration);
            receiver->SetIntegrationTime(250400);
            return true;
        }
    } controller;
    IntegrationTimeTool tool;
    tool.GetAutoButton()->click();  // no controller: nothing
    EXPECT_EQ(tool.GetValue(), 10);
    // Set after the tool was built: the tool looks the controller up at the click, not in its
    // constructor.
    PageToolServices::sControllerSource = [&] { return &controller; };
    tool.GetAutoButton()->click();
    EXPECT_EQ(controller.mCalls, 1);
    EXPECT_EQ(tool.GetValue(), 250);
    EXPECT_TRUE(mSettings.mLog.contains(QStringLiteral("IntegrationTime 250000")));
}
