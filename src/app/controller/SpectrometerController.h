#pragma once

#include "app/controller/GraphAxisScales.h"
#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/controller/SolutionRunDeletionRecord.h"
#include "app/controller/SolutionRunInfo.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/core/ZRunNumber.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>

class QAction;
class QDomElement;
class QWidget;
class ISpectrometerPage;
class ZColor;
namespace ExperimentControls {
class IExperimentControl;
class ZExperimentControlEventArgs;
class ZRunEventArgs;
}  // namespace ExperimentControls
namespace Quorv {
class IInterface;
class IMeasurement;
class ISensor;
class ISpectrometerSettings;
}  // namespace Quorv
namespace ZData {
class IDataInfo;
class IDataRead;
class IDataSource;
class IUserEnteredDataMeasurement;
class ZDataChangedEventArgs;
class ZUnitChangedEventArgs;
}  // namespace ZData

// The one owner of what an experiment keeps beyond any single page: the record action, the
// spectrometer run parameters, the standard and concentration measurements, the reference line
// spectra, the experiment-control settings of the pages, the calibration and connection state and
// the per-run records. Created once by the main window (no parent) and registered with the
// application object, which hands it out as IDataParameterHelper and ISpectrometerController.
// Model objects reach it through events, it tells pages and tool bars through Qt signals. GUI thread.
class SpectrometerController : public QObject,
                               public IDataParameterHelper,
                               public ISpectrometerController,
                               public ISavable,
                               public ZEventHandlerHost {
    Q_OBJECT
public:
    using MeasurementType = SpectrometerTypes::MeasurementType;

    enum RunParameter {
        SpecMeasType,
        SpecRunType,
        SpecRunNum,
        SolnRunNum,
        ConcRunNum,
        ConcGroupNum,
        Wavelength,
        WavelengthStr,
        IntegrationTime,
        NumScansAvg,
        SmoothAmt,
        SGSmoothing,
        SGSmoothLock,
        Bandwidth,
        RunParameterCount
    };
    enum StandardMeasurement {
        SpectrumIntensity,
        SpectrumAbsorbance,
        SpectrumTransmittance,
        WavelengthIntensity,
        WavelengthAbsorbance,
        WavelengthTransmittance,
        UnknownIntensity,
        UnknownAbsorbance,
        UnknownTransmittance,
        StandardMeasurementCount
    };
    enum RunType { TimeRun = 0, SourceRun = 1, SolutionRun = 2, ConcentrationRun = 3 };
    // Data set number of the first concentration group's known concentrations.
    static constexpr unsigned FirstConcentrationSetNumber = 10000;
    static constexpr int RunColorCount = 24;
    // The slope a line of slope exactly 0 is stored and computed with: the concentration divides
    // by it.
    static constexpr double ZeroSlopeDivisor = 0.0001;

    explicit SpectrometerController(QObject *parent = nullptr);
    ~SpectrometerController() override;

    // ---- IDataParameterHelper ----
    bool GetRunGroupID(unsigned run, MeasurementType type, int runType, ExperimentUID &group) override;
    bool GetRunName(unsigned run, MeasurementType type, int runType, QString &name) override;
    bool GetRunTypes(unsigned run, MeasurementType &type, int &runType) override;
    bool SetRunWavelengthText(unsigned run, const QString &text) override;
    bool GetRunWavelengthText(unsigned run, QString &text) override;
    bool SetRunWavelength(unsigned run, double wavelength) override;
    bool GetRunWavelength(unsigned run, double &wavelength) override;
    bool GetRunSGSmoothing(unsigned run, int &value) override;
    bool GetRunSGSmoothLock(unsigned run, int &value) override;
    bool SetSmoothingLock(int index, bool locked) override;
    bool IsSmoothingLocked(int index) override;
    bool SetRunBandwidth(unsigned run, double bandwidth) override;
    bool GetRunBandwidth(unsigned run, double &bandwidth) override;
    bool GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans, int &smoothing,
                                int &sgSmoothing) override;
    bool GetRunSampleRateAndBandwidth(unsigned run, double &sampleRate, double &bandwidth) override;
    bool GetRunList(MeasurementType type, int runType, bool wavelengthRequired, QList<unsigned> &runs,
                    QStringList &names) override;
    bool GetFirstSolutionRun(MeasurementType type, int &run) override;
    bool GetFirstSolutionRunWithWavelength(MeasurementType type, int &run) override;
    bool HasRunWavelength(unsigned run) override;
    bool GetSolutionRunUsage(unsigned solutionRun, bool &concentrationRuns, bool &timeRuns) override;
    bool IsRunOnTab(unsigned run, int tab) override;
    bool GetRunConcentrationRun(unsigned run, int &concentrationRun, int &type) override;
    bool GetRunConcentrationGroup(unsigned run, int &group) override;
    bool ApplyRunIntegrationTime(unsigned run) override;
    void UpdateRecordingRunSetting(int kind, int value) override;
    void SetRunSpectrumSetting(int kind, int value, unsigned run) override;
    void SetRunBandwidthSetting(int kind, unsigned run, double value) override;
    void GetSamplePeriodDisplay(int &count, QString &unit, double period) override;

    // ---- ISpectrometerController ----
    ZDataToken GetIndependentDataToken(MeasurementType type) override;
    ZDataToken GetMeasurementDataToken(MeasurementType type, bool unknown) override;
    ZDataToken GetCounterpartDataToken(const ExperimentUID &dataSource, int relation) override;
    ZDataToken GetRunDataToken(const ExperimentUID &dataSource, unsigned run) override;
    ZDataToken GetMeasurementRunDataToken(MeasurementType type, unsigned run) override;
    ZDataToken GetPageDataToken(int page, int tab, bool unknown) override;
    ZDataToken GetReferenceSpectrumDataToken(int referenceSpectrumType) override;
    ZDataToken GetKnownConcentrationDataToken(unsigned group) override;
    ZDataToken GetUnknownConcentrationDataToken(unsigned group) override;
    ZDataToken GetCurrentKnownConcentrationDataToken() override;
    unsigned GetUnknownConcentrationCount(unsigned group) override;
    unsigned EnsureUnknownConcentrationRows(const ExperimentUID &dataSet, unsigned rows) override;
    bool RemoveUnknown(const ZDataToken &concentration, const ZDataToken &measured, unsigned row) override;
    MeasurementType GetMeasurementTypeOfToken(const ZDataToken &token) override;
    MeasurementType GetTabMeasurementTypeOfToken(const ZDataToken &token) override;
    void SetResumeRun(bool resume, unsigned run) override;
    void AssignNextRunColor(ZData::IDataSource &dataSource, ZData::IDataInfo *dataSet, MeasurementType type,
                            int runType) override;
    void OnRunDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::IDataInfo *dataSet, int kind) override;
    void PrepareSolutionRunDeletion(const ExperimentUID &dataSet) override;
    bool RemoveTimeRunCalculation(const ExperimentUID &dataSet) override;
    void UpdateManualSamplingTargets() override;
    bool AutoSetIntegrationTime(IIntegrationTimeTool *receiver, bool forCalibration) override;
    void SetLinearFitShown(unsigned run, bool shown) override;
    bool IsLinearFitShown(unsigned run) override;
    void SetSolutionRunSlopeAndIntercept(unsigned solutionRun, double slope, double intercept,
                                         SpectrometerTypes::SlopeInterceptSource source) override;
    bool GetSolutionRunSlopeAndIntercept(unsigned solutionRun, double &slope, double &intercept, int &source) override;
    bool GetSolutionRunTimeRuns(unsigned solutionRun, QVector<unsigned> &runs, QList<ExperimentUID> &groups) override;
    bool GetSolutionRunCalculationTokens(unsigned solutionRun, QVector<unsigned> &runs,
                                         QVector<ZDataToken> &tokens) override;
    bool GetConcentrationCalculationToken(unsigned solutionRun, unsigned run, ZDataToken &token) override;
    bool FindRunOfConcentrationCalculation(const ExperimentUID &calculation, unsigned &run,
                                           ExperimentUID &group) override;
    bool IsOrvekSpectrometerConnected() override;
    bool GetRecordingRun(unsigned &run) override;
    bool GetCalibrationFlag(int index) override;
    bool IsCalibratingFromController() override { return mCalibratingFromController; }
    QString GetSpectrometerName() override;
    void CalibrateCurrentTab(bool reference) override;
    bool CheckConnectedSpectrometer(bool &ready, bool &sameDevice) override;
    Quorv::IInterface *GetConnectedInterface() override { return mConnectedInterface; }
    bool SetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double xMin, double xMax, double yMin,
                            double yMax) override;
    bool GetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double &xMin, double &xMax, double &yMin,
                            double &yMax) override;
    bool IsConcentrationPage() override { return mCurrentPage == SpectrometerTypes::PageType::ConcentrationPage; }
    bool IsSpectrometerConnected() override { return mConnectionState == 0; }
    void SetAnalysedSolutionRun(bool active, unsigned run) override {
        mAnalysingConcentrationRun = active;
        mAnalysedConcentrationRun = active ? run : 0;
    }
    // The concentration run the Concentration page analyses; 0 when none.
    unsigned GetAnalysedConcentrationRun() const { return mAnalysingConcentrationRun ? mAnalysedConcentrationRun : 0; }

    // ---- ISavable: the "Controller" element of the element handed over ----
    // Clears the experiment-changed flag, then appends the element.
    void Save(QDomElement &parent) override;
    // Reads the first "Controller" child; nothing without one. Expects a reset controller.
    void Open(QDomElement &parent) override;

    // ---- what the main window and the application object call ----
    void SetMainWindow(QWidget *mainWindow) { mMainWindow = mainWindow; }
    QAction *GetRecordAction() const { return mRecordAction; }
    void InitializeExperiment();
    void ResetExperimentState();
    void ResetCalibrationState();
    void UpdateLocalizedNames();
    int GetCurrentPage() const { return mCurrentPage; }
    int GetCurrentTab() const { return mCurrentTab; }
    // Copies page and tab out; with reset both are -1 afterwards. Always true.
    bool GetCurrentPageAndTab(int &page, int &tab, bool reset);
    void SetExperimentChanged() { mExperimentChanged = true; }
    bool IsExperimentChanged() const { return mExperimentChanged; }
    void ClearExperimentChanged() { mExperimentChanged = false; }
    int GetConnectionState() const { return mConnectionState; }
    bool WasSpectrometerConnected() const { return mHadConnection; }
    int GetConnectedInterfaceType() const;
    // Unchecks the record action (its toggle stops the recording); without one, stops experiment control.
    void StopRecording();

    // ---- calibration, lamps and pages ----
    // The wait for the white lamps before a reference spectrum (1000 ms); tests shorten it.
    static void SetLampSettleTime(int milliseconds);
    static int GetLampSettleTime();
    // White lamps 0, 7, 3, 4, 5, 6, 7 on or off; now switches the device, else only the wanted state.
    void SetLampStates(bool on, bool immediately);
    // The wanted lamp states of the current tab: white for tab 0, 405 nm for 1, 500 nm for 2.
    void UpdateLampStatesForTab();
    // Makes the page current: its settings, the measurements it lets through, the calibration's
    // integration time on the absorbance tab of page 1. Opening lets every measurement through.
    void ApplyPage(int page, bool opening);

    // ---- connection tracking ----
    // The device's serial number, or its serial port when it has none; empty for null.
    static QString GetDeviceName(Quorv::IInterface *interface);
    // Pair, single or nothing, by which IDs are set.
    bool AnnounceMeasurements(MeasurementType type1, const ExperimentUID &id1, MeasurementType type2,
                              const ExperimentUID &id2);
    // What the document and the first stopped recording remember of the device.
    void SetRecentDeviceName(const QString &name) { mRecentDeviceName = name; }
    void SetRecordedDevice(const QString &name, int interfaceType) {
        mRecordedDeviceName = name;
        mRecordedDeviceID = interfaceType;
    }
    int GetPreviousConnectionState() const { return mPreviousConnectionState; }
    Quorv::IInterface *GetPendingInterface() const { return mPendingInterface; }
    Quorv::IInterface *GetOtherTypeInterface() const { return mOtherTypeInterface; }
    ExperimentUID GetSpectrometerSensorID() const { return mSpectrometerSensorID; }
    int GetLastCalibrationIntegrationTime() const { return mLastCalibrationIntegrationTime; }
    int GetStartingDeviceID() const { return mStartingDeviceID; }
    QString GetCalibratedDeviceName() const { return mCalibratedDeviceName; }

    // ---- concentration calculations of time runs ----
    // The record of a solution run, a default one inserted when it has none.
    SolutionRunInfo &GetSolutionRunInfo(unsigned solutionRun);
    // A run parameter by its ID; false and -1 when it cannot be read as that kind.
    bool GetRunParameterInt(unsigned run, const ExperimentUID &parameter, int &value) const;
    bool GetRunParameterDouble(unsigned run, const ExperimentUID &parameter, double &value) const;
    // Whether the solution run's readings are absorbances (else intensities, fluorescence tabs).
    bool UsesAbsorbanceReading(unsigned solutionRun) const;
    // "ConcCalcForSoln%1Run%2" by the runs' numbers in their pages, a negated run number for one
    // that has none.
    QString GetConcentrationCalculationName(unsigned solutionRun, unsigned timeRun) const;
    // (reading - intercept) / slope with the time run's reading as data reference; empty when the
    // line is no number or the reading's measurement or run is unknown.
    QString BuildConcentrationFormula(unsigned timeRun, bool useAbsorbance, double slope, double intercept) const;
    // name=rhs with the name delimited as the calculator reads one symbol; empty for a name that
    // cannot be delimited or an empty side.
    static QString BuildConcentrationExpression(const QString &name, const QString &rightHandSide);
    // The data set of the calculation of a time run (data group 10, number 1); null when missing.
    ZData::IDataInfo *GetConcentrationCalculationInfo(unsigned solutionRun, unsigned timeRun);
    // The calculated measurement of a time run's concentration from its solution run's line,
    // recorded in the solution run's entries; null when the calculator is missing or refuses it.
    ExperimentUID CreateConcentrationCalculation(unsigned solutionRun, unsigned timeRun);
    // Rewrites every calculation of the solution run with its stored line, in place, under one
    // transaction; a calculation the calculator no longer knows is left alone.
    void UpdateConcentrationCalculations(unsigned solutionRun);
    // Deletes a concentration calculation for good, its expression with its measurement; false
    // when the repository had no such measurement.
    bool RemoveConcentrationCalculation(const ExperimentUID &calculation);

    // ---- set-up of a new experiment ----
    // Registers the fourteen run parameters, each under a new ID; false when the manager is not
    // started or refuses one.
    bool CreateRunParameters();
    void CreateReferenceSpectra();
    // The "RefSpectra" measurement without spectra; false when the repository refuses it.
    bool CreateReferenceSpectraSource();
    void AddNitrogenReferenceSpectrum();
    void CreateAllExperimentSettings(bool makeCurrent);
    unsigned CreateExperimentSettings(int recordingMode, double rateHz);
    void SetSamplingRate(unsigned settings, double rateHz);
    ExperimentUID CreateKnownConcentrationSet(unsigned group, unsigned &groupNumber);
    ExperimentUID CreateUnknownConcentrationSet(unsigned group);
    bool CreateConcentrationSets(unsigned solutionRun);
    QString GetConcentrationUnitText(bool unknown);
    bool ConfigureConcentrationMeasurement(const ExperimentUID &id, const QString &name, const QString &unitText);
    ExperimentUID CreateConcentrationMeasurement(const QString &name, const QString &unitText);
    bool CreateConcentrationDataSet(ZData::IUserEnteredDataMeasurement &measurement, unsigned group,
                                    ExperimentUID &dataSet);

    // ---- solution-run bookkeeping ----
    void ClearSolutionRunDependents(unsigned solutionRun);
    bool FindSolutionRunOfTimeRun(unsigned run, unsigned &solutionRun);
    void RemoveConcentrationDataSet(const ExperimentUID &measurement, unsigned group);
    // After a document of an older version was opened.
    void UpdateLegacyRunNames();
    void ApplyDefaultNumberFormats(bool includeCalculations);
    bool HasSolutionRunDeletionRecord(unsigned solutionRun) const {
        return mSolutionRunDeletionRecords.contains(solutionRun);
    }

    // ---- what set-up made, for tests and tools ----
    ExperimentUID GetRunParameterID(RunParameter parameter) const { return mRunParameterIDs[parameter]; }
    static QString GetRunParameterName(RunParameter parameter);
    ExperimentUID GetKnownConcentrationID() const { return mKnownConcentrationID; }
    ExperimentUID GetUnknownConcentrationID() const { return mUnknownConcentrationID; }
    ExperimentUID GetReferenceSpectraSourceID() const { return mReferenceSpectraSourceID; }
    QMap<int, ExperimentUID> GetReferenceSpectra() const { return mReferenceSpectra; }
    unsigned GetExperimentSettingsID(int index) const { return mSettingsIDs[index]; }
    // The connected spectrometer's settings; null while none is connected.
    Quorv::ISpectrometerSettings *GetSpectrometerSettings() { return LiveSettings(); }
    int GetNextRunColorIndex() const { return mNextRunColorIndex; }
    // The standard measurements of the spectrometer sensor, null until connection tracking adopts them.
    void SetStandardMeasurementID(StandardMeasurement which, const ExperimentUID &id) { mMeasurementIDs[which] = id; }
    ExperimentUID GetStandardMeasurementID(StandardMeasurement which) const { return mMeasurementIDs[which]; }
    QMap<unsigned, SolutionRunInfo> &SolutionRunInfoMap() { return mSolutionRunInfo; }
    QMap<unsigned, GraphAxisScales> &GraphAxisScalesMap() { return mGraphAxisScales; }
    QMap<unsigned, bool> &LinearFitShownMap() { return mLinearFitShown; }
    QString GetRecordedDeviceName() const { return mRecordedDeviceName; }
    int GetRecordedDeviceID() const { return mRecordedDeviceID; }
    QString GetRecentDeviceName() const { return mRecentDeviceName; }
    unsigned GetCurrentRunNumber() const { return mCurrentRunNumber; }
    static ZColor RunColor(int index);

