// What pages, graphs and tool bars ask of the controller: tokens, run colours, state and the
// per-run stores.
#include "app/controller/SpectrometerController.h"
#include "app/controller/ProgressDialogScope.h"

#include "app/pages/IIntegrationTimeTool.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/ISpectrometerTable.h"
#include "app/shell/SpectrometerApp.h"

#include "base/core/IExperimentControl.h"
#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "data/storage/ZDataSet.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <algorithm>
#include <cmath>

namespace {

// Recorded runs keep their data sets in data group 1, numbered by the run; the concentration sets of
// the known- and unknown-concentration measurements lie in data group 2, numbered by their group.
constexpr ZData::DataParameter::DataGroup::Enum RecordedRunGroup = ZData::DataParameter::DataGroup::Enum(1);
constexpr ZData::DataParameter::DataGroup::Enum ConcentrationGroup = ZData::DataParameter::DataGroup::Enum(2);
constexpr unsigned STR_DETERMINING_INTEGRATION_TIME = 11048;
constexpr unsigned STR_PERFORMING_CALIBRATION = 11098;
constexpr int OrvekSpectrometerInterface = 20;

}  // namespace

// Turns a standard measurement into the token of its data source and is the one lookup most token
// getters here end in. A missing repository, an ID that is still null or a source the repository
// does not know all give the empty token, so callers pass the result on without checks of their
// own.
ZDataToken SpectrometerController::MeasurementToken(StandardMeasurement which) const {
    const ExperimentUID &id = mMeasurementIDs[which];
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
    return source ? source->GetDataToken() : ZDataToken::EMPTY_TOKEN;
}

ZDataToken SpectrometerController::GetIndependentDataToken(MeasurementType type) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return ZDataToken::EMPTY_TOKEN;
    // The choice rests on the numeric order of the enum: values from TimeAbsorbanceMeasurement
    // upward take the time token, lower ones the wavelength token. Renumbering the enum would
    // change the axis silently.
    return int(type) >= SpectrometerTypes::TimeAbsorbanceMeasurement ? repository->GetTimeDataToken()
                                                                      : repository->GetWavelengthDataToken();
}

// Several types share one measurement, because the fluorescence types are stored as intensity. The
// unknown flag matters for types 5 to 9 alone: type 6 with the flag set gives UnknownAbsorbance,
// while type 1 gives SpectrumAbsorbance either way.
ZDataToken SpectrometerController::GetMeasurementDataToken(MeasurementType type, bool unknown) {
    switch (int(type)) {
    case 0:
    case 3:
    case 4:
        return MeasurementToken(SpectrumIntensity);
    case 1:
        return MeasurementToken(SpectrumAbsorbance);
    case 2:
        return MeasurementToken(SpectrumTransmittance);
    case 5:
    case 8:
    case 9:
        return MeasurementToken(unknown ? UnknownIntensity : WavelengthIntensity);
    case 6:
        return MeasurementToken(unknown ? UnknownAbsorbance : WavelengthAbsorbance);
    case 7:
        return MeasurementToken(unknown ? UnknownTransmittance : WavelengthTransmittance);
    default:
        return ZDataToken::EMPTY_TOKEN;
    }
}

// Finds the partner of a measurement in one of three pairings and works in both directions. For
// relation 2 and the source of UnknownTransmittance, the second pair matches at side 1, so
// pair[0], UnknownAbsorbance, is returned. A source that has no pair in the chosen relation gives
// the empty token.
ZDataToken SpectrometerController::GetCounterpartDataToken(const ExperimentUID &dataSource, int relation) {
    // The first index is the relation: 0 pairs known with unknown, 1 pairs single-wavelength with
    // spectrum, 2 pairs absorbance with transmittance. Relation 1 therefore has no entry for the
    // unknowns and relation 2 none for intensity.
    static const StandardMeasurement pairs[3][3][2] = {
        {{WavelengthAbsorbance, UnknownAbsorbance},
         {WavelengthTransmittance, UnknownTransmittance},
         {WavelengthIntensity, UnknownIntensity}},
        {{WavelengthAbsorbance, SpectrumAbsorbance},
         {WavelengthTransmittance, SpectrumTransmittance},
         {WavelengthIntensity, SpectrumIntensity}},
        {{WavelengthAbsorbance, WavelengthTransmittance},
         {UnknownAbsorbance, UnknownTransmittance},
         {SpectrumAbsorbance, SpectrumTransmittance}}};
    // The null test is needed because a standard measurement that was never set up also has a null
    // ID, and the two would compare equal below.
    if (relation < 0 || relation > 2 || dataSource.IsNull())
        return ZDataToken::EMPTY_TOKEN;
    for (const auto &pair : pairs[relation]) {
        for (int side = 0; side < 2; ++side) {
            if (mMeasurementIDs[pair[side]] == dataSource)
                return MeasurementToken(pair[1 - side]);
        }
    }
    return ZDataToken::EMPTY_TOKEN;
}

