/*
 * Stands in for the services that spectrometer widgets ask for, so a test can drive them without
 * the real application. The fakes answer from public members that the test fills beforehand, and
 * several add a line to a string log, which keeps the order of calls within that one object.
 * TestShellServices ties them together: while it exists it is the global service source, and it
 * hands out whichever fakes the test has put in its pointers. It owns none of them, so each must
 * stay alive for as long as a widget may still ask for it.
 */
#pragma once

#include "app/controller/IDataParameterHelper.h"
#include "app/shell/SpectrometerShellServices.h"

#include "app/dialogs/FakeDialogController.h"
#include "support/FakeSpectrometerPages.h"

#include "data/storage/IDataInfo.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QMap>
#include <QStringList>

#include <map>

// Run parameters as a test writes them: per run its kinds, group, name, wavelength and bandwidth;
// a missing value reads -1 and answers false, as the controller's store does.
class FakeRunParameters : public IDataParameterHelper {
public:
    // The type and runType together act as a filter: the group, name and list lookups need both to
    // match, while wavelength, bandwidth and spectrum settings go by run number alone.
    struct Run {
        MeasurementType type = MeasurementType(0);
        int runType = 0;
        ExperimentUID group;
        QString name;
        double wavelength = -1;
        double bandwidth = -1;
        int scans = -1, smoothing = -1, sgSmoothing = -1;
    };
    // Ordered by run number, which is the order GetRunList reports.
    std::map<unsigned, Run> mRuns;
    // Holds just what came through SetRunBandwidth, so a test can tell a stored bandwidth from one
    // it wrote into mRuns itself.
    QMap<unsigned, double> mStoredBandwidths;

    // A known run number is not enough. If run 3 has runType 2 and is asked for with runType 1,
    // the answer is false and group keeps the caller's value.
    bool GetRunGroupID(unsigned run, MeasurementType type, int runType, ExperimentUID &group) override {
        auto found = mRuns.find(run);
        if (found == mRuns.end() || found->second.runType != runType || found->second.type != type)
            return false;
        group = found->second.group;
        return true;
    }
    // An empty name counts as no name and gives false with name untouched, yet GetRunList still
    // lists such a run, with the empty string as its entry.
    bool GetRunName(unsigned run, MeasurementType type, int runType, QString &name) override {
        auto found = mRuns.find(run);
        if (found == mRuns.end() || found->second.runType != runType || found->second.type != type ||
            found->second.name.isEmpty())
            return false;
        name = found->second.name;
        return true;
    }
    // Unlike the name and group lookups, this writes its output on failure too: an unknown run
    // sets wavelength to -1. The exact comparison works because -1 is assigned as a marker and
    // never calculated.
    bool GetRunWavelength(unsigned run, double &wavelength) override {
        auto found = mRuns.find(run);
        wavelength = found == mRuns.end() ? -1 : found->second.wavelength;
        return wavelength != -1;
    }
    bool GetRunBandwidth(unsigned run, double &bandwidth) override {
        auto found = mRuns.find(run);
        bandwidth = found == mRuns.end() ? -1 : found->second.bandwidth;
        return bandwidth != -1;
    }
    // Indexing mRuns creates the run if it is new, with type 0 and runType 0, so storing a
    // bandwidth for an unknown run also makes that run appear in GetRunList for those kinds.
    bool SetRunBandwidth(unsigned run, double bandwidth) override {
        mStoredBandwidths[run] = bandwidth;
        mRuns[run].bandwidth = bandwidth;
        return true;
    }
    // Succeeds for each run in mRuns even when its settings were never filled in, so a caller can
    // get true together with values of -1. Just an unknown run gives false, with the outputs
    // untouched.
    bool GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans, int &smoothing,
                                int &sgSmoothing) override {
        auto found = mRuns.find(run);
        if (found == mRuns.end())
            return false;
        wavelength = found->second.wavelength;
        // The same for each run, as Run has no field for it.
        integrationTime = 100;
        scans = found->second.scans;
        smoothing = found->second.smoothing;
        sgSmoothing = found->second.sgSmoothing;
        return true;
    }
    bool GetRunList(MeasurementType type, int runType, bool, QList<unsigned> &runs, QStringList &names) override {
        runs.clear();
        for (const auto &[number, run] : mRuns) {
            if (run.type == type && run.runType == runType) {
                runs.append(number);
                names.append(run.name);
            }
        }
        return !runs.isEmpty();
    }

    // Apart from HasRunWavelength, the overrides from here on give fixed answers and neither read
    // nor change mRuns.
    bool GetRunTypes(unsigned, MeasurementType &, int &) override { return false; }
    bool SetRunWavelengthText(unsigned, const QString &) override { return false; }
    bool GetRunWavelengthText(unsigned, QString &) override { return false; }
    bool SetRunWavelength(unsigned, double) override { return false; }
    bool GetRunSGSmoothing(unsigned, int &) override { return false; }
    // Answers true with -1, so the caller sees a successful lookup whose value is the missing
    // marker.
    bool GetRunSGSmoothLock(unsigned, int &value) override {
        value = -1;
        return true;
    }
    bool SetSmoothingLock(int, bool) override { return false; }
    bool IsSmoothingLocked(int) override { return false; }
    bool GetRunSampleRateAndBandwidth(unsigned, double &, double &) override { return true; }
    bool GetFirstSolutionRun(MeasurementType, int &) override { return false; }
    bool GetFirstSolutionRunWithWavelength(MeasurementType, int &) override { return false; }
    bool HasRunWavelength(unsigned run) override {
        double wavelength;
        // The local needs no initial value, since GetRunWavelength assigns it on both paths before
        // comparing.
        return GetRunWavelength(run, wavelength);
    }
    bool GetSolutionRunUsage(unsigned, bool &, bool &) override { return false; }
    bool IsRunOnTab(unsigned, int) override { return false; }
    bool GetRunConcentrationRun(unsigned, int &, int &) override { return false; }
    bool GetRunConcentrationGroup(unsigned, int &) override { return false; }
    bool ApplyRunIntegrationTime(unsigned) override { return false; }
    void UpdateRecordingRunSetting(int, int) override {}
    void SetRunSpectrumSetting(int, int, unsigned) override {}
    void SetRunBandwidthSetting(int, unsigned, double) override {}
    void GetSamplePeriodDisplay(int &, QString &, double) override {}
};

