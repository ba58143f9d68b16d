#pragma once

#include "app/pages/SpectrometerTypes.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataToken.h"

#include <QString>

#include <QList>
#include <QVector>

class IIntegrationTimeTool;
namespace Quorv { class IInterface; }
namespace ZData {
class IDataInfo;
class IDataMeasurement;
class IDataSource;
}  // namespace ZData

// The controller as pages, views, run legends, tables, graphs and tool bars reach it: tokens of the
// standard measurements, concentration sets and reference spectra, the measurement type of a token,
// run colours, the recording, calibration and connection state, and two small per-run stores (linear
// fit shown, axis ranges of solution runs). The application object hands the controller out through
// it (null without one). Missing things give empty tokens, 0 or false. GUI thread.
class ISpectrometerController {
public:
    using MeasurementType = SpectrometerTypes::MeasurementType;

    // Relations of GetCounterpartDataToken.
    enum CounterpartRelation { KnownUnknownRelation = 0, WavelengthSpectrumRelation = 1, AbsorbanceTransmittanceRelation = 2 };

    virtual ~ISpectrometerController() = default;

    // Time for single-wavelength types (6 and above), wavelength otherwise.
    virtual ZDataToken GetIndependentDataToken(MeasurementType type) = 0;
    virtual ZDataToken GetMeasurementDataToken(MeasurementType type, bool unknown) = 0;
    virtual ZDataToken GetCounterpartDataToken(const ExperimentUID &dataSource, int relation) = 0;
    // The run's data set (data group 2), or the measurement's own token for run 0 or no such set.
    virtual ZDataToken GetRunDataToken(const ExperimentUID &dataSource, unsigned run) = 0;
    virtual ZDataToken GetMeasurementRunDataToken(MeasurementType type, unsigned run) = 0;
    virtual ZDataToken GetPageDataToken(int page, int tab, bool unknown) = 0;
    virtual ZDataToken GetReferenceSpectrumDataToken(int referenceSpectrumType) = 0;
    // Group 0 is the first group, stored as data set 10000.
    virtual ZDataToken GetKnownConcentrationDataToken(unsigned group) = 0;
    virtual ZDataToken GetUnknownConcentrationDataToken(unsigned group) = 0;
    // Of the solution run selected on the current page.
    virtual ZDataToken GetCurrentKnownConcentrationDataToken() = 0;
    virtual unsigned GetUnknownConcentrationCount(unsigned group) = 0;
    // Adds empty unknowns numbered from the current size + 1 up to rows; the set's size after.
    virtual unsigned EnsureUnknownConcentrationRows(const ExperimentUID &dataSet, unsigned rows) = 0;
    // Removes an unknown whole: the row of its concentration set and, in the set of the run that
    // `measured` names, of each unknown measurement (absorbance, transmittance, intensity), the
    // value kept at the time of the measured set's row. False when nothing was removed.
    virtual bool RemoveUnknown(const ZDataToken &concentration, const ZDataToken &measured, unsigned row) = 0;
    virtual MeasurementType GetMeasurementTypeOfToken(const ZDataToken &token) = 0;
    // As GetMeasurementTypeOfToken, intensities named by the current tab's fluorescence source.
    virtual MeasurementType GetTabMeasurementTypeOfToken(const ZDataToken &token) = 0;
    // The next Record resumes run (armed only for resume and a run other than 0).
    virtual void SetResumeRun(bool resume, unsigned run) = 0;
    // Gives a new run of the measurement that the current page and tab colour the next palette colour.
    virtual void AssignNextRunColor(ZData::IDataSource &dataSource, ZData::IDataInfo *dataSet, MeasurementType type,
                                    int runType) = 0;
    // A run's data set is gone (kind 2 solution run, 1 source run): announces it, and for a solution
    // run removes what phase 1 noted depends on it.
    virtual void OnRunDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::IDataInfo *dataSet, int kind) = 0;
    // Phase 1 of a solution run's deletion, before its data set goes: notes its dependents.
    virtual void PrepareSolutionRunDeletion(const ExperimentUID &dataSet) = 0;
    // Removes the concentration calculation of a time run before its data set goes.
    virtual bool RemoveTimeRunCalculation(const ExperimentUID &dataSet) = 0;
    virtual void UpdateManualSamplingTargets() = 0;
    // Searches the connected spectrometer's best integration time behind the progress dialog; the
    // receiver (may be null) gets the new time.
    virtual bool AutoSetIntegrationTime(IIntegrationTimeTool *receiver, bool forCalibration) = 0;
    virtual void SetLinearFitShown(unsigned run, bool shown) = 0;
    virtual bool IsLinearFitShown(unsigned run) = 0;
    // The calibration line of a solution run; finite numbers only, an unchanged line changes nothing.
    virtual void SetSolutionRunSlopeAndIntercept(unsigned solutionRun, double slope, double intercept,
                                                 SpectrometerTypes::SlopeInterceptSource source) = 0;
    virtual bool GetSolutionRunSlopeAndIntercept(unsigned solutionRun, double &slope, double &intercept,
                                                 int &source) = 0;
    // The time runs computed from a solution run's line, ascending, with their run group IDs; the
    // outputs are untouched when the run has a record but no time runs.
    virtual bool GetSolutionRunTimeRuns(unsigned solutionRun, QVector<unsigned> &runs, QList<ExperimentUID> &groups) = 0;
    virtual bool GetSolutionRunCalculationTokens(unsigned solutionRun, QVector<unsigned> &runs,
                                                 QVector<ZDataToken> &tokens) = 0;
    virtual bool GetConcentrationCalculationToken(unsigned solutionRun, unsigned run, ZDataToken &token) = 0;
    virtual bool FindRunOfConcentrationCalculation(const ExperimentUID &calculation, unsigned &run,
                                                   ExperimentUID &group) = 0;
    virtual bool IsOrvekSpectrometerConnected() = 0;
    virtual bool GetRecordingRun(unsigned &run) = 0;
    // Dark (false) or reference (true) calibration of the current tab, marked as the controller's own.
    virtual void CalibrateCurrentTab(bool reference) = 0;
    // 0 dark-calibrated, 1 reference-calibrated, 2 calibrated, 3 connected; false for any other.
    virtual bool GetCalibrationFlag(int index) = 0;
    virtual bool IsCalibratingFromController() = 0;
    virtual QString GetSpectrometerName() = 0;
    // Whether the connected spectrometer is ready and the device the experiment remembers.
    virtual bool CheckConnectedSpectrometer(bool &ready, bool &sameDevice) = 0;
    virtual Quorv::IInterface *GetConnectedInterface() = 0;
    // Solution runs only, for up to two data sources; finite limits only.
    virtual bool SetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double xMin, double xMax,
                                    double yMin, double yMax) = 0;
    virtual bool GetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double &xMin, double &xMax,
                                    double &yMin, double &yMax) = 0;
    virtual bool IsConcentrationPage() = 0;
    // Whether a concentration run is being analysed and which (kept only when active and not 0).
    virtual void SetAnalysedSolutionRun(bool active, unsigned run) = 0;
    virtual bool IsSpectrometerConnected() = 0;
};
