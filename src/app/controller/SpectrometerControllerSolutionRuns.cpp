// What the controller keeps per solution run: its calibration line, the concentration calculations
// of its time runs, and their removal when the solution run or a time run is deleted.
#include "app/controller/SpectrometerController.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <cmath>

namespace {

constexpr ZData::DataParameter::DataGroup::Enum CalculationGroup = ZData::DataParameter::DataGroup::Enum(10);
constexpr ZData::DataParameter::DataGroup::Enum ConcentrationGroup = ZData::DataParameter::DataGroup::Enum(2);
// OnRunDataSetDeleted compares its kind argument with these two values and ignores a deletion of
// any other kind.
constexpr int SourceRunKind = 1;
constexpr int SolutionRunKind = 2;

// Gives nullptr for a null ID as well as for a missing repository. Callers put a dynamic_cast
// straight around the result, which is fine because casting a null pointer yields null again, so
// one check after the cast covers every case.
ZData::IDataSource *FindSource(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    return repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
}

// Without a parameter control the result is a default-constructed ID, and the callers here pass it
// on unchecked.
ExperimentUID RunGroupID(unsigned run) {
    ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    return parameters ? parameters->GetUniqueRunGroupID(run) : ExperimentUID();
}

}  // namespace

// The lookup depends on the tab open at the moment of the call: the absorbance measurement on the
// absorbance/transmittance tab, the intensity measurement on any other. The same data set ID can
// therefore give a different result after a tab change.
ZData::IDataInfo *SpectrometerController::FindRunDataSet(const ExperimentUID &dataSet) const {
    const StandardMeasurement which = mCurrentTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab
                                          ? SpectrumAbsorbance
                                          : SpectrumIntensity;
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(FindSource(mMeasurementIDs[which]));
    return measurement && !dataSet.IsNull() ? measurement->GetDataInfo(dataSet) : nullptr;
}

// EMPTY_TOKEN stands for every way this can fail: no such source, a source that is no measurement,
// or no data set number 1 in the calculation group. Callers compare with it instead of checking
// each step.
ZDataToken SpectrometerController::CalculationToken(const ExperimentUID &calculation) const {
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(FindSource(calculation));
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(CalculationGroup, 1) : nullptr;
    return info ? info->GetDataToken() : ZDataToken::EMPTY_TOKEN;
}

// First half of a two-step deletion. It has to run while the data set can still be looked up,
// because the run number is read from it; OnRunDataSetDeleted later uses the record through
// ClearSolutionRunDependents. Preparing the same run twice replaces the earlier record.
void SpectrometerController::PrepareSolutionRunDeletion(const ExperimentUID &dataSet) {
    ZData::IDataInfo *info = FindRunDataSet(dataSet);
    if (!info)
        return;
    const unsigned solutionRun = info->GetDataGroupNumber();
    SolutionRunDeletionRecord record;
    int type = 0;
    // Zero means "none" in the record, and ClearSolutionRunDependents skips a zero. It is written
    // back on failure so that nothing the getter may have left behind is taken for a real number.
    if (!GetRunConcentrationRun(solutionRun, record.mConcentrationRun, type))
        record.mConcentrationRun = 0;
    if (!GetRunConcentrationGroup(solutionRun, record.mConcentrationGroup))
        record.mConcentrationGroup = 0;
    QVector<unsigned> runs;
    QList<ExperimentUID> groups;
    // The getter also returns true for a solution run without time runs, hence the extra check for
    // an empty list. Passing both checks proves that the run has an entry, so the operator[] below
    // finds it and doesn't insert a blank one.
    if (GetSolutionRunTimeRuns(solutionRun, runs, groups) && !runs.isEmpty()) {
        const SolutionRunInfo &runInfo = mSolutionRunInfo[solutionRun];
        record.mTimeRuns = runs;
        for (unsigned run : std::as_const(runs))
            record.mCalculationIDs.append(runInfo.mEntries.value(run));
    }
    // Only noted here: the record goes once the data set is really gone, so a deletion that
    // never completes keeps the line and its links.
    mSolutionRunDeletionRecords.insert(solutionRun, record);
}

