#pragma once

// A long task (opening or saving a document, the automatic integration time) announcing its
// steps to the workspace, which shows them in a progress dialog. Lives on the stack of the code
// that runs the task, on the GUI thread. Without a registered workspace nothing happens.
class ZProgressTask {
public:
    explicit ZProgressTask(int steps)
        : mSteps(steps) {}
    ZProgressTask(const ZProgressTask &) = delete;
    ZProgressTask &operator=(const ZProgressTask &) = delete;

    void StartTask();
    // Counts one step done; lets ProgressCancelException from the workspace pass to the caller.
    void UpdateTask();
    void CompleteTask();

    int GetNumberOfSteps() const { return mSteps; }
    int GetStepsDone() const { return mStepsDone; }

private:
    int mSteps;
    int mStepsDone = 0;
};