// Names the data of one run of a measurement, or of the whole measurement when run is 0. The
// lookup falls back in steps: the recorded set of the run, then a token built from the run's group
// ID, then the empty token.
ZDataToken SpectrometerController::GetRunDataToken(const ExperimentUID &dataSource, unsigned run) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement =
        repository && !dataSource.IsNull() ? repository->GetDataMeasurement(dataSource) : nullptr;
    if (!measurement)
        return ZDataToken::EMPTY_TOKEN;
    if (run == 0)
        return measurement->GetDataToken();
    if (ZData::IDataInfo *info = measurement->GetDataInfo(RecordedRunGroup, run))
        return info->GetDataToken();
    // A run that has no set of this measurement yet (a concentration run before its first kept
    // value): its set will carry the run's group id, by which the pages name it until it exists.
    // No run, no token: the measurement's own token would stand for every run at once.
    ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    const ExperimentUID group = parameters ? parameters->GetUniqueRunGroupID(run) : ExperimentUID();
    if (group.IsNull())
        return ZDataToken::EMPTY_TOKEN;
    const ZDataToken token = measurement->GetDataToken();
    // Source, type and unit are taken from the measurement's own token and only the data set ID is
    // replaced, so the built token differs from the measurement's token in nothing but the set it
    // names.
    return ZDataToken(token.GetDataSourceID(), group, token.GetDataSourceType(), token.GetUnit());
}

// Covers the spectrum and known-sample measurements and never the unknowns. The types without a
// case, among them 0, 3, 4 and 5, give the empty token, although GetMeasurementDataToken does
// answer for them.
ZDataToken SpectrometerController::GetMeasurementRunDataToken(MeasurementType type, unsigned run) {
    StandardMeasurement which;
    switch (int(type)) {
    case 1:
        which = SpectrumAbsorbance;
        break;
    case 2:
        which = SpectrumTransmittance;
        break;
    case 6:
        which = WavelengthAbsorbance;
        break;
    case 7:
        which = WavelengthTransmittance;
        break;
    case 8:
    case 9:
        which = WavelengthIntensity;
        break;
    default:
        return ZDataToken::EMPTY_TOKEN;
    }
    return GetRunDataToken(mMeasurementIDs[which], run);
}

// Chooses what a page shows on a tab: tab 0 is absorbance, tabs 1 and 2 are intensity, other tabs
// have nothing. The light page ignores the tab, and the unknown flag counts on the concentration
// and time pages alone.
ZDataToken SpectrometerController::GetPageDataToken(int page, int tab, bool unknown) {
    switch (page) {
    case SpectrometerTypes::PageType::AnalyzeLightPage:
        return MeasurementToken(SpectrumIntensity);
    case SpectrometerTypes::PageType::AnalyzeSolutionPage:
        if (tab == 0)
            return MeasurementToken(SpectrumAbsorbance);
        return tab == 1 || tab == 2 ? MeasurementToken(SpectrumIntensity) : ZDataToken::EMPTY_TOKEN;
    case SpectrometerTypes::PageType::ConcentrationPage:
    case SpectrometerTypes::PageType::TimePage:
        if (tab == 0)
            return MeasurementToken(unknown ? UnknownAbsorbance : WavelengthAbsorbance);
        return tab == 1 || tab == 2 ? MeasurementToken(unknown ? UnknownIntensity : WavelengthIntensity)
                                    : ZDataToken::EMPTY_TOKEN;
    default:
        return ZDataToken::EMPTY_TOKEN;
    }
}

