#pragma once

#include "base/core/IWorkspace.h"

#include <QString>

// Shows the workspace's progress dialog with a label for as long as it lives: removed however the
// work ends (success, failure, cancel). Without a workspace nothing is shown.
class ProgressDialogScope {
public:
    explicit ProgressDialogScope(const QString &label) {
        QString text = label;
        QString cancelText;
        if (IWorkspace::sInstance)
            IWorkspace::sInstance->GetProgressDialog(false, text, cancelText);
    }
    ~ProgressDialogScope() {
        if (IWorkspace::sInstance)
            IWorkspace::sInstance->RemoveProgressDialog();
    }
    ProgressDialogScope(const ProgressDialogScope &) = delete;
    ProgressDialogScope &operator=(const ProgressDialogScope &) = delete;
};