signals:
    void SignalSpectrometerConnected();
    void SignalSpectrometerDisconnected(bool hadConnection);
    void SignalSpectrometerCalibrated(SpectrometerTypes::TabType::Enum tabType, bool reference, bool calibrated);
    void SignalRecordRequested();
    void SignalRecordingStarted(ZData::ZRunNumber runNumber);
    void SignalRecordingStopped(ZData::ZRunNumber runNumber);
    void SignalMeasurementTypeFound(SpectrometerTypes::MeasurementType measType, const ExperimentUID &dsid);
    void SignalMeasurementPairFound(SpectrometerTypes::MeasurementType type1, const ExperimentUID &dsid1,
                                   SpectrometerTypes::MeasurementType type2, const ExperimentUID &dsid2);
    void SignalSolutionRunDeleted(const ExperimentUID &dsid, ZData::ZRunNumber runNumber);
    void SignalSourceRunDeleted(const ExperimentUID &dsid, ZData::ZRunNumber runNumber);
    void SignalSolutionRunWavelengthDefined(ZData::ZRunNumber solutionRunNumber);
    void SignalSolutionRunWavelengthModified(ZData::ZRunNumber solutionRunNumber);
    void SignalAssociateSolutionRunWithConcentrationRun(SpectrometerTypes::SolutionRunNumber solnRunNumber,
                                                        SpectrometerTypes::ConcentrationRunNumber concRunNumber);
    void SignalConcentrationCalculationMeasurementAdded(const ZDataToken &calcToken, ZData::ZRunNumber absRunNumber,
                                                        SpectrometerTypes::SolutionRunNumber solnRunNumber);
    void SignalSolutionRunSlopeAndInterceptChanged(SpectrometerTypes::SolutionRunNumber solnRunNumber, double slope,
                                                   double intercept, SpectrometerTypes::SlopeInterceptSource source);

