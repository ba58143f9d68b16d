#pragma once

#include "app/pages/FakeRunServices.h"
#include "app/shell/FakePageDisplay.h"

#include "support/FakeUnitCatalogue.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <functional>
#include <map>

// The run parameters the export and the journal read: per run its name, kinds, wavelength,
// spectrum settings, sample period and bandwidth. A missing value reads -1 and answers false.
class ShellRunParameters : public FakeRunParameters {
public:
    struct Settings {
        int integration = -1, scans = -1, smoothing = -1;
        double period = -1.0;  // seconds; negative: the run stored no rate
        bool spectrum = true;  // whether the run has any spectrum setting at all
    };
    std::map<unsigned, Settings> mSettings;

    bool GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans, int &smoothing,
                                int &sgSmoothing) override {
        auto found = mSettings.find(run);
        if (found == mSettings.end() || !found->second.spectrum)
            return false;
        GetRunWavelength(run, wavelength);
        integrationTime = found->second.integration;
        scans = found->second.scans;
        smoothing = found->second.smoothing;
        sgSmoothing = -1;
        return true;
    }
    bool GetRunSampleRateAndBandwidth(unsigned run, double &period, double &bandwidth) override {
        auto found = mSettings.find(run);
        if (found != mSettings.end() && found->second.period > 0)
            period = found->second.period;
        GetRunBandwidth(run, bandwidth);
        return true;  // as the controller's: always true, the rate left alone when none is stored
    }
    // Fixed answers: the formula itself belongs to the controller's tests.
    void GetSamplePeriodDisplay(int &count, QString &unit, double period) override {
        count = period == 0.5 ? 2 : int(period);
        unit = period == 0.5 ? QStringLiteral("Hz") : QStringLiteral("s");
    }
};

// The controller's stored slopes and intercepts of solution runs.
class ShellController : public FakeRunController {
public:
    struct Line {
        double slope, intercept;
        int source;
    };
    QMap<unsigned, Line> mLines;
    bool GetSolutionRunSlopeAndIntercept(unsigned run, double &slope, double &intercept, int &source) override {
        if (!mLines.contains(run))
            return false;
        slope = mLines[run].slope;
        intercept = mLines[run].intercept;
        source = mLines[run].source;
        return true;
    }
};

// Nanometres and milliseconds by their English names.
class ShellUnits : public FakeUnitCatalogue {
public:
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override {
        switch (int(unit)) {
        case 1288:
            return QStringLiteral("nm");
        case 257:
            return QStringLiteral("ms");
        default:
            return FakeUnitCatalogue::GetLocalizedUnitName(unit);
        }
    }
};

// A display of a real scene that lays itself out at the size it is given, logging the sizes.
class SceneDisplay : public FakePageDisplay {
public:
    SceneDisplay() { mScene.setSceneRect(0, 0, 700, 500); }
    QRectF GetSceneRect() override { return mScene.sceneRect(); }
    QGraphicsScene *GetScene() override { return &mScene; }
    void UpdateLayout(const QSizeF &size, bool hold) override {
        mSizes << size;
        mHeld << hold;
        if (mDuringLayout)
            mDuringLayout();
        mScene.setSceneRect(QRectF(QPointF(0, 0), size));
    }
    QGraphicsScene mScene;
    QList<QSizeF> mSizes;
    QList<bool> mHeld;
    std::function<void()> mDuringLayout;
};

// A shown page: its kind, tab, selected and active runs, titles, display and export elements.
class ShellPage : public FakeSpectrometerPage {
public:
    ShellPage(int page, int tab) : mTab(tab) { mPageType = page; }
    int GetTabType() override { return mTab; }
    bool GetSelectedRun(ZRunNumber &run) override {
        run = mSelected;
        return mSelected != 0;
    }
    bool GetActiveRun(ZRunNumber &run) override {
        run = mActive;
        return mActive != 0;
    }
    bool GetTitles(QString &page, QString &tab) override {
        page = mPageTitle;
        tab = mTabTitle;
        return !mPageTitle.isEmpty();
    }
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override { return mDisplay; }
    bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                           ZDataExportElements &elements) override {
        alignment = ZData::ZAlignmentMode::Index;
        columnsPerRun = mColumnsPerRun;
        elements = mElements;
        return !mElements.isEmpty();
    }

    int mTab;
    ZRunNumber mSelected = 0, mActive = 0;
    QString mPageTitle, mTabTitle;
    ISpectrometerPageDisplayContainer *mDisplay = nullptr;
    int mColumnsPerRun = 1;
    ZDataExportElements mElements;
};

// The shell's services answering with the fakes above, for the life of the object.
struct ShellFakes {
    ShellFakes() {
        services.mHelper = &helper;
        services.mController = &controller;
        services.mOwner = &owner;
    }
    void Show(ShellPage &page) { owner.mCurrent = &page; }

    ShellUnits units;
    ShellRunParameters helper;
    ShellController controller;
    FakeSpectrometerPageOwner owner;
    TestShellServices services;
};
