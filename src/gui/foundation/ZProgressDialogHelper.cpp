/*
 * Moves one progress bar for a tree of nested tasks by keeping two stacks, one of step sizes and
 * one of progress made. Starting a task pushes onto both, an update adds one step to the top
 * progress entry, and a completion pops the step size but leaves the progress entry for the
 * parent's next update to settle. The dialog has to exist before the first task starts, since
 * reports without it are dropped. When the outermost task completes, the bar is filled and the
 * dialog removed.
 */
#include "gui/foundation/ZProgressDialogHelper.h"

#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kPauseMs = 5;

double PopOrZero(QVector<double> &stack) {
    if (stack.isEmpty())
        return 0.0;
    return stack.takeLast();
}

}  // namespace

ZProgressDialogHelper::ZProgressDialogHelper() = default;

ZProgressDialogHelper::~ZProgressDialogHelper() {
    delete mDialog;
}

// The arguments count only in the call that creates the dialog; later calls return the existing
// one unchanged.
QWidget *ZProgressDialogHelper::GetProgressDialog(bool cancelable, const QString &title, const QString &label,
                                                  const QString &cancelText, QWidget *parent) {
    Q_UNUSED(title)  // frameless: there is no title bar to show it
    if (mDialog)
        return mDialog;
    mDialog = new QProgressDialog(label, cancelText, 0, 100, parent,
                                  Qt::Dialog | Qt::FramelessWindowHint);
    // At its maximum a progress dialog would reset to -1 and hide itself; the helper closes it.
    mDialog->setAutoReset(false);
    mDialog->setAutoClose(false);
    if (!cancelable)
        mDialog->setCancelButton(nullptr);
    mDialog->setWindowModality(Qt::WindowModal);
    mDialog->setModal(true);
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->ShowModalOverlay();
    mDialog->setMinimumDuration(500);
    // The bottom entry is the whole scale, which the outermost task divides among its steps.
    mSectionSizes.push_back(mDialog->maximum());
    mDialog->setValue(0);
    return mDialog;
}

void ZProgressDialogHelper::RemoveProgressDialog() {
    if (!mDialog)
        return;  // closed already: the overlay is hidden once
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->HideModalOverlay();
    mSectionSizes.clear();
    mProgress.clear();
    mTaskJustCompleted = false;
    delete mDialog;
    mDialog = nullptr;
}

double ZProgressDialogHelper::GetProgressSectionSize() const {
    if (!mSectionSizes.isEmpty())
        return mSectionSizes.last();
    return mDialog ? mDialog->maximum() : -1.0;
}

void ZProgressDialogHelper::TaskStarted(ZProgressTask *task) {
    if (!task || !mDialog)
        return;
    const int steps = task->GetNumberOfSteps();
    double stepSize = 0.0;
    if (steps > 0) {
        if (mSectionSizes.isEmpty())
            mSectionSizes.push_back(mDialog->maximum());
        // With a maximum of 100, an outer task of 4 steps gets a step of 25, and a task of 5 steps
        // started inside it gets 25 / 5 = 5. A task without steps keeps 0, so nothing nested in it
        // moves the bar.
        stepSize = GetProgressSectionSize() / steps;
    }
    mProgress.push_back(0.0);
    mSectionSizes.push_back(stepSize);
    mTaskJustCompleted = false;
}

void ZProgressDialogHelper::TaskUpdated(ZProgressTask *task) {
    if (!task || !mDialog || task->GetNumberOfSteps() == 0)
        return;
    const double step = GetProgressSectionSize();
    const int value = mDialog->value();
    // Outer step 25, with a sub-task that moved the bar from 0 to 15 before completing: subTask is
    // 15, progress 0 and advanced 25, so the target is 15 + 25 - 0 - 15 = 25. The sub-task's entry
    // leaves the stack and the parent's is replaced.
    if (mTaskJustCompleted) {
        mTaskJustCompleted = false;
        const double subTask = PopOrZero(mProgress);
        const double progress = PopOrZero(mProgress);
        const double advanced = step + progress;
        mProgress.push_back(advanced);
        // The finished sub-task has moved the bar by its own share of this step already.
        if (static_cast<int>(step * 10000) >= static_cast<int>(subTask * 10000))
            AdvanceTo(value + static_cast<int>(advanced) - static_cast<int>(progress) -
                      static_cast<int>(subTask));
    } else {
        const double progress = PopOrZero(mProgress);
        const double advanced = step + progress;
        mProgress.push_back(advanced);
        // Subtracting truncated totals, not truncating each step, keeps fractions from getting
        // lost: with a step of 0.4, going from 0.8 to 1.2 moves the bar by 1 - 0 = 1.
        AdvanceTo(value + static_cast<int>(advanced) - static_cast<int>(progress));
    }
    CheckCancel();
}

void ZProgressDialogHelper::TaskCompleted(ZProgressTask *task) {
    if (!task || !mDialog)
        return;
    // A sub-task completed right before its parent, with no update of the parent between: its
    // progress entry is still on the stack and would keep the outermost task from finishing.
    if (mTaskJustCompleted && mProgress.size() > 1)
        mProgress.removeLast();
    mTaskJustCompleted = true;
    if (!mSectionSizes.isEmpty())
        mSectionSizes.removeLast();
    const double maximum = mDialog->maximum();
    // A parent with a single step also has a step size equal to the maximum, so this test can hold
    // for its sub-task too. The size of mProgress tells them apart: it is 1 only when no other
    // task's entry remains.
    const bool outermost = mSectionSizes.isEmpty() ? maximum == 0 : mSectionSizes.last() == maximum;
    if (!outermost || mProgress.size() != 1)
        return;
    // Fills the rest of the bar without CheckCancel: the work is done, so a cancel no longer
    // throws.
    for (int value = std::max(static_cast<int>(mProgress.last()), mDialog->value()); value <= mDialog->maximum();
         ++value)
        SetValueAndPause(value);
    mDialog->accept();
    RemoveProgressDialog();
}

void ZProgressDialogHelper::AdvanceTo(int target) {
    // The bar neither goes back nor passes its maximum, whatever the reports add up to.
    const int from = mDialog->value();
    target = std::min(target, mDialog->maximum());
    // Starts at the current value, so even a report that does not move the bar processes events
    // and notices a cancel.
    for (int value = from; value <= std::max(from, target); ++value) {
        SetValueAndPause(value);
        CheckCancel();
    }
}

void ZProgressDialogHelper::SetValueAndPause(int value) {
    mDialog->setValue(std::clamp(value, mDialog->minimum(), mDialog->maximum()));
    QElapsedTimer pause;
    pause.start();
    // Event handlers of the application can run inside this call. If they take 2 ms, the sleep
    // below adds the remaining 3, so a quick run of the bar stays visible.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPauseMs);
    const qint64 left = kPauseMs - pause.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

void ZProgressDialogHelper::CheckCancel() const {
    // The throw leaves dialog and stacks as they are; RemoveProgressDialog clears them.
    if (mDialog && mDialog->wasCanceled())
        throw ProgressCancelException();
}
