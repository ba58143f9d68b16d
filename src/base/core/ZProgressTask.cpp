/*
 * Forwards a task's start, steps and completion to the workspace registered at that moment.
 */
#include "base/core/ZProgressTask.h"

#include "base/core/IWorkspace.h"

void ZProgressTask::StartTask() {
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->TaskStarted(this);
}

void ZProgressTask::UpdateTask() {
    if (IWorkspace *workspace = IWorkspace::sInstance) {
        // Counted first, so the workspace already reads the new total.
        ++mStepsDone;
        workspace->TaskUpdated(this);
    }
}

void ZProgressTask::CompleteTask() {
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->TaskCompleted(this);
}