void SpectrometerController::OnRunDataSetDeleted(ZData::IDataMeasurement &, ZData::IDataInfo *dataSet, int kind) {
    if (!dataSet)
        return;
    // Number and ID are copied out first, so nothing after the signal has to touch the data set
    // again.
    const unsigned run = dataSet->GetDataGroupNumber();
    const ExperimentUID id = dataSet->GetDataSetID();
    if (kind == SolutionRunKind) {
        // The signal goes out before the dependents are cleared, so a directly connected slot can
        // still read the run's line and time runs from the controller.
        emit SignalSolutionRunDeleted(id, run);
        ClearSolutionRunDependents(run);
        mExperimentChanged = true;
    } else if (kind == SourceRunKind) {
        emit SignalSourceRunDeleted(id, run);
        mExperimentChanged = true;
    }
}

// Works only from a record left by PrepareSolutionRunDeletion; without one it returns and leaves
// the line and its entries as they are. With time runs 4 and 7 and calculations A and B on record,
// it removes A and B first and then deletes runs 4 and 7.
void SpectrometerController::ClearSolutionRunDependents(unsigned solutionRun) {
    const auto found = mSolutionRunDeletionRecords.find(solutionRun);
    if (found == mSolutionRunDeletionRecords.end())
        return;
    // The record is copied because erasing invalidates the iterator. It is erased before any
    // deletion starts, so a nested call for the same solution run finds nothing and returns.
    const SolutionRunDeletionRecord record = found.value();
    mSolutionRunDeletionRecords.erase(found);
    // The entries go before the time runs are deleted. A search such as FindSolutionRunOfTimeRun
    // made during those deletions then no longer leads back to this solution run; the IDs still
    // needed below come from the record.
    if (const auto info = mSolutionRunInfo.find(solutionRun); info != mSolutionRunInfo.end()) {
        info->mEntries.clear();
        mSolutionRunInfo.erase(info);
    }
    // The same group number is tried in the known and the unknown measurement;
    // RemoveConcentrationDataSet does nothing where the group doesn't exist.
    if (record.mConcentrationGroup != 0) {
        RemoveConcentrationDataSet(mKnownConcentrationID, unsigned(record.mConcentrationGroup));
        RemoveConcentrationDataSet(mUnknownConcentrationID, unsigned(record.mConcentrationGroup));
    }
    if (record.mConcentrationRun > 0)
        DeleteRunThroughExperimentControl(unsigned(record.mConcentrationRun));
    for (const ExperimentUID &id : record.mCalculationIDs)
        RemoveConcentrationCalculation(id);
    for (unsigned run : record.mTimeRuns)
        DeleteRunThroughExperimentControl(run);
}

void SpectrometerController::DeleteRunThroughExperimentControl(unsigned run) {
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
        control->DeleteRun(RunGroupID(run), false, ZData::DeleteRunReason::None);
}

// Returns false when the data set isn't found on the current tab or when no solution run holds a
// calculation for its run.
bool SpectrometerController::RemoveTimeRunCalculation(const ExperimentUID &dataSet) {
    ZData::IDataInfo *info = FindRunDataSet(dataSet);
    if (!info)
        return false;
    const unsigned run = info->GetDataGroupNumber();
    unsigned solutionRun = 0;
    bool found = false;
    // On the Time page the selected solution run takes precedence, since a run may be listed under
    // several. If run 5 is listed under solution runs 2 and 3 and 3 is selected, only the entry of
    // 3 is taken and that of 2 stays. In all other cases the first holder found is used.
    if (mCurrentPage == SpectrometerTypes::PageType::TimePage && GetSelectedSolutionRun(solutionRun)) {
        const auto record = mSolutionRunInfo.constFind(solutionRun);
        found = record != mSolutionRunInfo.constEnd() && record->mEntries.contains(run);
    }
    if (!found && !FindSolutionRunOfTimeRun(run, solutionRun))
        return false;
    // Both ways of getting here have proved that the entry exists, so operator[] inserts nothing.
    // take() drops the link from the map before the calculation itself is removed.
    return RemoveConcentrationCalculation(mSolutionRunInfo[solutionRun].mEntries.take(run));
}

