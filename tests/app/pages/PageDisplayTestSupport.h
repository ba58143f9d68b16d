#pragma once

#include "app/pages/RunLegendTestSupport.h"
#include "app/pages/SpectrometerView.h"

#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "gui/graph/ZDataArea.h"
#include "gui/renderers/ICurveFitControls.h"
#include "gui/renderers/ICurveFitUser.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

// A fit the test steers: its parameters and success, and the observers it knows.
class FakeFit : public ICurveFitControls {
public:
    explicit FakeFit(int *deleted = nullptr) : mDeleted(deleted) {}
    ~FakeFit() override {
        if (mDeleted)
            ++*mDeleted;
        for (ICurveFitUser *user : QList<ICurveFitUser *>(mUsers))
            user->CurveFitBeingDestroyed();
    }
    int GetCountOfParameters() override { return mParameters.size(); }
    bool GetCurveFitSuccesful() override { return mSuccessful; }
    double GetParameterValue(int index) override { return mParameters.value(index); }
    void AddObserver(ICurveFitUser *user) override { mUsers << user; }
    void RemoveObserver(ICurveFitUser *user) override { mUsers.removeAll(user); }
    ZData::IDataBundleCurveFit *GetCurveFitBundle() override { return nullptr; }
    QColor GetFillColor() const override { return QColor(); }
    void SetFillColor(const QColor &) override {}
    QColor GetOutlineColor() const override { return QColor(); }
    void SetOutlineColor(const QColor &) override {}
    qintptr GetFillStyle() const override { return 0; }
    void SetFillStyle(qintptr) override {}
    void Update(QVector<double> parameters, bool successful = true) {
        mParameters = parameters;
        mSuccessful = successful;
        for (ICurveFitUser *user : QList<ICurveFitUser *>(mUsers))
            user->CurveFitUpdated();
    }
    QVector<double> mParameters;
    bool mSuccessful = true;
    QList<ICurveFitUser *> mUsers;
    int *mDeleted;
};

// The controller as a page display asks it: standard and per-run tokens, slope and intercept,
// linear-fit memory and the calls that change it, logged.
class DisplayController : public FakeRunController {
public:
    QMap<QPair<int, unsigned>, ZDataToken> mRunTokens;  // (measurement type, run)
    QMap<unsigned, int> mSlopeSources;                  // solution run → source; absent: none stored
    QMap<unsigned, ZDataToken> mKnownTokens, mUnknownTokens;  // by group
    QMap<unsigned, unsigned> mUnknownCounts;             // by group
    QMap<int, ZDataToken> mReferenceTokens;

    ZDataToken GetMeasurementRunDataToken(MeasurementType type, unsigned run) override {
        return mRunTokens.value(qMakePair(int(type), run));
    }
    bool GetSolutionRunSlopeAndIntercept(unsigned run, double &slope, double &intercept, int &source) override {
        if (!mSlopeSources.contains(run))
            return false;
        slope = 1;
        intercept = 0;
        source = mSlopeSources[run];
        return true;
    }
    ZDataToken GetKnownConcentrationDataToken(unsigned group) override { return mKnownTokens.value(group); }
    ZDataToken GetUnknownConcentrationDataToken(unsigned group) override { return mUnknownTokens.value(group); }
    unsigned GetUnknownConcentrationCount(unsigned group) override { return mUnknownCounts.value(group); }
    unsigned EnsureUnknownConcentrationRows(const ExperimentUID &, unsigned rows) override {
        mLog << QStringLiteral("append unknowns %1").arg(rows);
        return rows;
    }
    bool RemoveUnknown(const ZDataToken &concentration, const ZDataToken &measured, unsigned row) override {
        mLog << QStringLiteral("remove unknown %1 %2 %3")
                    .arg(concentration.GetDataSetID().ToString(), measured.GetDataSetID().ToString())
                    .arg(row);
        return true;
    }
    ZDataToken GetReferenceSpectrumDataToken(int type) override { return mReferenceTokens.value(type); }
    void SetAnalysedSolutionRun(bool active, unsigned run) override {
        mLog << QStringLiteral("analysed %1 %2").arg(active).arg(run);
    }
    void SetLinearFitShown(unsigned run, bool shown) override {
        mLog << QStringLiteral("fit shown %1 %2").arg(run).arg(shown);
    }
};

// Run parameters with concentration runs and groups per solution run.
class DisplayParameters : public FakeRunParameters {
public:
    QMap<unsigned, QPair<int, int>> mConcentrationRuns;  // solution run → (concentration run, type)
    QMap<unsigned, int> mGroups;                         // solution run → group
    bool GetRunConcentrationRun(unsigned run, int &concentrationRun, int &type) override {
        if (!mConcentrationRuns.contains(run))
            return false;
        concentrationRun = mConcentrationRuns[run].first;
        type = mConcentrationRuns[run].second;
        return true;
    }
    bool GetRunConcentrationGroup(unsigned run, int &group) override {
        if (!mGroups.contains(run))
            return false;
        group = mGroups[run];
        return true;
    }
};

