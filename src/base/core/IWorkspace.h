#pragma once

#include "base/core/ISavable.h"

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

    static IWorkspace *sInstance;
};
