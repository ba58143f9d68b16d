/*
 * Sets up a run legend on a graphics scene, with a real measurement behind it and fakes for the
 * services it asks. A test calls MakeLegend first, then Record for each run, then Paint, which
 * lets the legend take in the pending run and returns the picture. Record writes the same run to
 * the parameter manager, the fake parameters and the measurement, which have to agree. What the
 * legend reports back collects in the listener's log.
 */
#pragma once

#include "app/pages/FakeRunServices.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/shell/SpectrometerAppearance.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/core/ZDataSymbol.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <memory>

// What a run legend tells its page display, one line per call.
class RecordingLegendListener : public ISpectrometerRunLegendListener {
public:
    QStringList mLog;
    void RunActivated(unsigned run) override { mLog << QStringLiteral("activated %1").arg(run); }
    void RunSelectionChanged(const ExperimentUID &, const ExperimentUID &, unsigned run, bool selected,
                             bool active) override {
        // Gives for example "selected 2 active" or "deselected 2"; the suffix brings its own
        // space, so an inactive run has none trailing.
        mLog << QStringLiteral("%1 %2%3").arg(selected ? "selected" : "deselected").arg(run).arg(active ? " active" : "");
    }
    void RunRenamed(const ExperimentUID &, const ExperimentUID &, unsigned run) override {
        mLog << QStringLiteral("renamed %1").arg(run);
    }
    void RunAdded(const ExperimentUID &, unsigned run, const ExperimentUID &, unsigned previous) override {
        mLog << QStringLiteral("added %1 after %2").arg(run).arg(previous);
    }
    // The queries answer false and leave their outputs alone: this listener has no page state to
    // offer.
    bool GetActiveRunKey(ExperimentUID &) override { return false; }
    bool GetActiveRunNumber(unsigned &) override { return false; }
    bool GetSelectedRuns(QList<ExperimentUID> &, QList<ExperimentUID> &) override { return false; }
};

// A started repository with one measurement whose runs the test records one by one, the run
// parameters and controller the legend asks, and a legend on a scene.
class RunLegendFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
        mAppearance = std::make_unique<SpectrometerAppearance>();
        // The services point at members of this fixture and are filled in before a test can create
        // a legend.
        mServices.mController = &mController;
        mServices.mHelper = &mParameters;
        mServices.mOwner = &mOwner;
        mMeasurement = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ZData::DataSourceType::SensorMeasurement);
        mRepository->_AddDataSource(mMeasurement);
    }
    void TearDown() override {
        // The legend goes before the base class takes down its part. Deleting it also removes it
        // from the scene, and a test that made none deletes a null pointer, which does nothing.
        delete mLegend;
        mLegend = nullptr;
        BundleSeries::BundleSeriesTest::TearDown();
    }
    void MakeLegend(int runKind = 1, SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement,
                    QSizeF size = QSizeF(600, 50)) {
        // May be called repeatedly in a test: the old legend goes, while the measurement and the
        // runs recorded in it stay.
        delete mLegend;
        // Record copies the type and kind into each run, so a run recorded before this call gets
        // the defaults instead.
        mType = type;
        mKind = runKind;
        mLegend = new SpectrometerRunLegend(&mListener, type, runKind);
        mScene.addItem(mLegend);
        mLegend->resize(size);
        // Keys reach the focused item of an active scene only.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&mScene, &activate);
        mLegend->SetDataSource(ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(),
                                          ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None));
    }
    // Records run `number` of the legend's kinds into the measurement: its group, name and colour.
    // Spectra are recorded over wavelengths: `independent` names the set's variable.
    ExperimentUID Record(unsigned number, const QString &name, QRgb color = 0xFF202020u, bool ofThisPage = true,
                         ZData::IndependentVariableType::Enum independent = ZData::IndependentVariableType::Time) {
        // Every run gets a new group ID, even when a number is used again.
        const ExperimentUID group = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        manager->CreateRunParameterSet(group);
        QVariant numberValue(number), nameValue(name);
        manager->_SetRunParameterValue(group, ZData::DataParameter::RunNumber, numberValue, true);
        manager->_SetRunParameterValue(group, ZData::DataParameter::RunName, nameValue, true);
        // Keyed by number alone: recording the same number again overwrites these fields, though
        // the measurement receives a second set.
        FakeRunParameters::Run &run = mParameters.mRuns[number];
        // A run not of this page gets the next type value, so its type differs from the legend's
        // own.
        run.type = ofThisPage ? mType : SpectrometerTypes::MeasurementType(mType + 1);
        run.runType = mKind;
        run.group = group;
        run.name = name;
        auto *set = new ZDataSet(group, number, ZData::DataParameter::DataGroup::Enum(1), false,
                                 independent, Cache(), Cache(), mMeasurement);
        mLastRecorded = set;
        // Works on a copy of the symbol and sets it back, so that only the colour changes and its
        // other properties stay.
        ZDataSymbol symbol = *set->GetDataSetSymbol();
        symbol.SetColor(ZColor(color));
        set->SetDataSetSymbol(symbol);
        // Added last, when the parameters, name and colour are in place, so whatever reacts to the
        // new set finds it complete.
        mMeasurement->AddDataSetToList(set);
        return group;
    }
    void Delete(const ExperimentUID &group) {
        // Removes the set from the measurement only; the entry in mParameters.mRuns stays.
        mMeasurement->DeleteDataSet(group, false, ZData::DeleteRunReason::Enum(1));
    }
    // Paints the scene (and so adds a pending run).
    QImage Paint() {
        QImage image(mLegend->size().toSize(), QImage::Format_ARGB32);
        // A new QImage has undefined contents. White also serves as the colour that pixel checks
        // expect where nothing is painted.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target have the same size for a legend of whole pixels, so pixel (37, 5) of
        // the image is point (37, 5) of the legend, wherever it lies in the scene.
        mScene.render(&painter, QRectF(QPointF(), image.size()), mLegend->sceneBoundingRect());
        return image;
    }

    // Created in SetUp, after the program strings are loaded.
    std::unique_ptr<SpectrometerAppearance> mAppearance;
    TestShellServices mServices;
    FakeRunController mController;
    FakeRunParameters mParameters;
    RecordingPageOwner mOwner;
    RecordingLegendListener mListener;
    TestMeasurement *mMeasurement = nullptr;  // the repository's
    ZDataSet *mLastRecorded = nullptr;        // the measurement's: the set Record added last
    QGraphicsScene mScene;
    SpectrometerRunLegend *mLegend = nullptr;  // owned (taken from the scene first)
    SpectrometerTypes::MeasurementType mType = SpectrometerTypes::IntensityMeasurement;
    int mKind = 1;
};
