// The run parameters of recorded runs as pages and tools read and write them.
#include "app/controller/SpectrometerController.h"

#include "base/core/IExperimentControl.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/ZDataIdentifiers.h"
#include "hardware/interfaces/ISpectrometerSettings.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QVariantMap>

#include <climits>
#include <cmath>

// The common way to a stored parameter, used by the typed readers below. The control reports
// success with 0, and a parameter without a value counts as a failure.
bool SpectrometerController::ReadRunParameter(unsigned run, RunParameter parameter, QVariant &value) const {
    const ExperimentUID &id = mRunParameterIDs[parameter];
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    // A null ID is a parameter an older document did not have.
    if (!control || id.IsNull() || control->GetRunParameterValue(value, run, id) != 0)
        return false;
    return value.isValid();  // a run has no value until one is written
}

// Reads a whole number and sets value to -1 when it is missing or does not convert. A stored -1
// looks the same in value, so only the return value tells the two apart.
bool SpectrometerController::ReadInt(unsigned run, RunParameter parameter, int &value) const {
    QVariant read;
    bool ok = false;
    const int number = ReadRunParameter(run, parameter, read) ? read.toInt(&ok) : 0;
    value = ok ? number : -1;
    return ok;
}

// Works like ReadInt, with -1.0 as the mark for a missing or unreadable number.
bool SpectrometerController::ReadDouble(unsigned run, RunParameter parameter, double &value) const {
    QVariant read;
    bool ok = false;
    const double number = ReadRunParameter(run, parameter, read) ? read.toDouble(&ok) : 0.0;
    value = ok ? number : -1.0;
    return ok;
}

// Unlike the number readers, this leaves value untouched on failure.
bool SpectrometerController::ReadText(unsigned run, RunParameter parameter, QString &value) const {
    QVariant read;
    if (!ReadRunParameter(run, parameter, read))
        return false;
    value = read.toString();
    return true;
}

// Stores one value and reports whether the control took it. It neither marks the experiment as
// changed nor emits a signal; setters that need this do it after a successful write.
bool SpectrometerController::WriteRunParameter(unsigned run, RunParameter parameter, QVariant value) {
    const ExperimentUID &id = mRunParameterIDs[parameter];
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    return control && !id.IsNull() && control->SetRunParameterValue(run, id, value) == 0;
}

QList<unsigned> SpectrometerController::QueryRuns(MeasurementType type, int runType) const {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    const ExperimentUID &typeID = mRunParameterIDs[SpecMeasType];
    const ExperimentUID &runTypeID = mRunParameterIDs[SpecRunType];
    // Without both parameter IDs the query could not be narrowed to type and run type, so it is
    // not made and the list stays empty.
    if (!control || typeID.IsNull() || runTypeID.IsNull())
        return {};
    return control->SimpleANDQuery({{typeID, QVariant(int(type))}, {runTypeID, QVariant(runType)}});
}

// Meant for lists: a run without a name gives an empty text, where GetRunName reports a failure.
QString SpectrometerController::RunNameText(unsigned run) const {
    QVariant name;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    if (control)
        control->GetRunParameterValue(name, run, ZData::DataParameter::RunName);
    return name.toString();
}

// Answers only if the run has exactly the given measurement type and run type. True confirms this
// match; the group ID itself is not tested for null here.
bool SpectrometerController::GetRunGroupID(unsigned run, MeasurementType type, int runType, ExperimentUID &group) {
    int storedRunType = -1, storedType = -1;
    if (!ReadInt(run, SpecRunType, storedRunType) || storedRunType != runType)
        return false;
    if (!ReadInt(run, SpecMeasType, storedType) || storedType != int(type))
        return false;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    group = control ? control->GetUniqueRunGroupID(run) : ExperimentUID();
    return true;
}