ZDataToken SpectrometerController::GetReferenceSpectrumDataToken(int referenceSpectrumType) {
    ZData::IRepository *repository = ZData::Repository();
    const auto found = mReferenceSpectra.constFind(referenceSpectrumType);
    // The iterator is compared with the end before it is dereferenced below; a type without a
    // stored reference spectrum ends here with the empty token.
    if (!repository || mReferenceSpectraSourceID.IsNull() || found == mReferenceSpectra.constEnd())
        return ZDataToken::EMPTY_TOKEN;
    return repository->GetDataToken(mReferenceSpectraSourceID, *found);
}

ZDataToken SpectrometerController::ConcentrationToken(const ExperimentUID &measurementID, unsigned number) const {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement =
        repository && !measurementID.IsNull() ? repository->GetDataMeasurement(measurementID) : nullptr;
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(ConcentrationGroup, number) : nullptr;
    return info ? info->GetDataToken() : ZDataToken::EMPTY_TOKEN;
}

ZDataToken SpectrometerController::GetKnownConcentrationDataToken(unsigned group) {
    // Group 0 stands for the first set and is mapped to FirstConcentrationSetNumber. The getter
    // for the unknowns passes its number through unchanged.
    return ConcentrationToken(mKnownConcentrationID, group == 0 ? FirstConcentrationSetNumber : group);
}

ZDataToken SpectrometerController::GetUnknownConcentrationDataToken(unsigned group) {
    return ConcentrationToken(mUnknownConcentrationID, group);
}

// Follows the selection step by step: the selected solution run, the concentration group stored
// with that run, then the token of that group's set. A break anywhere in the chain gives the empty
// token.
ZDataToken SpectrometerController::GetCurrentKnownConcentrationDataToken() {
    unsigned solutionRun = 0;
    int group = -1;
    // The sign is tested before the conversion to unsigned below, where -1 would turn into a huge
    // group number.
    if (!GetSelectedSolutionRun(solutionRun) || !GetRunConcentrationGroup(solutionRun, group) || group < 0)
        return ZDataToken::EMPTY_TOKEN;
    return GetKnownConcentrationDataToken(unsigned(group));
}

// Counts the rows of the group's set in the unknown-concentration measurement. A group without a
// set counts as 0, so the result does not tell an empty set from an absent one.
unsigned SpectrometerController::GetUnknownConcentrationCount(unsigned group) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement = repository && !mUnknownConcentrationID.IsNull()
                                               ? repository->GetDataMeasurement(mUnknownConcentrationID)
                                               : nullptr;
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(ConcentrationGroup, group) : nullptr;
    ZData::IDataRead *data = info ? measurement->GetData(info->GetDataSetID()) : nullptr;
    return data ? data->GetDataSize() : 0;
}

// Grows a set of unknown concentrations to at least the given number of rows and never shrinks it.
// Returns the size the set really has afterwards, which stays below the request when no edit
// access is given, and 0 when the set cannot be read.
unsigned SpectrometerController::EnsureUnknownConcentrationRows(const ExperimentUID &dataSet, unsigned rows) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement = repository && !mUnknownConcentrationID.IsNull()
                                               ? repository->GetDataMeasurement(mUnknownConcentrationID)
                                               : nullptr;
    ZData::IDataRead *data = measurement ? measurement->GetData(dataSet) : nullptr;
    if (!data)
        return 0;
    const unsigned size = data->GetDataSize();
    if (size >= rows)
        return size;
    if (ZData::IDataEdit *edit = measurement->GetDataEdit(dataSet)) {
        // New rows get their one-based number as independent value and an empty concentration.
        // With 2 rows present and 5 wanted, indexes 2, 3 and 4 are written with the numbers 3, 4
        // and 5.
        for (unsigned i = size; i < rows; ++i)
            edit->SetDataAtIndex(i, ZDataValue(double(i + 1)), ZDataValue());
    }
    return data->GetDataSize();
}

