/*
 * Stands in for the spectrometer controller in dialog tests, so that a dialog can be driven
 * without the application behind it. A test sets the public fields, the dialog reads them through
 * the interface's methods, and calibration writes its outcome back to the same fields. Those
 * fields are the only state, so a test can change the answers between two dialogs or from inside
 * the calibration hook.
 */
#pragma once

#include "app/controller/ISpectrometerController.h"

#include <functional>

// The controller as the dialogs ask it: calibration flags and runs, the expected spectrometer's
// name and the connected interface. Everything else answers empty. A calibration succeeds unless
// told to fail and can run a hook while it is "running" (the real one runs a progress loop).
class FakeDialogController : public ISpectrometerController {
public:
    // Set by a calibration that succeeds, or directly by a test that wants to start out
    // calibrated. Nothing here clears it, so a failed run after a good one leaves it true.
    bool mDark = false;
    bool mLight = false;
    bool mFail = false;
    bool mCalibrating = false;
    // Counts attempts, including those that fail.
    int mDarkRuns = 0;
    int mLightRuns = 0;
    // Optional; called in the middle of CalibrateCurrentTab, while IsCalibratingFromController
    // answers true and before the flag for this run is set.
    std::function<void()> mWhileCalibrating;
    QString mExpectedName;
    // Not owned: the test keeps the interface alive while a dialog may ask for it. Null means
    // nothing is connected, and both connection queries below are derived from it.
    Quorv::IInterface *mInterface = nullptr;

    void CalibrateCurrentTab(bool reference) override {
        mCalibrating = true;
        ++(reference ? mLightRuns : mDarkRuns);
        if (mWhileCalibrating)
            mWhileCalibrating();
        // mFail is read after the hook, so the hook can still decide the outcome. With mFail set,
        // CalibrateCurrentTab(true) leaves mLightRuns at 1 and mLight as it was.
        if (!mFail)
            (reference ? mLight : mDark) = true;
        mCalibrating = false;
    }
    // Index 0 is the dark flag, 1 the light flag and 2 both together; other indices give false.
    // After a dark run alone the answers are true, false, false.
    bool GetCalibrationFlag(int index) override {
        return index == 0 ? mDark : index == 1 ? mLight : index == 2 ? (mDark && mLight) : false;
    }
    bool IsCalibratingFromController() override { return mCalibrating; }
    QString GetSpectrometerName() override { return mExpectedName; }
    Quorv::IInterface *GetConnectedInterface() override { return mInterface; }

    ZDataToken GetIndependentDataToken(MeasurementType) override { return {}; }
    ZDataToken GetMeasurementDataToken(MeasurementType, bool) override { return {}; }
    ZDataToken GetCounterpartDataToken(const ExperimentUID &, int) override { return {}; }
    ZDataToken GetRunDataToken(const ExperimentUID &, unsigned) override { return {}; }
    ZDataToken GetMeasurementRunDataToken(MeasurementType, unsigned) override { return {}; }
    ZDataToken GetPageDataToken(int, int, bool) override { return {}; }
    ZDataToken GetReferenceSpectrumDataToken(int) override { return {}; }
    ZDataToken GetKnownConcentrationDataToken(unsigned) override { return {}; }
    ZDataToken GetUnknownConcentrationDataToken(unsigned) override { return {}; }
    ZDataToken GetCurrentKnownConcentrationDataToken() override { return {}; }
    unsigned GetUnknownConcentrationCount(unsigned) override { return 0; }
    unsigned EnsureUnknownConcentrationRows(const ExperimentUID &, unsigned) override { return 0; }
    bool RemoveUnknown(const ZDataToken &, const ZDataToken &, unsigned) override { return false; }
    MeasurementType GetMeasurementTypeOfToken(const ZDataToken &) override { return MeasurementType(0); }
    MeasurementType GetTabMeasurementTypeOfToken(const ZDataToken &) override { return MeasurementType(0); }
    void SetResumeRun(bool, unsigned) override {}
    void AssignNextRunColor(ZData::IDataSource &, ZData::IDataInfo *, MeasurementType, int) override {}
    void OnRunDataSetDeleted(ZData::IDataMeasurement &, ZData::IDataInfo *, int) override {}
    void PrepareSolutionRunDeletion(const ExperimentUID &) override {}
    bool RemoveTimeRunCalculation(const ExperimentUID &) override { return false; }
    void UpdateManualSamplingTargets() override {}
    bool AutoSetIntegrationTime(IIntegrationTimeTool *, bool) override { return false; }
    void SetLinearFitShown(unsigned, bool) override {}
    bool IsLinearFitShown(unsigned) override { return false; }
    void SetSolutionRunSlopeAndIntercept(unsigned, double, double, SpectrometerTypes::SlopeInterceptSource) override {}
    // This and the queries below that return false leave their output arguments untouched, so a
    // caller must test the result before reading them.
    bool GetSolutionRunSlopeAndIntercept(unsigned, double &, double &, int &) override { return false; }
    bool GetSolutionRunTimeRuns(unsigned, QVector<unsigned> &, QList<ExperimentUID> &) override { return false; }
    bool GetSolutionRunCalculationTokens(unsigned, QVector<unsigned> &, QVector<ZDataToken> &) override { return false; }
    bool GetConcentrationCalculationToken(unsigned, unsigned, ZDataToken &) override { return false; }
    bool FindRunOfConcentrationCalculation(const ExperimentUID &, unsigned &, ExperimentUID &) override { return false; }
    bool IsOrvekSpectrometerConnected() override { return mInterface != nullptr; }
    bool GetRecordingRun(unsigned &) override { return false; }
    // Unlike those queries, this one clears both outputs, and it answers false even when
    // mInterface is set.
    bool CheckConnectedSpectrometer(bool &ready, bool &sameDevice) override {
        ready = sameDevice = false;
        return false;
    }
    bool SetGraphAxisScales(unsigned, const ExperimentUID &, double, double, double, double) override { return false; }
    bool GetGraphAxisScales(unsigned, const ExperimentUID &, double &, double &, double &, double &) override {
        return false;
    }
    bool IsConcentrationPage() override { return false; }
    void SetAnalysedSolutionRun(bool, unsigned) override {}
    bool IsSpectrometerConnected() override { return mInterface != nullptr; }
};