// The page manager, noting the solution runs a display chooses.
class DisplayPageOwner : public RecordingPageOwner {
public:
    void SetSolutionRun(int page, int tab, SpectrometerTypes::SolutionRunNumber run) override {
        mLog << QStringLiteral("solution run %1 %2 %3").arg(page).arg(tab).arg(run);
    }
};

// The application's scale factor as a test sets it.
class ScaledShellServices : public TestShellServices {
public:
    int ScaleFactor() override { return mScale; }
    int mScale = 1;
};

// A started repository with one measurement, the fakes above as the application's services and
// a page display built as its page builds it.
class PageDisplayFixture : public RunLegendFixture {
protected:
    void SetUp() override {
        RunLegendFixture::SetUp();
        mShell.mController = &mDisplayController;
        mShell.mHelper = &mDisplayParameters;
        mShell.mOwner = &mDisplayOwner;
        // The base fixture's services stand aside for ours.
        SpectrometerServices::sSource = &mShell;
    }
    void TearDown() override {
        mView.reset();  // graphs hand their bundles back while the repository runs
        SpectrometerServices::sSource = nullptr;
        RunLegendFixture::TearDown();
    }

    // The contents each page asks for: layout, legend and live-scan inset.
    struct PageLayout {
        QVector<QRectF> rects;
        bool legend;
        QRectF liveScan;  // empty: none
        SpectrometerTypes::MeasurementType type;
        int displayKind;
        int legendKind;
    };
    static PageLayout LayoutOf(int page) {
        using namespace SpectrometerTypes;
        switch (page) {
        case PageType::AnalyzeLightPage:
            return {{QRectF(0, 0, 1, 1)}, true, QRectF(), IntensityMeasurement, 0, 1};
        case PageType::AnalyzeSolutionPage:
            return {{QRectF(0, 0, 1, 1)}, true, QRectF(), AbsorbanceMeasurement, 1, 2};
        case PageType::ConcentrationPage:
            return {{QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8), QRectF(0, 0.8, 0.3, 0.2)},
                    false, QRectF(0.6, 0.2, 0.3, 0.3), TimeAbsorbanceMeasurement, 1, 3};
        default:
            return {{QRectF(0, 0, 1, 1)}, true, QRectF(0.6, 0.2, 0.25, 0.3), TimeAbsorbanceMeasurement, 1, 0};
        }
    }
    SpectrometerView *MakeView(int page, int tab, QSize size = QSize(1024, 768), bool show = true) {
        mView.reset();
        mView = std::make_unique<SpectrometerView>(nullptr, page, tab, false);
        mView->resize(size);
        const PageLayout layout = LayoutOf(page);
        mView->SetupDisplay(layout.rects, page, tab, layout.type, layout.displayKind,
                            layout.legend ? 40.0 * mShell.mScale : 0.0, layout.legendKind);
        if (!layout.liveScan.isEmpty())
            mView->CreateLiveScanGraph(layout.liveScan, page, tab, layout.displayKind, true);
        if (show) {
            mView->show();
            QCoreApplication::processEvents();
        }
        return mView.get();
    }
    // A run recorded on the legend's page, known to the run parameters the display asks.
    ExperimentUID RecordRun(unsigned number, const QString &name, QRgb color = 0xFF202020u) {
        const ExperimentUID group = Record(number, name, color);
        mDisplayParameters.mRuns = mParameters.mRuns;
        return group;
    }
    // A run recorded as a spectrum: its values over the given wavelengths.
    ExperimentUID RecordSpectrum(unsigned number, const QString &name, const QVector<double> &wavelengths,
                                 const QVector<double> &values) {
        const ExperimentUID group =
            Record(number, name, 0xFF202020u, true, ZData::IndependentVariableType::Wavelength);
        Append(mLastRecorded, wavelengths, values);
        mDisplayParameters.mRuns = mParameters.mRuns;
        return group;
    }
    static QJsonArray Rect(const QRectF &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }
    // A content's rectangle in scene coordinates.
    static QRectF SceneRect(const QGraphicsItem *item) {
        return item ? item->sceneBoundingRect() : QRectF();
    }
    static QRectF DataAreaRect(const SpectrometerLineGraph *graph) {
        ZDataArea *area = graph && graph->GetPlotArea() ? graph->GetPlotArea()->GetDataArea() : nullptr;
        return area ? QRectF(area->scenePos(), area->size()) : QRectF();
    }

    ScaledShellServices mShell;
    DisplayController mDisplayController;
    DisplayParameters mDisplayParameters;
    DisplayPageOwner mDisplayOwner;
    std::unique_ptr<SpectrometerView> mView;
};
