/*
 * Checks how a progress task counts its steps and reports them to the workspace registered in
 * IWorkspace::sInstance. A fake workspace logs the start, update and completion hooks together
 * with the task's counts. The tests run a task without a workspace, through all its steps, up to a
 * cancel thrown from the update hook, and past the end of its workspace.
 */
#include "base/core/ZProgressTask.h"
#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"

#include <gtest/gtest.h>

#include <QDomElement>
#include <QStringList>

namespace {

// Registers itself as the workspace for its lifetime, as the main window does, and records the
// progress hooks with the task's state at each call.
class FakeWorkspace : public IWorkspace {
public:
    FakeWorkspace() { sInstance = this; }
    // The pointer is shared by all the tests, so it must be cleared here: the first test asserts
    // that it is null, and a task could otherwise call a destroyed object.
    ~FakeWorkspace() override { sInstance = nullptr; }

    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    QWidget *GetProgressDialog(bool, QString &, QString &) override { return nullptr; }
    void RemoveProgressDialog() override {}
    void ResetForNewDocument() override {}
    void BeforeResetSubSystems() override {}
    void AfterResetSubSystems() override {}
    void TaskStarted(ZProgressTask *task) override { Record("started", task); }
    void TaskCompleted(ZProgressTask *task) override { Record("completed", task); }
    void TaskUpdated(ZProgressTask *task) override {
        Record("updated", task);
        // The call is recorded before the throw, so the cancelled step still shows in the log. The
        // default of 0 means no cancel.
        if (mCancelAtStep > 0 && task->GetStepsDone() == mCancelAtStep)
            throw ProgressCancelException();
    }

    QStringList mCalls;
    const ZProgressTask *mLastTask = nullptr;
    int mCancelAtStep = 0;

private:
    void Record(const char *hook, ZProgressTask *task) {
        mCalls
            << QStringLiteral("%1 %2/%3").arg(hook).arg(task->GetStepsDone()).arg(task->GetNumberOfSteps());
        mLastTask = task;
    }
};

} // namespace

TEST(ZProgressTask, WithoutWorkspaceNothingHappens) {
    ASSERT_EQ(IWorkspace::sInstance, nullptr);
    ZProgressTask task(3);
    task.StartTask();
    task.UpdateTask();
    task.UpdateTask();
    task.CompleteTask();
    // Without a workspace the updates do not even advance the count.
    EXPECT_EQ(task.GetStepsDone(), 0);
    EXPECT_EQ(task.GetNumberOfSteps(), 3);
}

TEST(ZProgressTask, ReportsEachStepToTheWorkspace) {
    FakeWorkspace workspace;
    ZProgressTask task(3);
    task.StartTask();
    for (int i = 0; i < 3; ++i)
        task.UpdateTask();
    task.CompleteTask();
    // The count moves before the hook runs, so the dialog sees the step just done.
    EXPECT_EQ(workspace.mCalls,
              QStringList({"started 0/3", "updated 1/3", "updated 2/3", "updated 3/3", "completed 3/3"}));
    EXPECT_EQ(workspace.mLastTask, &task);
}

TEST(ZProgressTask, CancelFromTheWorkspaceEndsTheTask) {
    FakeWorkspace workspace;
    workspace.mCancelAtStep = 2;
    int stagesRun = 0;
    // As the document manager runs a task: the exception leaves the task at the cancelled step.
    auto runTask = [&] {
        ZProgressTask task(8);
        task.StartTask();
        for (int stage = 0; stage < 8; ++stage) {
            ++stagesRun;
            task.UpdateTask();
        }
        task.CompleteTask();
    };
    EXPECT_THROW(runTask(), ProgressCancelException);
    // The counter goes up before UpdateTask, so the throw at step 2 leaves it at 2. CompleteTask
    // is skipped, hence no "completed" entry in the log.
    EXPECT_EQ(stagesRun, 2);
    EXPECT_EQ(workspace.mCalls, QStringList({"started 0/8", "updated 1/8", "updated 2/8"}));
}

TEST(ZProgressTask, WorkspaceGoneMidTaskStopsTheReports) {
    ZProgressTask task(2);
    {
        FakeWorkspace workspace;
        task.StartTask();
        task.UpdateTask();
    }
    task.UpdateTask();
    task.CompleteTask();
    // Only the update made while the workspace existed counts; the later one leaves the task at 1
    // of 2.
    EXPECT_EQ(task.GetStepsDone(), 1);
}