// Removes one unknown from the table's data: its measured values, matched by time across the sets
// of the run, and its typed concentration, matched by row. Returns true as soon as one of these
// rows was deleted, so true does not promise that every set had one.
bool SpectrometerController::RemoveUnknown(const ZDataToken &concentration, const ZDataToken &measured, unsigned row) {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return false;
    // The sets themselves: a measurement's edit access is for typed data, and the table removed
    // its kept values through its bundle, which edits the sets the same way.
    const auto setOf = [repository](const ExperimentUID &source, const ExperimentUID &set) -> ZDataSet * {
        ZDataMeasurement *measurement = source.IsNull() ? nullptr : repository->GetActualDataMeasurement(source);
        return measurement ? measurement->GetDataSet(set) : nullptr;
    };
    const auto removeAt = [](ZDataSet *set, unsigned index) {
        ExperimentUID transaction;
        return set->DeleteDataRange(transaction, index, index, false) == ZData::DataError::NoError;
    };
    bool removed = false;
    // One keep stores the unknown's absorbance and transmittance (or its intensity) at one time:
    // each of them goes, found by that time, so that the rows of every set stay together whichever
    // of them the table shows.
    ZDataSet *shown = setOf(measured.GetDataSourceID(), measured.GetDataSetID());
    ZDataValue time;
    if (shown && row < shown->GetDataSize() && shown->GetIndependentValueAtIndex(row, time) == ZData::DataError::NoError &&
        !time.IsEmpty()) {
        // Time and run number are read while the row still exists. Once it is removed, the same
        // index names the following row or none.
        const double t = time.GetNumber();
        const unsigned run = shown->GetDataGroupNumber();
        removed = removeAt(shown, row);
        for (StandardMeasurement which : {UnknownIntensity, UnknownAbsorbance, UnknownTransmittance}) {
            ZDataMeasurement *measurement =
                mMeasurementIDs[which].IsNull() ? nullptr : repository->GetActualDataMeasurement(mMeasurementIDs[which]);
            ZDataSet *set = measurement ? measurement->GetDataSet(RecordedRunGroup, run) : nullptr;
            // The shown set has already lost its row above; visiting it again could remove a
            // second one.
            if (!set || set == shown)
                continue;
            for (unsigned i = 0; i < set->GetDataSize(); ++i) {
                ZDataValue x;
                // The tolerance is relative with a floor: at a time of 200 it is 2e-7, at 0.5 it
                // is 1e-9. An exact comparison could miss times that differ only by rounding.
                if (set->GetIndependentValueAtIndex(i, x) != ZData::DataError::NoError || x.IsEmpty() ||
                    std::abs(x.GetNumber() - t) > 1e-9 * std::max(1.0, std::abs(t)))
                    continue;
                // The call stands before the || so that it runs even when something was removed
                // already; the other way round, short-circuiting would leave the row in place.
                removed = removeAt(set, i) || removed;
                // One keep has one row per set, so the search ends at the first match. Going on
                // would also use an index that the deletion has shifted.
                break;
            }
        }
    }
    // The typed concentration has no time to match and is found by the row number itself. This
    // part does not depend on the one above, so an unknown with a concentration but no kept value
    // can be removed too.
    ZDataSet *typed = setOf(concentration.GetDataSourceID(), concentration.GetDataSetID());
    if (typed && row < typed->GetDataSize())
        removed = removeAt(typed, row) || removed;
    return removed;
}

// The reverse of MeasurementToken: compares the token's source with the standard measurements.
// Known and unknown samples come out as the same type, and fluorescence comes out as intensity,
// which GetTabMeasurementTypeOfToken refines.
SpectrometerController::MeasurementType SpectrometerController::GetMeasurementTypeOfToken(const ZDataToken &token) {
    const ExperimentUID id = token.GetDataSourceID();
    // A null source must match nothing, since measurements that are not set up have null IDs as
    // well.
    const auto is = [&](StandardMeasurement which) { return !id.IsNull() && mMeasurementIDs[which] == id; };
    if (is(SpectrumIntensity))
        return SpectrometerTypes::IntensityMeasurement;
    if (is(SpectrumAbsorbance))
        return SpectrometerTypes::AbsorbanceMeasurement;
    if (is(SpectrumTransmittance))
        return SpectrometerTypes::TransmittanceMeasurement;
    if (is(WavelengthIntensity) || is(UnknownIntensity))
        return SpectrometerTypes::TimeIntensityMeasurement;
    if (is(WavelengthAbsorbance) || is(UnknownAbsorbance))
        return SpectrometerTypes::TimeAbsorbanceMeasurement;
    if (is(WavelengthTransmittance) || is(UnknownTransmittance))
        return SpectrometerTypes::TimeTransmittanceMeasurement;
    return SpectrometerTypes::AbsorbanceMeasurement;  // another sensor's measurement reads as absorbance
}