// The controller as run legends ask it: standard tokens, the recording run, solution runs' time
// runs and calculations, and a log of the deletion calls.
class FakeRunController : public FakeDialogController {
public:
    // Keyed by the measurement type as an int; the value is the id of the data source that the
    // token will name.
    QMap<int, ExperimentUID> mStandardSources;
    bool mRecording = false;
    unsigned mRecordingRun = 0;
    QMap<unsigned, QPair<QVector<unsigned>, QList<ExperimentUID>>> mTimeRuns;
    QMap<unsigned, ZDataToken> mCalculations;  // by time run
    QMap<unsigned, QPair<QVector<unsigned>, QVector<ZDataToken>>> mCalculationTokens;  // by solution run
    QStringList mLog;

    ZDataToken GetMeasurementDataToken(MeasurementType type, bool) override {
        // Checks contains first because indexing a non-const QMap would insert an empty entry. The
        // token carries a default set id, so it names a measurement and no particular run.
        return mStandardSources.contains(int(type)) ? ZDataToken(mStandardSources[int(type)], ExperimentUID(),
                                                                 ZData::DataSourceType::Enum(0), ZData::UnitType::None)
                                                    : ZDataToken();
    }
    bool GetRecordingRun(unsigned &run) override {
        // Written even when nothing is recording, so the return value alone tells whether the
        // number counts.
        run = mRecordingRun;
        return mRecording;
    }
    bool GetSolutionRunTimeRuns(unsigned solutionRun, QVector<unsigned> &runs, QList<ExperimentUID> &groups) override {
        if (!mTimeRuns.contains(solutionRun))
            return false;
        runs = mTimeRuns[solutionRun].first;
        groups = mTimeRuns[solutionRun].second;
        return true;
    }
    // The first argument is ignored: a time run has one token, whichever solution run it is asked
    // for.
    bool GetConcentrationCalculationToken(unsigned, unsigned run, ZDataToken &token) override {
        if (!mCalculations.contains(run))
            return false;
        token = mCalculations[run];
        return true;
    }
    bool GetSolutionRunCalculationTokens(unsigned solutionRun, QVector<unsigned> &runs,
                                         QVector<ZDataToken> &tokens) override {
        if (!mCalculationTokens.contains(solutionRun))
            return false;
        runs = mCalculationTokens[solutionRun].first;
        tokens = mCalculationTokens[solutionRun].second;
        return true;
    }
    void AssignNextRunColor(ZData::IDataSource &, ZData::IDataInfo *, MeasurementType, int kind) override {
        mLog << QStringLiteral("color %1").arg(kind);
    }
    void OnRunDataSetDeleted(ZData::IDataMeasurement &, ZData::IDataInfo *dataSet, int kind) override {
        // A null data set is logged in words of its own, so a test can tell it from a real one:
        // kind 1 with group number 5 gives "deleted 1 run 5", with null "deleted 1 without its
        // set".
        mLog << (dataSet ? QStringLiteral("deleted %1 run %2").arg(kind).arg(dataSet->GetDataGroupNumber())
                         : QStringLiteral("deleted %1 without its set").arg(kind));
    }
    // The preparation calls share mLog with the deletion reports, so a test can check which came
    // first.
    void PrepareSolutionRunDeletion(const ExperimentUID &) override { mLog << QStringLiteral("prepare solution"); }
    bool RemoveTimeRunCalculation(const ExperimentUID &) override {
        mLog << QStringLiteral("prepare time");
        return true;
    }
};

