#pragma once

#include "app/pages/SpectrometerTypes.h"

class ISpectrometerPage;

// The page manager as pages, tools and tool bars reach it (through SpectrometerApp::GetPageOwner,
// null while the main window has none). Pages returned are not owned by the caller. GUI thread.
class ISpectrometerPageOwner {
public:
    virtual ~ISpectrometerPageOwner() = default;
    virtual ISpectrometerPage *GetCurrentPage() = 0;
    // Null outside 0 to 3.
    virtual ISpectrometerPage *GetPage(int page) = 0;
    // Null when the page is not tabbed.
    virtual ISpectrometerPage *GetTabPage(int page, int tab) = 0;
    virtual int GetLastSolutionTab() = 0;
    virtual void SetSolutionRun(int sourcePage, int tab, SpectrometerTypes::SolutionRunNumber run) = 0;
    virtual void UpdateLinearFitButton(ZData::ZRunNumber removedRun, ZData::ZRunNumber remainingRun) = 0;
    virtual void OnSolutionRunsOfTabRemoved(int tab) = 0;
    virtual void OnTimeRunsOfTabRemoved(int tab) = 0;
    virtual void UpdateToolButtons() = 0;
    virtual void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool, bool checked) = 0;
    virtual bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool) = 0;
    virtual bool SetSelectedRun(ZData::ZRunNumber run) = 0;
};