// Fluorescence is stored in the intensity measurements, so the token alone cannot tell the two
// apart and the current tab decides. The same token can give different types after a tab change;
// types other than intensity pass through unchanged.
SpectrometerController::MeasurementType SpectrometerController::GetTabMeasurementTypeOfToken(const ZDataToken &token) {
    const MeasurementType type = GetMeasurementTypeOfToken(token);
    if (type == SpectrometerTypes::IntensityMeasurement) {
        if (mCurrentTab == SpectrometerTypes::TabType::Fluorescence405Tab)
            return SpectrometerTypes::Fluorescence405Measurement;
        if (mCurrentTab == SpectrometerTypes::TabType::Fluorescence500Tab)
            return SpectrometerTypes::Fluorescence500Measurement;
    } else if (type == SpectrometerTypes::TimeIntensityMeasurement) {
        if (mCurrentTab == SpectrometerTypes::TabType::Fluorescence405Tab)
            return SpectrometerTypes::TimeFluorescence405Measurement;
        if (mCurrentTab == SpectrometerTypes::TabType::Fluorescence500Tab)
            return SpectrometerTypes::TimeFluorescence500Measurement;
    }
    return type;
}

void SpectrometerController::SetResumeRun(bool resume, unsigned run) {
    // Run 0 means no run. Both fields are set together so that mResume is true only with a run
    // number other than 0, and the number falls back to 0 whenever resuming is off.
    mResume = resume && run != 0;
    mResumeRunNumber = mResume ? run : 0;
}

// Gives a new data set the next run colour, but only when it belongs to the one measurement that
// carries the colour on the current page and tab. Sets of other measurements leave without a
// colour and without moving the index, so a run that fills several measurements does not use up
// several colours.
void SpectrometerController::AssignNextRunColor(ZData::IDataSource &dataSource, ZData::IDataInfo *dataSet,
                                                 MeasurementType type, int runType) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    if ((app && app->IsOpeningDocument()) || !dataSet)
        return;  // an opened document brings its colours
    const bool wavelengthPage = mCurrentPage == SpectrometerTypes::PageType::AnalyzeLightPage ||
                                mCurrentPage == SpectrometerTypes::PageType::AnalyzeSolutionPage;
    ExperimentUID coloured;
    // On this tab absorbance takes the colour and transmittance does not: the spectrum measurement
    // on the solution page, the single-wavelength one elsewhere.
    if (mCurrentTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab) {
        coloured = mMeasurementIDs[mCurrentPage == SpectrometerTypes::PageType::AnalyzeSolutionPage
                                       ? SpectrumAbsorbance
                                       : WavelengthAbsorbance];
    } else if (runType == SourceRun && mCurrentPage == SpectrometerTypes::PageType::AnalyzeLightPage) {
        coloured = mMeasurementIDs[SpectrumIntensity];
    } else {
        // On the other tabs the type has to belong to the tab in view. Otherwise the ID stays null
        // and the check below ends the method.
        int tab = -1;
        if (SpectrometerTypes::GetTabForMeasurementType(type, tab) && tab == mCurrentTab)
            coloured = mMeasurementIDs[wavelengthPage ? SpectrumIntensity : WavelengthIntensity];
    }
    if (coloured.IsNull() || dataSource.GetDataSourceID() != coloured)
        return;
    ZDataSymbol symbol;
    // Starts from the symbol the set already has, so that only its colour changes.
    if (const ZDataSymbol *current = dataSet->GetDataSetSymbol())
        symbol = *current;
    symbol.SetColor(RunColor(mNextRunColorIndex));
    // The index wraps, so after RunColorCount runs the colours repeat from the first.
    mNextRunColorIndex = (mNextRunColorIndex + 1) % RunColorCount;
    dataSet->SetDataSetSymbol(symbol);
}