// Stops at the first solution run that lists the time run, and writes solutionRun only on a hit.
bool SpectrometerController::FindSolutionRunOfTimeRun(unsigned run, unsigned &solutionRun) {
    for (auto it = mSolutionRunInfo.cbegin(); it != mSolutionRunInfo.cend(); ++it) {
        if (it->mEntries.contains(run)) {
            solutionRun = it.key();
            return true;
        }
    }
    return false;
}

void SpectrometerController::SetSolutionRunSlopeAndIntercept(unsigned solutionRun, double slope, double intercept,
                                                             SpectrometerTypes::SlopeInterceptSource source) {
    // A line that is no number would turn every concentration of the run into a failure.
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return;
    // The line is kept as the concentrations are computed with it, so that every page, the
    // export and the document show the slope in use.
    if (slope == 0.0)
        slope = ZeroSlopeDivisor;
    // The comparison comes after the zero has been replaced, so entering 0 a second time matches
    // the stored divisor and counts as the same line. Equality is exact: the slightest difference
    // in slope or intercept makes a new line.
    const auto found = mSolutionRunInfo.find(solutionRun);
    if (found != mSolutionRunInfo.end()) {
        const bool sameLine = found->mSlope == slope && found->mIntercept == intercept;
        // The same line from elsewhere still changes whose it is: a fit that finds the typed line
        // makes it the fit's, which the Time page shows read-only.
        if (sameLine && found->mSource == int(source))
            return;
        found->mSource = int(source);
        if (!sameLine) {
            // Both values are stored before the update, so a calculation that looks up the line of
            // this run gets the new slope together with the new intercept.
            found->mSlope = slope;
            found->mIntercept = intercept;
            UpdateConcentrationCalculations(solutionRun);
        }
    } else {
        // A run seen for the first time has no entries yet, so there is nothing to recalculate.
        SolutionRunInfo info;
        info.mSlope = slope;
        info.mIntercept = intercept;
        info.mSource = int(source);
        mSolutionRunInfo.insert(solutionRun, info);
    }
    // Reached for a new line, a changed line or a changed source alone. The slope sent is the
    // stored one, so a caller that passed 0 sees the divisor here.
    emit SignalSolutionRunSlopeAndInterceptChanged(solutionRun, slope, intercept, source);
}

// The three outputs are written only when a line is held for the run; on false they keep the
// caller's values.
bool SpectrometerController::GetSolutionRunSlopeAndIntercept(unsigned solutionRun, double &slope, double &intercept,
                                                             int &source) {
    const auto found = mSolutionRunInfo.constFind(solutionRun);
    if (found == mSolutionRunInfo.constEnd())
        return false;
    slope = found->mSlope;
    intercept = found->mIntercept;
    source = found->mSource;
    return true;
}

// True means that the solution run is known, not that it has time runs. Without entries the two
// lists are left as passed in, so callers should start with empty ones, as
// PrepareSolutionRunDeletion does.
bool SpectrometerController::GetSolutionRunTimeRuns(unsigned solutionRun, QVector<unsigned> &runs,
                                                    QList<ExperimentUID> &groups) {
    const auto found = mSolutionRunInfo.constFind(solutionRun);
    if (found == mSolutionRunInfo.constEnd())
        return false;
    if (found->mEntries.isEmpty())
        return true;
    runs.clear();
    groups.clear();
    for (auto it = found->mEntries.cbegin(); it != found->mEntries.cend(); ++it) {
        runs.append(it.key());
        groups.append(RunGroupID(it.key()));
    }
    return true;
}

bool SpectrometerController::GetSolutionRunCalculationTokens(unsigned solutionRun, QVector<unsigned> &runs,
                                                             QVector<ZDataToken> &tokens) {
    const auto found = mSolutionRunInfo.constFind(solutionRun);
    if (found == mSolutionRunInfo.constEnd())
        return false;
    if (found->mEntries.isEmpty())
        return true;
    runs.clear();
    tokens.clear();
    for (auto it = found->mEntries.cbegin(); it != found->mEntries.cend(); ++it) {
        const ZDataToken token = CalculationToken(it.value());
        // A calculation without a token is left out of both lists, which keeps them aligned by
        // index. With runs 3, 5 and 8 and no token for 5, the result is runs 3 and 8 with their
        // two tokens.
        if (token == ZDataToken::EMPTY_TOKEN)
            continue;
        runs.append(it.key());
        tokens.append(token);
    }
    return true;
}