bool SpectrometerController::GetRunName(unsigned run, MeasurementType type, int runType, QString &name) {
    int storedRunType = -1, storedType = -1;
    if (!ReadInt(run, SpecRunType, storedRunType) || storedRunType != runType)
        return false;
    if (!ReadInt(run, SpecMeasType, storedType) || storedType != int(type))
        return false;
    QVariant value;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    if (!control || control->GetRunParameterValue(value, run, ZData::DataParameter::RunName) != 0 || !value.isValid())
        return false;
    name = value.toString();
    return true;
}

// The run type is written before the measurement type is read, so on false it may already have
// changed. Both outputs are valid only on true.
bool SpectrometerController::GetRunTypes(unsigned run, MeasurementType &type, int &runType) {
    QVariant value;
    if (!ReadRunParameter(run, SpecRunType, value))
        return false;
    runType = value.toInt();
    if (!ReadRunParameter(run, SpecMeasType, value))
        return false;
    type = MeasurementType(value.toInt());
    return true;
}

bool SpectrometerController::SetRunWavelengthText(unsigned run, const QString &text) {
    if (!WriteRunParameter(run, WavelengthStr, text))
        return false;
    mExperimentChanged = true;
    return true;
}

bool SpectrometerController::GetRunWavelengthText(unsigned run, QString &text) {
    // An empty text counts as no text, though value may have been overwritten with it.
    return ReadText(run, WavelengthStr, text) && !text.isEmpty();
}

bool SpectrometerController::SetRunWavelength(unsigned run, double wavelength) {
    if (!std::isfinite(wavelength))
        return false;  // an analysis wavelength that is no number would poison every run query
    double previous = 0.0;
    // Has to be asked before the write, because afterwards every run has a wavelength. The answer
    // decides between the signals for a modified and a newly defined wavelength.
    const bool hadOne = GetRunWavelength(run, previous);
    if (!WriteRunParameter(run, Wavelength, wavelength))
        return false;
    if (hadOne)
        emit SignalSolutionRunWavelengthModified(run);
    else
        emit SignalSolutionRunWavelengthDefined(run);
    mExperimentChanged = true;
    return true;
}

bool SpectrometerController::GetRunWavelength(unsigned run, double &wavelength) {
    return ReadDouble(run, Wavelength, wavelength);
}

bool SpectrometerController::GetRunSGSmoothing(unsigned run, int &value) {
    return ReadInt(run, SGSmoothing, value);
}

bool SpectrometerController::GetRunSGSmoothLock(unsigned run, int &value) {
    ReadInt(run, SGSmoothLock, value);
    return true;  // callers read the -1 of a run without a lock
}

bool SpectrometerController::SetSmoothingLock(int index, bool locked) {
    if (index < 0 || index > 1)
        return false;
    mSmoothingLocks[index] = locked;
    return true;
}

bool SpectrometerController::IsSmoothingLocked(int index) {
    // The range test comes first and guards the array access through short-circuiting; an index
    // other than 0 or 1 reads as unlocked.
    return index >= 0 && index <= 1 && mSmoothingLocks[index];
}

bool SpectrometerController::SetRunBandwidth(unsigned run, double bandwidth) {
    return std::isfinite(bandwidth) && WriteRunParameter(run, Bandwidth, bandwidth);
}

bool SpectrometerController::GetRunBandwidth(unsigned run, double &bandwidth) {
    return ReadDouble(run, Bandwidth, bandwidth);
}

// Collects the settings stored with a spectrum run. Each missing one is set to -1, and the result
// is true if at least one was found, so callers still have to look at the single values.
bool SpectrometerController::GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans,
                                                    int &smoothing, int &sgSmoothing) {
    bool any = ReadDouble(run, Wavelength, wavelength);
    int microseconds = -1;
    if (ReadInt(run, IntegrationTime, microseconds)) {
        // The stored time is in microseconds and is shown in thousands of them: 12500 becomes 12.
        integrationTime = microseconds / 1000;  // truncates toward zero
        any = true;
    } else {
        // Set directly instead of by the division, since -1 / 1000 is 0 and would look like a
        // stored time.
        integrationTime = -1;
    }
    // The read stands before the || so that it runs even if any is already true; otherwise the
    // output would not be filled.
    any = ReadInt(run, NumScansAvg, scans) || any;
    any = ReadInt(run, SmoothAmt, smoothing) || any;
    any = ReadInt(run, SGSmoothing, sgSmoothing) || any;
    return any;
}