// Tells the experiment control where the next manual sample goes, based on the row selected in the
// table of the current page. With no table or no selected row it returns early, and the control is
// not given new targets.
void SpectrometerController::SetManualSamplingTargets() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    ISpectrometerPageOwner *owner = app ? app->GetPageOwner() : nullptr;
    ISpectrometerPage *page = owner ? owner->GetTabPage(mCurrentPage, mCurrentTab) : nullptr;
    // A tab without a page of its own falls back to the page that holds the tabs.
    if (!page && owner)
        page = owner->GetPage(mCurrentPage);
    ISpectrometerTable *table = page ? page->GetSpectrometerTable() : nullptr;
    bool standards = false;
    int row = -1;
    if (!table || !table->GetSelectedRow(standards, row) || row < 0)
        return;
    const bool fluorescence = SpectrometerTypes::IsFluorescenceTab(mCurrentTab);
    QVector<ZDataAddress> targets;
    // Fluorescence needs one target. The other tabs need two on the same row, because absorbance
    // and transmittance are sampled together.
    if (fluorescence) {
        targets.append(ZDataAddress(MeasurementToken(standards ? WavelengthIntensity : UnknownIntensity), row));
    } else {
        const StandardMeasurement absorbance = standards ? WavelengthAbsorbance : UnknownAbsorbance;
        const StandardMeasurement transmittance = standards ? WavelengthTransmittance : UnknownTransmittance;
        const ExperimentUID first = table->GetFirstColumnMeasurement(standards ? ISpectrometerTable::StandardsRows
                                                                               : ISpectrometerTable::UnknownsRows);
        // The measurement in the table's first column becomes the first target. When the table
        // names none, absorbance leads.
        const bool transmittanceFirst = !first.IsNull() && first == mMeasurementIDs[transmittance];
        targets.append(ZDataAddress(MeasurementToken(transmittanceFirst ? transmittance : absorbance), row));
        targets.append(ZDataAddress(MeasurementToken(transmittanceFirst ? absorbance : transmittance), row));
    }
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
        control->SetManualSamplingTargets(targets);
}

void SpectrometerController::UpdateManualSamplingTargets() {
    SetManualSamplingTargets();
}

// Lets the device find its integration time behind a progress dialog and hands the result to the
// tool, if there is one. False covers no live settings, a failed search and a cancel by the user;
// in these cases neither the tool nor the changed flag is touched.
bool SpectrometerController::AutoSetIntegrationTime(IIntegrationTimeTool *receiver, bool forCalibration) {
    if (!LiveSettings())
        return false;
    const QString label = ZResourceManager::sInstance.LoadStringResource(
        forCalibration ? STR_PERFORMING_CALIBRATION : STR_DETERMINING_INTEGRATION_TIME);
    ProgressDialogScope progress(label);  // gone on success, failure and cancel alike
    try {
        if (!mSpectrometerSettings->AutoSetIntegrationTime())
            return false;
    } catch (const ProgressCancelException &) {
        // A cancel arrives as an exception out of the search and is treated as an ordinary
        // failure, so it does not travel on to the caller.
        return false;
    }
    // The time is read back from the settings, because the search reports only success and not the
    // value it found.
    if (receiver)
        receiver->SetIntegrationTime(mSpectrometerSettings->GetIntegrationTime());
    mExperimentChanged = true;
    return true;
}

void SpectrometerController::SetLinearFitShown(unsigned run, bool shown) {
    mLinearFitShown.insert(run, shown);
}

bool SpectrometerController::IsLinearFitShown(unsigned run) {
    // A run that was never set reads as not shown.
    return mLinearFitShown.value(run, false);
}

bool SpectrometerController::IsOrvekSpectrometerConnected() {
    return mConnectedInterface && int(mConnectedInterface->GetInterfaceType()) == OrvekSpectrometerInterface;
}

// On false the run number is left as the caller passed it, so the return value has to be checked
// first.
bool SpectrometerController::GetRecordingRun(unsigned &run) {
    if (!mRecording)
        return false;
    run = mCurrentRunNumber;
    return true;
}