public slots:
    void SlotPageTabSelected(int page, int tab);
    // Checked: starts (or resumes) the run the current page records; unchecked: stops it.
    void SlotRecord(bool isChecked);
    void SlotCalibrateSpectrometer(SpectrometerTypes::TabType::Enum tabType, bool reference);

private:
    friend class SpectrometerHardwareRelayHandlers;  // hand the hardware's events over on the GUI thread

    // Handlers of the hardware layer's and experiment control's events, on the GUI thread, with
    // what the hand-over found still alive there.
    void OnExperimentStateChanged(ExperimentControls::IExperimentControl &control,
                                  const ExperimentControls::ZExperimentControlEventArgs &args);
    void OnRunDeleted(ExperimentControls::IExperimentControl &control, const ExperimentControls::ZRunEventArgs &args);
    void OnInterfaceAdded(Quorv::IInterface *interface);
    // The removed interface only as a key: it may be gone.
    void OnInterfaceRemoved(const Quorv::IInterface *interface, int interfaceType);
    void OnInterfaceConnected(Quorv::IInterface *interface);
    void OnInterfaceDisconnected(const Quorv::IInterface *interface);
    void OnSensorAdded(Quorv::ISensor *sensor);
    void OnMeasurementAdded(Quorv::IMeasurement *measurement);
    void OnEndAddingMeasurements(Quorv::ISensor *sensor);
    void SubscribeStateHandler();
    void OnSpectrometerInterface(Quorv::IInterface *interface, bool connected);
    void SwitchSpectrometerInterface(Quorv::IInterface *oldInterface, Quorv::IInterface *newInterface,
                                     bool fromConnection);
    bool CanAdoptDevice(Quorv::IInterface *oldInterface, Quorv::IInterface *newInterface) const;
    bool ClassifyMeasurement(Quorv::IMeasurement *measurement);
    ExperimentUID CreateUnknownMeasurement(const ExperimentUID &source, const QString &longName,
                                           const QString &shortName);
    void ClearCalibration();
    void MarkDisconnected();
    // The connected interface's settings while the hardware layer still lists the interface; a
    // connected interface that is gone is forgotten.
    Quorv::ISpectrometerSettings *LiveSettings();
    static bool IsSpectrometerType(int interfaceType);


    // Reads of one run parameter; false (and -1 for numbers) when the run, the parameter or a value
    // of that kind is missing.
    bool ReadRunParameter(unsigned run, RunParameter parameter, QVariant &value) const;
    bool ReadInt(unsigned run, RunParameter parameter, int &value) const;
    bool ReadDouble(unsigned run, RunParameter parameter, double &value) const;
    bool ReadText(unsigned run, RunParameter parameter, QString &value) const;
    bool WriteRunParameter(unsigned run, RunParameter parameter, QVariant value);
    QList<unsigned> QueryRuns(MeasurementType type, int runType) const;
    QString RunNameText(unsigned run) const;
    ZDataToken MeasurementToken(StandardMeasurement which) const;
    ZDataToken ConcentrationToken(const ExperimentUID &measurement, unsigned number) const;
    bool GetSelectedSolutionRun(unsigned &solutionRun, ISpectrometerPage **page = nullptr);
    // Recording: the start (false when nothing was started) and the stop of a run.
    bool StartRun(ExperimentControls::IExperimentControl &control);
    void PrepareRunOfPage(unsigned run);
    void StopRun(ExperimentControls::IExperimentControl *control);
    // Back to idle after a start that did not happen: run 0, Record unchecked.
    void AbandonStart();
    void SetRecordActionText(bool recording);
    void WriteNewRunParameters(unsigned run);
    void WriteSolutionRunNumber(unsigned run);
    void WriteSpectrometerSettings(unsigned run);
    void SetUpConcentrationRun(unsigned concentrationRun, unsigned solutionRun);
    bool ShareDataSetSymbols(unsigned solutionRun, unsigned run, bool timeRun);
    ZData::IDataInfo *RunDataSet(StandardMeasurement which, unsigned run) const;
    // The data set of a solution or time run as the run legend names it: on the spectrum
    // absorbance measurement for tab 0, else on the spectrum intensity measurement.
    ZData::IDataInfo *FindRunDataSet(const ExperimentUID &dataSet) const;
    ZDataToken CalculationToken(const ExperimentUID &calculation) const;
    void DeleteRunThroughExperimentControl(unsigned run);
    // False (and resuming disarmed) when the resumed run lost its data.
    bool CheckResumeRun();
    void SetManualSamplingTargets();
    void AddReferenceSpectrum(int type);
    // Reading the document element.
    ExperimentUID AddRunParameter(RunParameter parameter);
    void ReadReferenceSpectra(const QDomElement &map);
    void ReadSolutionRunInfo(const QDomElement &map, bool otherLanguage);
    void ReadGraphAxisScales(const QDomElement &map);
    void EnsureReferenceSpectraSource();
    void OnConcentrationUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnConcentrationDataChanged(ZData::IDataRead &data, ZData::ZDataChangedEventArgs &args);

    QWidget *mMainWindow = nullptr;
    QAction *mRecordAction = nullptr;  // owned
    bool mExperimentChanged = false;
    bool mRecording = false;
    bool mResume = false;
    bool mCalibratingFromController = false;
    bool mDarkCalibrated = false;
    bool mReferenceCalibrated = false;
    bool mCalibrated = false;
    bool mConnected = false;
    bool mHadConnection = false;
    std::array<bool, 2> mSmoothingLocks{};
    int mConnectionState = 1;
    int mPreviousConnectionState = 0;
    int mStartingDeviceID = 0;
    int mLastCalibrationIntegrationTime = 0;
    int mNextRunColorIndex = 0;
    int mCurrentPage = -1;
    bool mAnalysingConcentrationRun = false;
    unsigned mAnalysedConcentrationRun = 0;
    int mCurrentTab = -1;
    Quorv::IInterface *mConnectedInterface = nullptr;
    Quorv::IInterface *mOtherTypeInterface = nullptr;
    Quorv::IInterface *mPendingInterface = nullptr;
    ExperimentUID mSpectrometerSensorID;
    Quorv::ISpectrometerSettings *mSpectrometerSettings = nullptr;
    QString mRecentDeviceName;
    QString mCalibratedDeviceName;
    QString mRecordedDeviceName;
    int mRecordedDeviceID = 0;
    unsigned mCurrentRunNumber = 0;
    unsigned mResumeRunNumber = 0;
    std::array<unsigned, 3> mSettingsIDs;
    Namespaces::ZNumberedObjectID mSpectrometerRunID;
    std::array<ExperimentUID, RunParameterCount> mRunParameterIDs{};
    ExperimentUID mKnownConcentrationID;
    ExperimentUID mUnknownConcentrationID;
    std::array<ExperimentUID, StandardMeasurementCount> mMeasurementIDs{};
    ExperimentUID mReferenceSpectraSourceID;
    QMap<int, ExperimentUID> mReferenceSpectra;
    QMap<unsigned, SolutionRunDeletionRecord> mSolutionRunDeletionRecords;
    QMap<unsigned, SolutionRunInfo> mSolutionRunInfo;
    QMap<unsigned, GraphAxisScales> mGraphAxisScales;
    QMap<unsigned, bool> mLinearFitShown;
};
