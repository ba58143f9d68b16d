/*
 * Drives the run picker of a tool bar against in-memory fakes and checks which runs its menu
 * offers and what choosing one does. The fixture fills a fake parameter store with three runs and
 * hooks the fakes into a services object before each test. The tests open the menu by emitting its
 * signal, trigger an action, and read the effects back from the log of spectrometer settings, the
 * stored bandwidths, and the picker's signals, button text and run number.
 */
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "app/pages/FakeRunServices.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "app/graph/SpectrumGraphTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// mServices takes the addresses of the other members, so a test can set one of them to nullptr to
// play a missing controller or spectrometer.
class RunPicker : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadProgramStrings());
        mServices.mHelper = &mParameters;
        mServices.mOwner = &mOwner;
        mServices.mSettings = &mSettings;
        mOwner.mCurrent = &mPage;
        mPage.mPageType = SpectrometerTypes::PageType::TimePage;
        // The three runs differ in what they lack, with -1 for an unset value: run 1 has
        // wavelength and bandwidth, run 2 has neither, run 3 has only a wavelength.
        AddRun(1, QStringLiteral("Blue & green"), 520.5, 2.5);
        AddRun(2, QStringLiteral("No wavelength"), -1, -1);
        AddRun(3, QStringLiteral("Narrow"), 430, -1);
        // Only run 1 gets these three values, which is why the expected logs for run 3 hold no
        // averaging, smoothing or sg entry.
        FakeRunParameters::Run &run = mParameters.mRuns[1];
        run.scans = 4;
        run.smoothing = 3;
        run.sgSmoothing = 7;
    }
    void AddRun(unsigned number, const QString &name, double wavelength, double bandwidth) {
        FakeRunParameters::Run &run = mParameters.mRuns[number];
        run.type = SpectrometerTypes::AbsorbanceMeasurement;
        run.runType = 2;
        run.name = name;
        run.wavelength = wavelength;
        run.bandwidth = bandwidth;
    }
    QList<QAction *> OpenMenu(SpectrometerRunItemPickerTool &picker) {
        // The menu is filled anew in answer to this signal, so emitting it gives the current
        // actions without showing a popup.
        emit picker.GetMenu()->aboutToShow();
        return picker.GetMenu()->actions();
    }

    TestShellServices mServices;
    FakeRunParameters mParameters;
    FakeSpectrometerPageOwner mOwner;
    FakeSpectrometerPage mPage;
    LoggingSpectrometerSettings mSettings;
};

}  // namespace