bool SpectrometerController::GetCalibrationFlag(int index) {
    switch (index) {
    case 0:
        return mDarkCalibrated;
    case 1:
        return mReferenceCalibrated;
    case 2:
        return mCalibrated;
    case 3:
        return mConnected;
    default:
        return false;
    }
}

QString SpectrometerController::GetSpectrometerName() {
    // The name recorded with the data wins; the recent device name is used only when none was
    // recorded.
    return mRecordedDeviceName.isEmpty() ? mRecentDeviceName : mRecordedDeviceName;
}

void SpectrometerController::CalibrateCurrentTab(bool reference) {
    // The flag is raised just for the length of the slot call, so that code running inside it can
    // tell a calibration started here from others.
    mCalibratingFromController = true;
    SlotCalibrateSpectrometer(SpectrometerTypes::TabType::Enum(mCurrentTab), reference);
    mCalibratingFromController = false;
}

// The return value says only that there is a device interface. Whether it can be used is told by
// ready, and whether it is the remembered type by sameDevice; both are set on every path.
bool SpectrometerController::CheckConnectedSpectrometer(bool &ready, bool &sameDevice) {
    LiveSettings();
    if (!mConnectedInterface) {
        ready = false;
        sameDevice = false;
        return false;
    }
    // The device recorded with the data counts first, and the one from the start is used when the
    // recorded ID is 0.
    const int remembered = mRecordedDeviceID != 0 ? mRecordedDeviceID : mStartingDeviceID;
    const int connectedType = int(mConnectedInterface->GetInterfaceType());
    ready = mConnected;
    if (mConnected) {
        sameDevice = remembered == connectedType;
        return true;
    }
    sameDevice = false;
    // While not connected, ready becomes true only if a second interface exists, the remembered
    // type is that of the first and it differs from that of the second. With 5 remembered, 5
    // present and 7 as the other type it is true; with no other interface it stays false.
    if (mOtherTypeInterface && remembered == connectedType &&
        remembered != int(mOtherTypeInterface->GetInterfaceType()))
        ready = true;
    return true;
}

// Keeps the axis limits of a solution run for up to two data sources. A known source overwrites
// its own set, a new one takes the free second set, and a third is refused with false while the
// stored ones stay.
bool SpectrometerController::SetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double xMin,
                                                double xMax, double yMin, double yMax) {
    if (run == 0 || dataSource.IsNull())
        return false;
    // A range that is no number would be handed back to the axes the next time the run is shown.
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax))
        return false;
    int runType = -1;
    if (!ReadInt(run, SpecRunType, runType) || runType != SolutionRun)
        return false;
    GraphAxisScales::Set limits;
    limits.mDataSource = dataSource;
    limits.mXMin = xMin;
    limits.mXMax = xMax;
    limits.mYMin = yMin;
    limits.mYMax = yMax;
    auto found = mGraphAxisScales.find(run);
    if (found == mGraphAxisScales.end()) {
        // The first source of a run fills mSet1 and leaves mSet2 with a null source, which marks
        // it as free for the test further down.
        GraphAxisScales scales;
        scales.mSet1 = limits;
        mGraphAxisScales.insert(run, scales);
        return true;
    }
    if (found->mSet1.mDataSource == dataSource) {
        found->mSet1 = limits;
        return true;
    }
    if (found->mSet2.mDataSource == dataSource || found->mSet2.mDataSource.IsNull()) {
        found->mSet2 = limits;
        return true;
    }
    return false;
}

// Looks for the source in both sets of the run. The limits are written only on success, so callers
// can preset them with defaults.
bool SpectrometerController::GetGraphAxisScales(unsigned run, const ExperimentUID &dataSource, double &xMin,
                                                double &xMax, double &yMin, double &yMax) {
    const auto found = mGraphAxisScales.constFind(run);
    if (found == mGraphAxisScales.constEnd() || dataSource.IsNull())
        return false;  // a null source would match an empty second set
    const GraphAxisScales::Set *set = nullptr;
    if (found->mSet1.mDataSource == dataSource)
        set = &found->mSet1;
    else if (found->mSet2.mDataSource == dataSource)
        set = &found->mSet2;
    if (!set)
        return false;
    xMin = set->mXMin;
    xMax = set->mXMax;
    yMin = set->mYMin;
    yMax = set->mYMax;
    return true;
}
