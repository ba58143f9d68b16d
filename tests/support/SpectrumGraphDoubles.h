// The run legend and page a spectrum graph asks, for tests and benchmarks that build a graph
// without a page.
#pragma once

#include "app/pages/ISpectrometerPageInfo.h"
#include "app/pages/ISpectrometerRunLegendListener.h"

// A legend with no runs of its own to report.
class QuietLegend : public ISpectrometerRunLegendListener {
public:
    void RunActivated(unsigned) override {}
    void RunSelectionChanged(const ExperimentUID &, const ExperimentUID &, unsigned, bool, bool) override {}
    void RunRenamed(const ExperimentUID &, const ExperimentUID &, unsigned) override {}
    void RunAdded(const ExperimentUID &, unsigned, const ExperimentUID &, unsigned) override {}
    bool GetActiveRunNumber(unsigned &) override { return false; }
    bool GetActiveRunKey(ExperimentUID &) override { return false; }
    bool GetSelectedRuns(QList<ExperimentUID> &, QList<ExperimentUID> &) override { return false; }
};

// A page of a fixed type and tab.
class FixedPageInfo : public ISpectrometerPageInfo {
public:
    FixedPageInfo(int page, int tab)
        : mPage(page)
        , mTab(tab) {}
    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }

private:
    int mPage, mTab;
};

// A page display as a graph asks it: the page and tab it stands on (the Analyze Light page's own
// tab unless set) and the run selected there.
class SelectedRunDisplay : public QuietLegend, public ISpectrometerPageInfo {
public:
    bool GetActiveRunKey(ExperimentUID &setId) override {
        setId = mSelected;
        return !setId.IsNull();
    }
    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }
    ExperimentUID mSelected;
    int mPage = 0, mTab = 3;
};
