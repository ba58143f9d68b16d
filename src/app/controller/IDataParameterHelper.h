#pragma once

#include "app/pages/SpectrometerTypes.h"

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QString>
#include <QStringList>

// The run parameters of recorded runs as pages, page tools and views read and write them, without
// knowing the parameter IDs. Failures come back as false, -1 outputs or untouched outputs; nothing
// is shown to the user. The application object hands the controller out through it (null without
// one). GUI thread.
class IDataParameterHelper {
public:
    using MeasurementType = SpectrometerTypes::MeasurementType;

    // Kinds of SetRunSpectrumSetting, UpdateRecordingRunSetting and SetRunBandwidthSetting.
    enum SettingKind {
        IntegrationTimeSetting = 2,
        ScansToAverageSetting = 3,
        SmoothingSetting = 4,
        SGSmoothingSetting = 5,
        SGSmoothLockSetting = 6,
        BandwidthSetting = 8
    };

    virtual ~IDataParameterHelper() = default;

    // Only when the run is of that run type and that measurement type (run type checked first).
    virtual bool GetRunGroupID(unsigned run, MeasurementType type, int runType, ExperimentUID &group) = 0;
    virtual bool GetRunName(unsigned run, MeasurementType type, int runType, QString &name) = 0;
    virtual bool GetRunTypes(unsigned run, MeasurementType &type, int &runType) = 0;
    virtual bool SetRunWavelengthText(unsigned run, const QString &text) = 0;
    // True only for a text that is not empty.
    virtual bool GetRunWavelengthText(unsigned run, QString &text) = 0;
    virtual bool SetRunWavelength(unsigned run, double wavelength) = 0;
    virtual bool GetRunWavelength(unsigned run, double &wavelength) = 0;
    virtual bool GetRunSGSmoothing(unsigned run, int &value) = 0;
    // Always true; -1 when the run has no lock stored.
    virtual bool GetRunSGSmoothLock(unsigned run, int &value) = 0;
    // Index 0 is the Analyze Light page's lock, 1 the Analyze Solution page's.
    virtual bool SetSmoothingLock(int index, bool locked) = 0;
    virtual bool IsSmoothingLocked(int index) = 0;
    virtual bool SetRunBandwidth(unsigned run, double bandwidth) = 0;
    virtual bool GetRunBandwidth(unsigned run, double &bandwidth) = 0;
    // The integration time in milliseconds; true when any of the five reads succeeded.
    virtual bool GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans,
                                        int &smoothing, int &sgSmoothing) = 0;
    // Always true; the rate is left alone unless the run stored one for the spectrometer sensor.
    virtual bool GetRunSampleRateAndBandwidth(unsigned run, double &sampleRate, double &bandwidth) = 0;
    // Runs of that measurement and run type with their names, in the manager's order. With
    // wavelengthRequired only runs with a wavelength, appended to the outputs; otherwise the runs
    // replace the list and their names are appended.
    virtual bool GetRunList(MeasurementType type, int runType, bool wavelengthRequired, QList<unsigned> &runs,
                            QStringList &names) = 0;
    virtual bool GetFirstSolutionRun(MeasurementType type, int &run) = 0;
    virtual bool GetFirstSolutionRunWithWavelength(MeasurementType type, int &run) = 0;
    virtual bool HasRunWavelength(unsigned run) = 0;
    // Whether concentration runs (run type 3) and time runs (0) name the solution run.
    virtual bool GetSolutionRunUsage(unsigned solutionRun, bool &concentrationRuns, bool &timeRuns) = 0;
    virtual bool IsRunOnTab(unsigned run, int tab) = 0;
    virtual bool GetRunConcentrationRun(unsigned run, int &concentrationRun, int &type) = 0;
    virtual bool GetRunConcentrationGroup(unsigned run, int &group) = 0;
    // Gives the connected spectrometer the run's integration time.
    virtual bool ApplyRunIntegrationTime(unsigned run) = 0;
    virtual void UpdateRecordingRunSetting(int kind, int value) = 0;
    virtual void SetRunSpectrumSetting(int kind, int value, unsigned run) = 0;
    virtual void SetRunBandwidthSetting(int kind, unsigned run, double value) = 0;
    // A sample period in seconds as a whole count per second, or of seconds, minutes or hours.
    virtual void GetSamplePeriodDisplay(int &count, QString &unit, double period) = 0;
};
