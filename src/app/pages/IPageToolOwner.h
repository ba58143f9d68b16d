#pragma once

// The page tools panel as its tools ask it for the run the page shows. GUI thread.
class IPageToolOwner {
public:
    virtual ~IPageToolOwner() = default;
    // False without a run-name tool; otherwise true when the page shows a run (run not 0).
    virtual bool GetCurrentRun(int &run) = 0;
};