TEST_F(RunPicker, MenuListsSolutionRuns) {
    SpectrometerRunItemPickerTool picker(1, 2);
    EXPECT_EQ(picker.objectName(), QStringLiteral("PageToolBarToolFrame"));
    EXPECT_EQ(picker.GetCaption()->text(), QStringLiteral("Active Solution"));
    EXPECT_EQ(picker.GetButton()->text(), QStringLiteral("Choose"));
    EXPECT_EQ(picker.GetButton()->toolTip(), QStringLiteral("Pick solution to analyze"));
    const QList<QAction *> actions = OpenMenu(picker);
    ASSERT_EQ(actions.size(), 3);
    // Expected entries in run order. A run without a wavelength is still listed, but disabled and
    // with a note after its name; the action's data carries the run number.
    struct Row {
        QString text;
        bool enabled;
        unsigned run;
    } rows[] = {{QStringLiteral("Blue && green"), true, 1},
                {QStringLiteral("No wavelength (wavelength unspecified)"), false, 2},
                {QStringLiteral("Narrow"), true, 3}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text(), rows[i].text);
        EXPECT_EQ(actions[i]->isEnabled(), rows[i].enabled);
        EXPECT_EQ(actions[i]->data().toUInt(), rows[i].run);
        EXPECT_FALSE(actions[i]->isCheckable());
    }
    // One "&" shown: Qt strips one of a doubled pair.
    EXPECT_EQ(QString(actions[0]->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Blue & green"));

    // Without the controller the menu stays empty.
    mServices.mHelper = nullptr;
    EXPECT_TRUE(OpenMenu(picker).isEmpty());
}

// Choosing a run: its settings go to the spectrometer; a run without bandwidth gets 1.0 stored
// and sent, but only on the Concentration and Time pages; a missing wavelength is not sent.
TEST_F(RunPicker, ChoosingARunAppliesItsSettings) {
    // The page is a page type written as a number, and settings is the whole log in order, so an
    // entry that is extra, missing or out of place fails the case.
    struct Case {
        const char *what;
        int page;
        unsigned run;
        QStringList settings;
        bool storesBandwidth;
    } cases[] = {
        {"time page, stored bandwidth", 3, 1,
         {"wavelength 520.5", "averaging 4", "smoothing 3", "sg 7", "bandwidth 2.5"}, false},
        {"time page, no bandwidth", 3, 3, {"wavelength 430", "bandwidth 1"}, true},
        {"concentration page, no bandwidth", 2, 3, {"wavelength 430", "bandwidth 1"}, true},
        {"solution page: no bandwidth sent", 1, 3, {"wavelength 430"}, false},
        {"light page: no bandwidth sent", 0, 1, {"wavelength 520.5", "averaging 4", "smoothing 3", "sg 7"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The time page case for run 3 stores a bandwidth; without putting -1 back, the
        // concentration page case might no longer start from a missing one.
        mParameters.mRuns[3].bandwidth = -1;
        mParameters.mStoredBandwidths.clear();
        mSettings.mLog.clear();
        mPage.mPageType = c.page;
        SpectrometerRunItemPickerTool picker(1, 2);
        QSignalSpy selected(&picker, &SpectrometerRunItemPickerTool::SignalRunItemSelected);
        const QList<QAction *> actions = OpenMenu(picker);
        // Runs count from 1 and the menu lists them in that order, so run 3 is the action at index
        // 2.
        actions[int(c.run) - 1]->trigger();
        EXPECT_EQ(mSettings.mLog, c.settings);
        EXPECT_EQ(mParameters.mStoredBandwidths.contains(c.run), c.storesBandwidth);
        if (c.storesBandwidth) {
            EXPECT_EQ(mParameters.mStoredBandwidths[c.run], 1.0);
        }
        // This has to stop the test, because the next line indexes into the recorded signals.
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0][0].toUInt(), c.run);
        EXPECT_EQ(picker.GetRun(), c.run);
        EXPECT_EQ(picker.GetButton()->text(), actions[int(c.run) - 1]->text());
    }

    // A run set by the tool bar without an analysis wavelength sends none.
    mSettings.mLog.clear();
    mPage.mPageType = 1;
    SpectrometerRunItemPickerTool picker(1, 2);
    QSignalSpy editable(&picker, &SpectrometerRunItemPickerTool::SignalRunItemParametersEditable);
    // The last argument is the run. The button shows the bare name of run 2, without the note that
    // its menu entry carries.
    picker.SetRun(1, 2, 2);
    EXPECT_EQ(mSettings.mLog, QStringList{});
    EXPECT_EQ(picker.GetButton()->text(), QStringLiteral("No wavelength"));
    EXPECT_TRUE(picker.GetButton()->isEnabled());
    EXPECT_EQ(editable.size(), 1);

    // Without a connected spectrometer the run is still chosen and announced.
    mServices.mSettings = nullptr;
    QSignalSpy selected(&picker, &SpectrometerRunItemPickerTool::SignalRunItemSelected);
    OpenMenu(picker)[0]->trigger();
    EXPECT_EQ(selected.size(), 1);
    // The log was last cleared before SetRun, so the empty list covers both that call and this
    // choice.
    EXPECT_EQ(mSettings.mLog, QStringList{});
}

TEST_F(RunPicker, SelectedRunAndReset) {
    SpectrometerRunItemPickerTool picker(1, 2);
    EXPECT_TRUE(picker.SetSelectedRun(1));
    EXPECT_EQ(picker.GetButton()->text(), QStringLiteral("Blue && green"));
    // Run 99 was never added, so it is refused and the button keeps the text of run 1.
    EXPECT_FALSE(picker.SetSelectedRun(99)) << "no name";
    EXPECT_EQ(picker.GetButton()->text(), QStringLiteral("Blue && green"));
    EXPECT_EQ(mSettings.mLog, QStringList{}) << "nothing applied";
    picker.Reset();
    EXPECT_EQ(picker.GetButton()->text(), QStringLiteral("Choose"));
    // Run number 0 stands for no selection.
    EXPECT_EQ(picker.GetRun(), 0u);
}
