#pragma once

#include <QString>
#include <QVector>

class QProgressDialog;
class QWidget;
class ZProgressTask;

// Turns the progress reports of nested ZProgressTasks into one modal progress dialog on a scale
// of 0 to 100: each task owns a section of the scale, its steps share the section evenly and a
// task started during a step divides that step. The bar moves one unit per 5 ms pause, in which
// events are processed so that the dialog paints and the user can cancel; a cancel makes the next
// update throw ProgressCancelException. Owned by the main window, which routes the workspace's
// progress hooks here. GUI thread only.
class ZProgressDialogHelper {
public:
    ZProgressDialogHelper();
    ~ZProgressDialogHelper();
    ZProgressDialogHelper(const ZProgressDialogHelper &) = delete;
    ZProgressDialogHelper &operator=(const ZProgressDialogHelper &) = delete;

    // The dialog, created frameless and modal on first use; the title is not shown.
    QWidget *GetProgressDialog(bool cancelable, const QString &title, const QString &label,
                               const QString &cancelText, QWidget *parent);
    void RemoveProgressDialog();

    // Reports without a dialog are ignored. TaskUpdated throws ProgressCancelException once the
    // user has cancelled.
    void TaskStarted(ZProgressTask *task);
    void TaskUpdated(ZProgressTask *task);
    void TaskCompleted(ZProgressTask *task);

    // The size of one step of the innermost running task; the dialog's maximum when no task runs,
    // -1 without a dialog.
    double GetProgressSectionSize() const;

private:
    // Sets each value from the dialog's current one to target, checking for a cancel after each.
    void AdvanceTo(int target);
    void SetValueAndPause(int value);
    void CheckCancel() const;

    bool mTaskJustCompleted = false;
    QProgressDialog *mDialog = nullptr;  // owned
    QVector<double> mSectionSizes;       // bottom: the maximum; then one step size per running task
    QVector<double> mProgress;           // per running task: its advance within its parent's step
};
