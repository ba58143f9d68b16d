#pragma once

#include "base/core/ISavable.h"

#include <QString>

class QGraphicsItem;
class QMenu;
class QSignalMapper;
class QWidget;
class ZProgressTask;

// The application's workspace (its main window), through which the libraries reach the user
// interface. The main window registers itself in sInstance while it exists; callers test for null
// before every call, since libraries also run without a user interface (tests, start-up).
// GUI thread only.
class IWorkspace : public ISavable {
public:
    ~IWorkspace() override = default;

    // Progress of a long task; TaskUpdated throws ProgressCancelException when the user cancelled.
    virtual void TaskStarted(ZProgressTask *task) = 0;
    virtual void TaskCompleted(ZProgressTask *task) = 0;
    virtual void TaskUpdated(ZProgressTask *task) = 0;

    // The progress dialog of a long document task (opening is true while opening); an empty label
    // or cancel text is filled in place by the workspace. Null without a user interface. Removing
    // it when none is shown does nothing.
    virtual QWidget *GetProgressDialog(bool opening, QString &label, QString &cancelText) = 0;
    virtual void RemoveProgressDialog() = 0;
    // After every new document: the pages return to their start state.
    virtual void ResetForNewDocument() = 0;
    // Around the reset of the subsystems before a new or opened document.
    virtual void BeforeResetSubSystems() = 0;
    virtual void AfterResetSubSystems() = 0;

    // Hooks of the GUI library with a workspace of no opinion as the default.
    // Fill the context menu of a rich-text item or a line editor; mapper maps actions to characters.
    virtual void BuildTextItemContextMenu(QGraphicsItem *item, QMenu *menu, QSignalMapper *mapper) {
        Q_UNUSED(item) Q_UNUSED(menu) Q_UNUSED(mapper)
    }
    virtual void BuildLineEditContextMenu(QWidget *lineEdit, QMenu *menu, QSignalMapper *mapper) {
        Q_UNUSED(lineEdit) Q_UNUSED(menu) Q_UNUSED(mapper)
    }
    // True while an experiment document is being opened.
    virtual bool IsOpeningDocument() { return false; }
    // Whether the interface shows its colour appearance (run colours in legends).
    virtual bool GetColorAppearance() { return false; }
    // Cover and uncover the main window while a progress dialog is shown.
    virtual void ShowModalOverlay() {}
    virtual void HideModalOverlay() {}

    static IWorkspace *sInstance;
};
