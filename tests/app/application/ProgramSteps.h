#pragma once

#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerSnapshotDialog.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZAppDialog.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/MessageCapture.h"
#include "base/support/EventLoopHelpers.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// What the window tests share when they start the program as main does, several times a process.

// The start-up of main, step for step: the GUI thread is adopted once per process and the QML
// engine, built with the application object, stays for the next start.
inline bool RunProgramStep(const QString &step) {
    static bool adopted = false;
    if (step == QLatin1String("AdoptGuiThread")) {
        const bool first = !adopted;
        adopted = true;
        return first;
    }
    return step != QLatin1String("DeleteQmlEngine");
}

// Runs events, deferred deletions included (a closed dialog goes that way), until `done` holds or
// `milliseconds` have passed; answers `done`. The short turns are a poll of the state, not a wait.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = WaitCeilingMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QTest::qWait(5);
    return done();
}

// The fixture every window test starts from: staging and settings folders of its own, the program
// started and shut down as main does it (Start, Stop), a simulated USB bus when the test plugs one
// (mBus), and everything a test answers in place of the system's dialogs set back after it, so the
// next test of the process starts as the first did. A test sets its answers in its own SetUp.
class ProgramFixture : public testing::Test {
protected:
    void SetUp() override {
        static const bool resources = (ZAppDialog::InitResources(), true);  // as main does, once
        (void)resources;
        Namespaces::ZNumberedObjectID::Reset();
        mResources = ZModuleInstance::GetCommonResourcePath();
        mLampSettleTime = SpectrometerController::GetLampSettleTime();
    }
    void TearDown() override {
        Stop();
        mBus.reset();
        MainWindow::sShowConnectionWarning = nullptr;
        MainWindow::sChooseFile = nullptr;
        MainWindow::sChooseExportFile = nullptr;
        SpectrometerSaveWarningBox::sShow = nullptr;
        SpectrometerPageWarningBox::sShow = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
        SpectrometerSnapshotDialogData::sChooseImageFile = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mResources);
        SpectrometerController::SetLampSettleTime(mLampSettleTime);
    }

    // The program's start-up, as main runs it, with the shipped resources of the source tree.
    void Start() {
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RunProgramStep;
        ASSERT_EQ(App()->Initialize(), 0);
        SpectrometerApp::sStepHook = nullptr;
        mStarted = true;
        ASSERT_NE(Window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(), 30000));
    }
    // Its shutdown, as main runs it, asking nothing about changes the test made.
    void Stop() {
        if (!mStarted)
            return;
        mStarted = false;
        MessageCapture quiet;
        if (Window())
            Window()->GetController()->ClearExperimentChanged();  // no save prompt at the end
        SpectrometerApp::sStepHook = RunProgramStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
    }

    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static MainWindow *Window() { return qobject_cast<MainWindow *>(App()->GetMainWindow()); }

    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    std::unique_ptr<SimulatedSpectrometerBus> mBus;  // the USB bus the program finds; none unless set
    QString mResources;
    int mLampSettleTime = 0;
    bool mStarted = false;
};