// The page manager, noting what the legend tells it.
class RecordingPageOwner : public FakeSpectrometerPageOwner {
public:
    QStringList mLog;
    void OnSolutionRunsOfTabRemoved(int tab) override { mLog << QStringLiteral("solution tab %1").arg(tab); }
    void OnTimeRunsOfTabRemoved(int tab) override { mLog << QStringLiteral("time tab %1").arg(tab); }
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool, bool checked) override {
        // The flag is logged as a number: tool 3 switched on reads "tool 3 1", switched off "tool
        // 3 0".
        mLog << QStringLiteral("tool %1 %2").arg(int(tool)).arg(checked);
    }
};

// The connected spectrometer's settings, logging each call.
class LoggingSpectrometerSettings : public Quorv::ISpectrometerSettings {
public:
    QStringList mLog;
    // The six setters that go through Log report success; the others below refuse and leave no
    // trace in mLog.
    bool SetIntegrationTime(int v) override { return Log("integration", v); }
    bool SetAveraging(int v) override { return Log("averaging", v); }
    bool SetSmoothingSpan(int v) override { return Log("smoothing", v); }
    bool SetTimeAcquisitionWavelength(double v) override { return Log("wavelength", v); }
    bool SetTimeAcquisitionSmoothingSpan(int v) override { return Log("sg", v); }
    bool SetTimeAcquisitionBandwidth(double v) override { return Log("bandwidth", v); }
    bool SetLampState(int, bool, bool) override { return false; }
    bool SetLampIntensity(int, int) override { return false; }
    bool SetColorTemperature(double) override { return false; }
    bool SetReservedFlag(bool) override { return false; }
    bool SetAdcGain(int) override { return false; }
    bool SetAdcOffset(int) override { return false; }
    // The getters do not follow the setters: after SetAveraging(5), GetAveraging still returns 0.
    // Tests check mLog instead.
    int GetIntegrationTime() const override { return 0; }
    int GetAveraging() const override { return 0; }
    int GetSmoothingSpan() const override { return 0; }
    double GetTimeAcquisitionWavelength() const override { return 0; }
    int GetTimeAcquisitionSmoothingSpan() const override { return 0; }
    double GetTimeAcquisitionBandwidth() const override { return 0; }
    bool GetLampState(int) const override { return false; }
    double GetColorTemperature() const override { return 0; }
    bool GetReservedFlag() const override { return false; }
    int GetAdcGain() const override { return 0; }
    int GetAdcOffset() const override { return 0; }
    bool SaveReference() override { return false; }
    bool SaveDark() override { return false; }
    bool HasReference() const override { return false; }
    bool HasDark() const override { return false; }
    bool ClearCalibration() override { return false; }
    bool AutoSetIntegrationTime() override { return false; }

private:
    // Takes a double so that int and double settings share one path; whole numbers still log
    // without decimals, so 100 gives "integration 100" and 405.5 gives "wavelength 405.5".
    bool Log(const char *what, double value) {
        mLog << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(value);
        return true;
    }
};

// What the widgets reach through the application object, installed for the object's life.
class TestShellServices : public SpectrometerServices::Source {
public:
    // Keep one instance alive at a time: a second would replace the first as the source, and
    // destroying either sets the source to null without restoring the other.
    TestShellServices() { SpectrometerServices::sSource = this; }
    ~TestShellServices() override { SpectrometerServices::sSource = nullptr; }

    ISpectrometerController *Controller() override { return mController; }
    IDataParameterHelper *ParameterHelper() override { return mHelper; }
    ISpectrometerPageOwner *PageOwner() override { return mOwner; }
    Quorv::ISpectrometerSettings *SpectrometerSettings() override { return mSettings; }
    // Counts the calls, so a test can tell a single notice from repeated ones.
    void SetExperimentModified() override { ++mModified; }
    bool IsOpeningDocument() override { return mOpening; }
    int ScaleFactor() override { return mScale; }

    // These start as null and are returned as they stand, so a test must set each one its widgets
    // use before they ask for it.
    ISpectrometerController *mController = nullptr;
    IDataParameterHelper *mHelper = nullptr;
    ISpectrometerPageOwner *mOwner = nullptr;
    Quorv::ISpectrometerSettings *mSettings = nullptr;
    int mModified = 0;
    bool mOpening = false;
    int mScale = 1;
};