bool SpectrometerController::GetRunSampleRateAndBandwidth(unsigned run, double &sampleRate, double &bandwidth) {
    QVariant rates;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    if (control && control->GetRunParameterValue(rates, run, ZData::DataParameter::SampleRates) == 0) {
        const QVariantMap map = rates.toMap();
        // The stored rates are a map keyed by the sensor ID as text. Without an entry for this
        // sensor, sampleRate keeps the caller's value, while a missing bandwidth becomes -1.
        const auto found = map.constFind(mSpectrometerSensorID.ToString());
        if (found != map.constEnd())
            sampleRate = found->toDouble();
    }
    ReadDouble(run, Bandwidth, bandwidth);
    return true;  // the rate tool shows whatever it has
}

// Fills two parallel lists in which a name and its run share an index. Names are appended, so both
// lists should arrive empty. When a wavelength is required, runs without one are left out of both.
bool SpectrometerController::GetRunList(MeasurementType type, int runType, bool wavelengthRequired,
                                        QList<unsigned> &runs, QStringList &names) {
    const QList<unsigned> found = QueryRuns(type, runType);
    if (wavelengthRequired) {
        for (unsigned run : found) {
            double wavelength = 0.0;
            if (GetRunWavelength(run, wavelength)) {
                names.append(RunNameText(run));
                runs.append(run);
            }
        }
    } else {
        runs = found;
        for (unsigned run : found)
            names.append(RunNameText(run));
    }
    return !runs.isEmpty();
}

// The first run is the first in the order of the query; no sorting is done here. On false run is
// left unchanged.
bool SpectrometerController::GetFirstSolutionRun(MeasurementType type, int &run) {
    const QList<unsigned> found = QueryRuns(type, SolutionRun);
    if (found.isEmpty())
        return false;
    run = int(found.first());
    return true;
}

bool SpectrometerController::GetFirstSolutionRunWithWavelength(MeasurementType type, int &run) {
    for (unsigned candidate : QueryRuns(type, SolutionRun)) {
        if (HasRunWavelength(candidate)) {
            run = int(candidate);
            return true;
        }
    }
    return false;
}

bool SpectrometerController::HasRunWavelength(unsigned run) {
    double wavelength = 0.0;
    return GetRunWavelength(run, wavelength);
}

// Reports which kinds of runs were measured on the basis of a solution run, by going through all
// runs and their stored solution run number.
bool SpectrometerController::GetSolutionRunUsage(unsigned solutionRun, bool &concentrationRuns, bool &timeRuns) {
    concentrationRuns = false;
    timeRuns = false;
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (!control)
        return false;
    const auto runs = control->GetRuns();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        int solution = -1, runType = -1;
        // The success of the read is tested before the comparison, so the -1 of a run without a
        // solution run is never converted to unsigned and compared.
        if (!ReadInt(it.key(), SolnRunNum, solution) || unsigned(solution) != solutionRun)
            continue;
        if (ReadInt(it.key(), SpecRunType, runType)) {
            if (runType == ConcentrationRun)
                concentrationRuns = true;
            else if (runType == TimeRun)
                timeRuns = true;
        }
        // Once both kinds are found, further runs cannot change the answer.
        if (concentrationRuns && timeRuns)
            return true;
    }
    return concentrationRuns || timeRuns;
}

