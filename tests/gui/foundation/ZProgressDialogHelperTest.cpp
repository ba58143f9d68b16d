#include "gui/foundation/ZProgressDialogHelper.h"

#include "base/PythonRunner.h"
#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"

#include <QDomElement>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The main window's part: routes the task hooks to the helper and counts the overlay's calls.
class HelperWorkspace : public IWorkspace {
public:
    HelperWorkspace() { sInstance = this; }
    ~HelperWorkspace() override { sInstance = nullptr; }

    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    QWidget *GetProgressDialog(bool, QString &, QString &) override { return nullptr; }
    void RemoveProgressDialog() override { mHelper.RemoveProgressDialog(); }
    void ResetForNewDocument() override {}
    void BeforeResetSubSystems() override {}
    void AfterResetSubSystems() override {}
    void TaskStarted(ZProgressTask *task) override { mHelper.TaskStarted(task); }
    void TaskCompleted(ZProgressTask *task) override { mHelper.TaskCompleted(task); }
    void TaskUpdated(ZProgressTask *task) override { mHelper.TaskUpdated(task); }
    void ShowModalOverlay() override { ++mShown; }
    void HideModalOverlay() override { ++mHidden; }

    // Opens the dialog and records every value its bar takes, and the values after each report.
    QProgressDialog *Open(bool cancelable) {
        auto *dialog = static_cast<QProgressDialog *>(
            mHelper.GetProgressDialog(cancelable, QStringLiteral("t"), QStringLiteral("Opening"), QStringLiteral("Stop"), nullptr));
        auto *bar = dialog->findChild<QProgressBar *>();
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [this](int value) { mValues << value; });
        return dialog;
    }
    QProgressDialog *Dialog() {
        return static_cast<QProgressDialog *>(mHelper.GetProgressDialog(false, {}, {}, {}, nullptr));
    }

    ZProgressDialogHelper mHelper;
    QList<int> mValues;
    int mShown = 0;
    int mHidden = 0;
};

