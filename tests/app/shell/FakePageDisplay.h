/*
 * Provides a fake page and the fake display inside it, for tests of code that talks to a page. The
 * test sets the display's public flags; calls that trigger or toggle a tool or switch recording
 * leave a line in the display's log, which the test can read back. Setting and asking are not
 * linked: a logged toggle changes no flag.
 */
#pragma once

#include "app/pages/ISpectrometerPageDisplayContainer.h"

#include "support/FakeSpectrometerPages.h"

#include <QString>
#include <QStringList>

// A page display that logs the calls a tool bar or page makes and answers the toggles and tool
// states the test set.
class FakePageDisplay : public ISpectrometerPageDisplayContainer {
public:
    void TriggerDisplayTool(int content, SpectrometerTypes::DisplayToolsType tool) override {
        mLog << QStringLiteral("trigger %1 %2").arg(content).arg(int(tool));
    }
    void SetDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool, bool on) override {
        // The bool is written as a number: switching tool 4 on for content 0 logs "toggle 0 4 1".
        mLog << QStringLiteral("toggle %1 %2 %3").arg(content).arg(int(tool)).arg(on);
    }
    bool IsDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool) override {
        // Only the colour spectrum tool of content 0 can read as on; any other pair is off
        // whatever the test set.
        return content == 0 && tool == SpectrometerTypes::ColorSpectrumDisplayTool && mColorSpectrum;
    }
    // Returns false and leaves the ID untouched, so a caller must not read it.
    bool GetContentDataSourceID(int, int, ExperimentUID &) override { return false; }
    void SetReferenceSpectrum(int, SpectrometerTypes::ReferenceSpectrumType) override {}
    void AcceptRunLegendEditing() override {}
    void SetRecording(bool recording) override { mLog << QStringLiteral("recording %1").arg(recording); }
    void Activate(bool) override {}
    void Deactivate() override {}
    void TrackCellEditor(QWidget *, bool) override {}
    QRectF GetSceneRect() override { return {}; }
    // Scene, view, selector and renderer are null here, so code that draws needs a different
    // display.
    QGraphicsScene *GetScene() override { return nullptr; }
    QGraphicsView *GetView() override { return nullptr; }
    ZDataSelectorGraphicsItem *GetDependentAxisSelector() override { return nullptr; }
    SpectrometerTwoDimensionDataRender *GetCurrentRunRenderer() override { return nullptr; }
    void UpdateLayout(const QSizeF &, bool) override {}
    bool GetKeepState(bool &, int &) override { return false; }
    bool IsLinearFitShown() override { return mLinearFit; }
    bool IsSelectionToolShown() override { return mSelection; }
    bool IsMonitorToolShown() override { return mMonitor; }
    // Fills the out values from the same fields as the three single queries, so both ways of
    // asking agree.
    bool GetToolStates(bool &linearFit, bool &selection, bool &monitor) override {
        linearFit = mLinearFit;
        selection = mSelection;
        monitor = mMonitor;
        return true;
    }
    QRectF GetLiveScanRect() override { return {}; }
    void SetLiveScanRect(const QRectF &) override {}
    QString GetLiveScanPosition() override { return {}; }
    void SetLiveScanPosition(const QString &) override {}
    void SaveContents(QDomElement &) override {}
    void OpenContents(const QDomElement &) override {}
    void SaveRunLegend(QDomElement &) override {}
    void OpenRunLegend(const QDomElement &) override {}

    bool mColorSpectrum = false;
    bool mLinearFit = false, mSelection = false, mMonitor = false;
    QStringList mLog;
};

// A shown page of a given kind and tab with a fake display; logs the solution runs it is given.
class DisplayedFakePage : public FakeSpectrometerPage {
public:
    // mPageType is inherited, so it cannot stand in the initializer list and is assigned in the
    // body.
    DisplayedFakePage(int page, int tab) : mTab(tab) { mPageType = page; }
    int GetTabType() override { return mTab; }
    // The display is a member of the page, so this pointer is valid only while the page lives.
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override { return &mDisplay; }
    void SelectSolutionRun(ZRunNumber run) override { mLog << QStringLiteral("select %1").arg(run); }

    int mTab;
    FakePageDisplay mDisplay;
    // Holds run selections only; tool calls land in mDisplay.mLog.
    QStringList mLog;
};