bool SpectrometerController::IsRunOnTab(unsigned run, int tab) {
    int type = -1, runTab = -1;
    // The stored number is checked against the range 0 to 9 before it is cast to the enum.
    if (!ReadInt(run, SpecMeasType, type) || type < 0 || type > 9)
        return false;
    return SpectrometerTypes::GetTabForMeasurementType(MeasurementType(type), runTab) && runTab == tab;
}

bool SpectrometerController::GetRunConcentrationRun(unsigned run, int &concentrationRun, int &type) {
    concentrationRun = 0;
    type = 0;
    // A stored 0 means that no concentration run is linked. On failure concentrationRun is 0 in
    // that case and -1 when the parameter is missing.
    if (!ReadInt(run, ConcRunNum, concentrationRun) || concentrationRun == 0)
        return false;
    return ReadInt(run, SpecMeasType, type);
}

bool SpectrometerController::GetRunConcentrationGroup(unsigned run, int &group) {
    return ReadInt(run, ConcGroupNum, group);
}

bool SpectrometerController::ApplyRunIntegrationTime(unsigned run) {
    int integrationTime = -1;
    if (!LiveSettings() || !ReadInt(run, IntegrationTime, integrationTime))
        return false;
    // The stored time goes to the device unscaled, unlike in GetRunSpectrumSettings, which divides
    // it by 1000 for display.
    return mSpectrometerSettings->SetIntegrationTime(integrationTime);
}

void SpectrometerController::UpdateRecordingRunSetting(int kind, int value) {
    // Settings changed while nothing is being recorded are not written to a run.
    if (mRecording && mCurrentRunNumber != 0)
        SetRunSpectrumSetting(kind, value, mCurrentRunNumber);
}

// Maps the kind of setting to its run parameter and writes it. An unknown kind is ignored, and a
// failed write is not reported.
void SpectrometerController::SetRunSpectrumSetting(int kind, int value, unsigned run) {
    RunParameter parameter;
    switch (kind) {
    case IntegrationTimeSetting:
        parameter = IntegrationTime;
        break;
    case ScansToAverageSetting:
        parameter = NumScansAvg;
        break;
    case SmoothingSetting:
        parameter = SmoothAmt;
        break;
    case SGSmoothingSetting:
        parameter = SGSmoothing;
        break;
    case SGSmoothLockSetting:
        parameter = SGSmoothLock;
        break;
    default:
        return;
    }
    WriteRunParameter(run, parameter, value);
}

void SpectrometerController::SetRunBandwidthSetting(int kind, unsigned run, double value) {
    if (kind == BandwidthSetting && run != 0)
        WriteRunParameter(run, Bandwidth, value);
}

// Shows periods below 1 as a rate and longer ones as a period in the largest fitting unit. A
// period of 0.25 gives 4, 45 gives 45, 90 is divided by 60 to 1.5 and shown as 1, and 7200 gives
// 2.
void SpectrometerController::GetSamplePeriodDisplay(int &count, QString &unit, double period) {
    double shown = 0.0;
    ZData::UnitType::Enum unitType = ZData::UnitType::Enum(0x1F00);
    // A period that is no positive number (a damaged document) shows as 0 per second.
    if (std::isfinite(period) && period > 0.0) {
        if (period < 1.0) {
            shown = 1.0 / period;
        } else if (period < 60.0) {
            shown = period;
            unitType = ZData::UnitType::Enum(0x100);
        } else if (period < 3600.0) {
            shown = period / 60.0;
            unitType = ZData::UnitType::Enum(0x103);
        } else {
            shown = period / 3600.0;
            unitType = ZData::UnitType::Enum(0x104);
        }
    }
    shown = std::trunc(shown);
    // A tiny period gives a rate beyond the range of int, where the conversion would be undefined;
    // 1e-12 would give 1e12 and is held at INT_MAX.
    count = shown >= double(INT_MAX) ? INT_MAX : int(shown);
    unit = ZHWResourceInfo::Instance()->GetLocalizedUnitName(unitType);
}