// Python's integer arithmetic for the expected bar after each report, one line of values per case.
QList<QList<int>> Expected() {
    QByteArray out;
    const bool ok = RunPython(QStringLiteral(R"(
print(' '.join(str(100 * k // 8) for k in range(1, 9)))
print(' '.join(str(100 * k // 3) for k in range(1, 3)))
sub = [50 * j // 5 for j in range(1, 6)]
print(' '.join(str(v) for v in sub + [50, 100]))
)"), &out);
    EXPECT_TRUE(ok) << out.constData();
    QList<QList<int>> lines;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        QList<int> values;
        for (const QByteArray &v : line.split(' '))
            values << v.toInt();
        lines << values;
    }
    return lines;
}

}  // namespace

TEST(ZProgressDialogHelper, NestedTasksShareTheScale) {
    const QList<QList<int>> expected = Expected();
    ASSERT_EQ(expected.size(), 3);

    {   // Eight steps of 12.5: the bar rises by 12 or 13 to 100, then closes once.
        HelperWorkspace workspace;
        QProgressDialog *dialog = workspace.Open(false);
        EXPECT_EQ(workspace.mShown, 1);
        EXPECT_EQ(workspace.mHelper.GetProgressSectionSize(), 100.0);
        ZProgressTask task(8);
        task.StartTask();
        EXPECT_DOUBLE_EQ(workspace.mHelper.GetProgressSectionSize(), 12.5);
        QList<int> after;
        for (int i = 0; i < 8; ++i) {
            task.UpdateTask();
            after << dialog->value();
        }
        EXPECT_EQ(after, expected[0]);
        // Each value in turn: never a jump, never back.
        for (int i = 1; i < workspace.mValues.size(); ++i)
            EXPECT_LE(workspace.mValues[i] - workspace.mValues[i - 1], 1) << i;
        task.CompleteTask();
        EXPECT_EQ(workspace.mHidden, 1);
        EXPECT_EQ(workspace.mHelper.GetProgressSectionSize(), -1.0);
        workspace.mHelper.RemoveProgressDialog();
        EXPECT_EQ(workspace.mHidden, 1);
    }
    {   // Three steps, completed after two: 66, then a run to 100.
        HelperWorkspace workspace;
        QProgressDialog *dialog = workspace.Open(false);
        ZProgressTask task(3);
        task.StartTask();
        QList<int> after;
        for (int i = 0; i < 2; ++i) {
            task.UpdateTask();
            after << dialog->value();
        }
        EXPECT_EQ(after, expected[1]);
        workspace.mValues.clear();
        task.CompleteTask();
        EXPECT_EQ(workspace.mValues.first(), 67);
        EXPECT_EQ(workspace.mValues.last(), 100);
        EXPECT_EQ(workspace.mHidden, 1);
    }
    {   // A five-step sub-task in the first of two steps: 10 a step to 50, the parent adds 0.
        HelperWorkspace workspace;
        QProgressDialog *dialog = workspace.Open(false);
        ZProgressTask parent(2);
        parent.StartTask();
        QList<int> after;
        ZProgressTask sub(5);
        sub.StartTask();
        EXPECT_DOUBLE_EQ(workspace.mHelper.GetProgressSectionSize(), 10.0);
        for (int i = 0; i < 5; ++i) {
            sub.UpdateTask();
            after << dialog->value();
        }
        sub.CompleteTask();
        EXPECT_EQ(workspace.mHidden, 0);
        parent.UpdateTask();
        after << dialog->value();
        parent.UpdateTask();
        after << dialog->value();
        EXPECT_EQ(after, expected[2]);
        parent.CompleteTask();
        EXPECT_EQ(workspace.mHidden, 1);
    }
}

TEST(ZProgressDialogHelper, BadReportsKeepTheBarWithinItsScale) {
    {   // No dialog: reports are ignored.
        HelperWorkspace workspace;
        ZProgressTask task(4);
        task.StartTask();
        task.UpdateTask();
        task.CompleteTask();
        EXPECT_EQ(workspace.mShown, 0);
        EXPECT_EQ(workspace.mHelper.GetProgressSectionSize(), -1.0);
    }
    {   // Zero steps: a step of 0, updates ignored.
        HelperWorkspace workspace;
        QProgressDialog *dialog = workspace.Open(false);
        ZProgressTask task(0);
        task.StartTask();
        EXPECT_EQ(workspace.mHelper.GetProgressSectionSize(), 0.0);
        task.UpdateTask();
        EXPECT_EQ(dialog->value(), 0);
        EXPECT_TRUE(workspace.mValues.isEmpty());
    }
    {   // More updates than steps: the bar stops at 100 and stays visible until completion.
        HelperWorkspace workspace;
        QProgressDialog *dialog = workspace.Open(false);
        ZProgressTask task(4);
        task.StartTask();
        for (int i = 0; i < 7; ++i)
            task.UpdateTask();
        EXPECT_EQ(dialog->value(), 100);
        EXPECT_FALSE(dialog->wasCanceled());
        task.CompleteTask();
        EXPECT_EQ(workspace.mHidden, 1);
        for (int v : std::as_const(workspace.mValues))
            EXPECT_TRUE(v >= 0 && v <= 100) << v;
    }
    {   // Five nested levels of three steps: within 0 to 100, never back, closed once.
        HelperWorkspace workspace;
        workspace.Open(false);
        std::function<void(int)> run = [&](int level) {
            ZProgressTask task(3);
            task.StartTask();
            for (int i = 0; i < 3; ++i) {
                if (level < 5 && i == 0)
                    run(level + 1);
                task.UpdateTask();
            }
            task.CompleteTask();
        };
        run(1);
        EXPECT_EQ(workspace.mHidden, 1);
        ASSERT_FALSE(workspace.mValues.isEmpty());
        EXPECT_EQ(workspace.mValues.last(), 100);
        for (int i = 1; i < workspace.mValues.size(); ++i) {
            EXPECT_GE(workspace.mValues[i], workspace.mValues[i - 1]);
            EXPECT_LE(workspace.mValues[i], 100);
        }
    }
    {   // A sub-task completing right before its parent still lets the dialog close.
        HelperWorkspace workspace;
        workspace.Open(false);
        ZProgressTask parent(1);
        parent.StartTask();
        ZProgressTask sub(2);
        sub.StartTask();
        sub.UpdateTask();
        sub.UpdateTask();
        sub.CompleteTask();
        parent.CompleteTask();
        EXPECT_EQ(workspace.mHidden, 1);
    }
}

TEST(ZProgressDialogHelper, CancelThrowsFromTheUpdateInProgress) {
    HelperWorkspace workspace;
    QProgressDialog *dialog = workspace.Open(true);
    ZProgressTask task(2);
    task.StartTask();
    task.UpdateTask();
    ASSERT_EQ(dialog->value(), 50);
    // The user presses cancel while the bar is moving; the helper's pauses deliver the click.
    QTimer::singleShot(12, dialog, [dialog] { dialog->cancel(); });
    workspace.mValues.clear();
    EXPECT_THROW(task.UpdateTask(), ProgressCancelException);
    ASSERT_FALSE(workspace.mValues.isEmpty());
    const int valuesAtCancel = workspace.mValues.size();
    EXPECT_LT(workspace.mValues.last(), 100);  // cancel resets the bar; no value after it
    EXPECT_THROW(task.UpdateTask(), ProgressCancelException);
    EXPECT_LE(workspace.mValues.size(), valuesAtCancel + 1);
    // The long operation removes the dialog through its owner: once.
    workspace.RemoveProgressDialog();
    workspace.RemoveProgressDialog();
    EXPECT_EQ(workspace.mHidden, 1);
}