bool SpectrometerController::GetConcentrationCalculationToken(unsigned solutionRun, unsigned run, ZDataToken &token) {
    const auto found = mSolutionRunInfo.constFind(solutionRun);
    if (found == mSolutionRunInfo.constEnd() || !found->mEntries.contains(run))
        return false;
    const ZDataToken calculation = CalculationToken(found->mEntries.value(run));
    if (calculation == ZDataToken::EMPTY_TOKEN)
        return false;
    token = calculation;
    return true;
}

// Reverse lookup from a calculation to its time run. It walks all entries of all solution runs,
// and writes run and group only when it finds a match.
bool SpectrometerController::FindRunOfConcentrationCalculation(const ExperimentUID &calculation, unsigned &run,
                                                               ExperimentUID &group) {
    for (const SolutionRunInfo &info : std::as_const(mSolutionRunInfo)) {
        for (auto it = info.mEntries.cbegin(); it != info.mEntries.cend(); ++it) {
            if (it.value() == calculation) {
                run = it.key();
                group = RunGroupID(run);
                return true;
            }
        }
    }
    return false;
}

void SpectrometerController::RemoveConcentrationDataSet(const ExperimentUID &measurementID, unsigned group) {
    auto *measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement *>(FindSource(measurementID));
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(ConcentrationGroup, group) : nullptr;
    // A non-null info implies a non-null measurement, so this one check covers both.
    if (info)
        measurement->DeleteUEDDataSet(info->GetDataSetID(), false);
}

void SpectrometerController::UpdateLegacyRunNames() {
    ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    for (const SolutionRunInfo &info : std::as_const(mSolutionRunInfo)) {
        for (auto it = info.mEntries.cbegin(); it != info.mEntries.cend(); ++it) {
            auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(FindSource(it.value()));
            // The name goes to the latest data set of the calculation; older sets in the same
            // measurement keep theirs.
            ZData::IDataInfo *set = measurement ? measurement->GetDataInfo(measurement->GetLatestDataSetID()) : nullptr;
            QVariant name;
            // A return value of 0 is taken as success. If the parameter can't be read or is
            // invalid, the set keeps its present name.
            if (set && parameters &&
                parameters->GetRunParameterValue(name, it.key(), ZData::DataParameter::RunName) == 0 && name.isValid())
                set->SetName(name.toString());
        }
    }
}

void SpectrometerController::ApplyDefaultNumberFormats(bool includeCalculations) {
    QList<ExperimentUID> ids{mKnownConcentrationID,
                             mUnknownConcentrationID,
                             mMeasurementIDs[SpectrumIntensity],
                             mMeasurementIDs[SpectrumAbsorbance],
                             mMeasurementIDs[SpectrumTransmittance],
                             mMeasurementIDs[WavelengthIntensity],
                             mMeasurementIDs[WavelengthAbsorbance],
                             mMeasurementIDs[WavelengthTransmittance],
                             mMeasurementIDs[UnknownIntensity],
                             mMeasurementIDs[UnknownAbsorbance],
                             mMeasurementIDs[UnknownTransmittance]};
    if (includeCalculations) {
        for (const SolutionRunInfo &info : std::as_const(mSolutionRunInfo))
            ids += info.mEntries.values();
    }
    // IDs that are null or have no source are skipped by FindSource, so the list may name
    // measurements that don't exist yet. Each source gets a fresh formatter, which replaces
    // whatever format was set before.
    for (const ExperimentUID &id : std::as_const(ids)) {
        if (ZData::IDataSource *source = FindSource(id)) {
            ZNumberFormatter formatter;
            formatter.SetFixedPrecision(3);
            source->SetNumberFormatter(formatter);
        }
    }
}
