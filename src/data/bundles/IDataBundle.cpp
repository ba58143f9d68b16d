/*
 * Gives the bundle interface its neutral answers, those of a bundle with no inputs, no data and no
 * settings. Setters drop what they are given and nothing is stored here, so a getter answers the
 * same before and after its setter is called. Operations that can fail answer InvalidOperation,
 * and most outputs passed by reference stay as the caller left them. Two bodies do work:
 * ReadFromInputHeld runs the caller's function, and ReadDataRangeFromInput builds a read into
 * plain storage on top of the list read.
 */
#include "data/bundles/IDataBundle.h"

#include "data/analysis/ZSelection.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/ZStringValue.h"

#include "base/locale/ZNumberFormatter.h"

#include <algorithm>

namespace ZData {

// Agrees with the aligned size of 0 and the input count of 0 below, so a caller that tests this
// first finds no reason to read rows.
bool IDataBundle::IsBundleEmpty() const {
    return true;
}

// Discrete is the answer when there is no data to judge by, here and for a single input in
// IsInputDiscreteData.
bool IDataBundle::IsDiscreteData() const {
    return true;
}

ZData::ZAlignmentMode::Enum IDataBundle::GetAlignmentMode() const {
    return ZData::ZAlignmentMode::Undefined;
}

// The mode is dropped and GetAlignmentMode goes on answering Undefined, so reading it back does
// not confirm a change.
void IDataBundle::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) {}

int IDataBundle::GetAlignedLengthMode() const {
    return 0;
}

void IDataBundle::SetAlignedLengthMode(int mode) {}

int IDataBundle::GetGenericTokenMode() const {
    return 0;
}

void IDataBundle::SetGenericTokenMode(int mode) {}

bool IDataBundle::ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const {
    return false;
}

// The token comes back unchanged, with whatever unit the caller gave it.
void IDataBundle::SyncTokenUnit(ZDataToken &token) const {}

void IDataBundle::SetLockAllInputs(bool lock) {}

// False even with no inputs and even after SetLockAllInputs(false), so this answer does not show
// whether an unlock was asked for.
bool IDataBundle::AreAllInputsUnlocked() const {
    return false;
}

void IDataBundle::RespondToNewDataSets(bool respond) {}

void IDataBundle::RespondToNewCalibrationRunsOnly(bool only) {}

bool IDataBundle::IsRespondingToNewDataSets() const {
    return false;
}

bool IDataBundle::ArePreviewsBeingReset() const {
    return false;
}

void IDataBundle::SetInformationOnly(bool informationOnly) {}

bool IDataBundle::IsInformationOnly() const {
    return false;
}

void IDataBundle::SetPreviewLength(int points) {}

int IDataBundle::GetPreviewLength() const {
    return 0;
}

void IDataBundle::SetUsePreviewAdapters(bool use) {}

bool IDataBundle::GetUsePreviewAdapters() const {
    return false;
}

void IDataBundle::SetPreviewOption(bool option) {}

bool IDataBundle::GetPreviewOption() const {
    return false;
}

void IDataBundle::SetDataAccessDuringReplay(bool access) {}

bool IDataBundle::IsActivelyCollectingData() const {
    return false;
}

bool IDataBundle::IsActivelyReplayingData() const {
    return false;
}

// The value is not touched on this error. A caller that reuses one value over several reads would
// still see the previous row in it, so the result has to be checked first.
ZData::DataError::Enum IDataBundle::GetDataFromInput(unsigned input, unsigned index,
                                                     ZDataValue &value) const {
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::GetDataFromInput(unsigned input, unsigned index,
                                                     ZStringValue &value) const {
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first,
                                                                 unsigned &count,
                                                                 QVector<ZDataValue> &values) const {
    // The count goes in as the rows wanted and comes out as the rows read. At 0, a loop up to
    // count makes no pass even if the error is overlooked. The list is not cleared and may still
    // hold earlier rows, so its size is no substitute for count.
    count = 0;
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first,
                                                                 unsigned &count,
                                                                 QVector<ZStringValue> &values) const {
    count = 0;
    return DataError::InvalidOperation;
}

// Runs the function once, on the calling thread, before returning, and takes no lock of its own.
// The input is not checked, so the function runs even for an input that does not exist and must
// cope with reads that fail. An empty std::function throws std::bad_function_call here.
void IDataBundle::ReadFromInputHeld(unsigned input, const std::function<void()> &read) const {
    read();
}

// Reads into storage the caller owns, which must have room for the count passed in. The rows go
// through a temporary list, so each value is copied once more than in a direct read.
ZData::DataError::Enum IDataBundle::ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                           ZDataValue *values) const {
    // The list read overwrites count, so this is the only record of how much room the caller has.
    const unsigned wanted = count;
    QVector<ZDataValue> read;
    const ZData::DataError::Enum error = GetDataRangeAtIndexFromInput(input, first, count, read);
    // Only what both the read and the caller's storage hold is given back.
    count = std::min({count, wanted, static_cast<unsigned>(read.size())});
    // With room for 100, a count of 120 coming back and 90 values in the list, 90 are copied and
    // reported. With 0, copy_n touches neither pointer.
    std::copy_n(read.constData(), count, values);
    // Passed on unchanged even when rows were copied: count tells how many values are valid, the
    // error whether the read succeeded.
    return error;
}

unsigned IDataBundle::GetAlignedDataSize() const {
    return 0;
}

unsigned IDataBundle::GetDataSizeForInput(unsigned input) const {
    return 0;
}

ZData::DataError::Enum IDataBundle::FindClosestDataValueInInput(unsigned input, const ZDataValue &target,
                                                                bool above, ZDataValue &value,
                                                                ZStringValue &text, unsigned &index,
                                                                bool &beyond) const {
    // The mark for "no index", as in GetLastAlignedIndex and AddDataInput; 0 would pass for the
    // first row. Value and text are left as they were.
    index = 0xFFFFFFFFu;
    beyond = false;
    return DataError::InvalidOperation;
}

// With no inputs, no input index is in range. The fallback bodies do not check the index but give
// the same answer for any.
unsigned IDataBundle::GetNumberOfInputs() const {
    return 0;
}

// The token is dropped, so IsInputConnectedToData stays false after this call.
void IDataBundle::ConnectInputToData(unsigned input, const ZDataToken &token) {}

void IDataBundle::DisconnectInputFromData(unsigned input) {}

bool IDataBundle::ProcessAdapterToken(unsigned input, const ZAdapterToken &token) {
    return false;
}

// The token is an output that stays untouched, so on false it says nothing about an adapter.
bool IDataBundle::QueryAdapterToken(unsigned input, DataAdapterType::Enum type, ZAdapterToken &token) const {
    return false;
}

void IDataBundle::ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) {}

void IDataBundle::ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) {}

bool IDataBundle::IsInputEmpty(unsigned input) const {
    return true;
}

bool IDataBundle::IsInputDiscreteData(unsigned input) const {
    return true;
}

// No flag or count stands behind locking and unlocking, so these two bodies do not depend on being
// called in pairs.
void IDataBundle::LockInputDataSetTracking(unsigned input) {}

void IDataBundle::UnlockInputDataSetTracking(unsigned input) {}

bool IDataBundle::IsInputTrackingDataSets(unsigned input) const {
    return false;
}

void IDataBundle::SetLatestDataSetTrackingModeForInput(unsigned input, int mode) {}

int IDataBundle::GetLatestDataSetTrackingModeForInput(unsigned input) const {
    return 0;
}

// Does not reach the modes of the single inputs: both tracking getters go on answering 0.
void IDataBundle::SetAllInputsTrackingModeForLatestDataSet(int mode) {}

int IDataBundle::GetAllInputsTrackingModeForLatestDataSet() const {
    return 0;
}

bool IDataBundle::IsInputARunTrackedMeasurement(unsigned input) const {
    return false;
}

bool IDataBundle::IsInputConnectedToDataSource(unsigned input) const {
    return false;
}

bool IDataBundle::IsInputConnectedToData(unsigned input) const {
    return false;
}

bool IDataBundle::IsInputDataEditable(unsigned input) const {
    return false;
}

// False means that no order may be assumed, so a binary search over the input's values is not
// allowed.
bool IDataBundle::IsInputDataSortedAsceding(unsigned input) const {
    return false;
}

// Minimum and maximum keep the caller's contents; only the error tells that they are no range.
ZData::DataError::Enum IDataBundle::GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                                ZDataValue &maximum) const {
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                                ZDataValue &maximum) const {
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::GetDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                         ZDataValue &maximum, bool &invalid) const {
    // Set beside the error so that a caller looking at the flag alone also learns that minimum and
    // maximum, left untouched, are no range.
    invalid = true;
    return DataError::InvalidOperation;
}

ZDataToken IDataBundle::GetDataTokenForInput(unsigned input) const {
    return ZDataToken();
}

ZDataToken IDataBundle::GetPersistableDataTokenForInput(unsigned input) const {
    return ZDataToken();
}

// The flag makes no difference here: the answer is the same default token as from the overload
// without it.
ZDataToken IDataBundle::GetDataTokenForInput(unsigned input, bool includeRecoverable) const {
    return ZDataToken();
}

ZDataToken IDataBundle::GetGeneralDataTokenForInput(unsigned input) const {
    return ZDataToken();
}

// The unit is refused rather than silently dropped, and GetCurrentUnitForInput stays at None.
ZData::DataError::Enum IDataBundle::SetUnitForInput(unsigned input, UnitType::Enum unit) {
    return DataError::InvalidOperation;
}

UnitType::Enum IDataBundle::GetCurrentUnitForInput(unsigned input) const {
    return UnitType::None;
}

// A null QString also counts as empty and can be joined to other text without a check.
QString IDataBundle::GetQualifiedSourceNameForInput(unsigned input, NamingConventionID::Enum convention,
                                                    NamingQualifierMask::Enum mask) const {
    return QString();
}

QString IDataBundle::GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                                    NamingQualifierMask::Enum mask) const {
    return QString();
}

QString IDataBundle::GetQualifiedUnitNameForInput(unsigned input, NamingQualifierMask::Enum mask) const {
    return QString();
}

// The symbol is not cleared, so it may be used only after a true result.
bool IDataBundle::GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const {
    return false;
}

int IDataBundle::GetSmoothingValueForInput(unsigned input) const {
    return 0;
}

void IDataBundle::SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) {}

ZNumberFormatter IDataBundle::GetCurrentNumberFormatterForInput(unsigned input) const {
    return ZNumberFormatter();
}

ZNumberFormatter IDataBundle::GetDefaultNumberFormatterForInput(unsigned input) const {
    return ZNumberFormatter();
}

void IDataBundle::SetDefaultNumberFormatterForInput(unsigned input) {}

bool IDataBundle::IsInputUsingDefaultFormatter(unsigned input) const {
    return false;
}

ZStatisticsInfo IDataBundle::GetStatistics(unsigned input) {
    return ZStatisticsInfo();
}

// The list is neither filled nor cleared. One reused from input to input keeps the earlier input's
// figures, so its size before and after the call tells whether anything was added.
void IDataBundle::GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) {}

// No event follows from here, so a caller must not block until one arrives.
void IDataBundle::RequestStatisticsEvent(unsigned input) {}

void IDataBundle::RecalculateStats(unsigned input) {}

void IDataBundle::DisableBundleStatistics() {}

void IDataBundle::DoNotCalculateStats(unsigned input, bool suppress) {}

bool IDataBundle::InputIsSingleValueType(unsigned input) const {
    return false;
}

bool IDataBundle::InputIsMeasurementType(unsigned input) const {
    return false;
}

ZData::DataError::Enum IDataBundle::OffsetInputData(unsigned input, double offset) {
    return DataError::InvalidOperation;
}

ZData::DataError::Enum IDataBundle::OffsetInputDataByDelta(unsigned input, double delta) {
    return DataError::InvalidOperation;
}

// In step with OffsetInputData and OffsetInputDataByDelta, which both refuse with
// InvalidOperation.
bool IDataBundle::CanOffsetInputData(unsigned input) const {
    return false;
}

double IDataBundle::GetCurrentOffsetValueForInput(unsigned input) const {
    return 0.0;
}

bool IDataBundle::IsInputConnectedToDateTime(unsigned input) const {
    return false;
}

// Goes with the false from IsInputConnectedToDateTime. Ask that first, since 0.0 alone does not
// tell a missing conversion from a conversion of zero.
double IDataBundle::GetDateTimeToRelativeTimeConversion(unsigned input) const {
    return 0.0;
}

// The enum's zero value, whichever enumerator holds it: renumbering DataSourceType changes this
// answer. The same goes for the uncertainty types and the frame mode below.
DataSourceType::Enum IDataBundle::GetSourceTypeOfInput(unsigned input) const {
    return DataSourceType::Enum(0);
}

// Null stands for "no such source", so callers must test the pointer before using it. The
// accessors that follow, up to GetInputDataInfo, answer the same way.
ISensorMeasurement *IDataBundle::GetSensorMeasurementAccess(unsigned input) const {
    return nullptr;
}

ICalculationMeasurement *IDataBundle::GetCalculationMeasurementAccess(unsigned input) const {
    return nullptr;
}

IUserEnteredDataMeasurement *IDataBundle::GetUserEnteredDataMeasurementAccess(unsigned input) const {
    return nullptr;
}

IDataMeasurement *IDataBundle::GetDataMeasurementAccess(unsigned input) const {
    return nullptr;
}

ISingleValueDataSource *IDataBundle::GetSingleValueAccess(unsigned input) const {
    return nullptr;
}

IDataInfo *IDataBundle::GetInputDataInfo(unsigned input) const {
    return nullptr;
}

// Adds nothing to the element, and RestoreInputContext reads nothing from it, so no input context
// survives a save and reopen through these bodies.
void IDataBundle::SaveInputContext(unsigned input, QDomElement &element) const {}

void IDataBundle::RestoreInputContext(unsigned input, QDomElement &element) {}

void IDataBundle::InitializeUncertainty(unsigned input) {}

double IDataBundle::GetDefaultErrorUncertainty(unsigned input, ErrorUncertaintyType::Enum type,
                                               ErrorUncertaintyValue::Enum which) const {
    return 0.0;
}

double IDataBundle::GetErrorUncertainty(unsigned input, ErrorUncertaintyValue::Enum which) const {
    return 0.0;
}

void IDataBundle::SetErrorUncertainty(unsigned input, ErrorUncertaintyValue::Enum which, double value) {}

ZDataToken IDataBundle::GetErrorUncertaintyDataToken(unsigned input,
                                                     ErrorUncertaintyValue::Enum which) const {
    return ZDataToken();
}

void IDataBundle::SetErrorUncertaintyDataToken(unsigned input, ErrorUncertaintyValue::Enum which,
                                               ZDataToken token) {}

ZDataToken IDataBundle::GetDefaultErrorUncertaintyDataToken(unsigned input,
                                                            ErrorUncertaintyValue::Enum which) const {
    return ZDataToken();
}

ErrorUncertaintyType::Enum IDataBundle::GetDefaultErrorUncertaintyType(unsigned input) const {
    return ErrorUncertaintyType::Enum(0);
}

ErrorUncertaintyType::Enum IDataBundle::GetErrorUncertaintyType(unsigned input) const {
    return ErrorUncertaintyType::Enum(0);
}

// False reports that the type was not taken; GetErrorUncertaintyType keeps answering the enum's
// zero value.
bool IDataBundle::SetErrorUncertaintyType(unsigned input, ErrorUncertaintyType::Enum type) {
    return false;
}

ZNumberFormatter IDataBundle::GetNumberFormatterForInputError(unsigned input,
                                                              ErrorUncertaintyValue::Enum which) const {
    return ZNumberFormatter();
}

void IDataBundle::SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter) {}

void IDataBundle::PauseAlignment() {}

// Nothing was paused, so there is nothing to catch up on, whether or not realign is set.
void IDataBundle::ResumeAlignment(bool realign) {}

void IDataBundle::CompleteAlignment() {}

// True because no alignment is ever pending here; false would keep a caller that polls for
// completion waiting for good.
bool IDataBundle::IsAlignmentComplete() const {
    return true;
}

unsigned IDataBundle::GetLastAlignedIndex() const {
    // No row has been aligned; 0 would claim that row 0 was. Adding 1 wraps the 32-bit value to 0,
    // which agrees with GetAlignedDataSize.
    return 0xFFFFFFFFu;
}

void IDataBundle::ShowBundleDiagram(IDiagramScene *scene, unsigned colour) {}

void IDataBundle::SetSelectionScope(const ExperimentUID &id) {}

ExperimentUID IDataBundle::GetSelectionScope() const {
    return ExperimentUID();
}

ZSelection IDataBundle::AddSelection(unsigned input, unsigned first, unsigned last) {
    return ZSelection();
}

// Low and high come by non-const reference but are not adjusted. The default selection returned is
// not recorded, so GetSelectionList stays empty.
ZSelection IDataBundle::AddSelection(unsigned input, ZDataValue &low, ZDataValue &high) {
    return ZSelection();
}

ZSelection IDataBundle::AddSelection(unsigned input) {
    return ZSelection();
}

// The selection keeps its contents even when force is set.
void IDataBundle::UpdateSelection(unsigned input, ZSelection &selection, bool force) {}

void IDataBundle::DeleteSelection(unsigned input, const ExperimentUID &id) {}

bool IDataBundle::IsDataManuallySelected(unsigned index, unsigned input) const {
    return false;
}

void IDataBundle::SetFrameMode(FrameMode::Enum mode) {}

FrameMode::Enum IDataBundle::GetFrameMode() const {
    return FrameMode::Enum(0);
}

// Leaves the element as it is, so Open has nothing of this bundle's to find.
void IDataBundle::Save(QDomElement &element) {}

void IDataBundle::Open(QDomElement &element) {}

bool IDataBundle::IsReportingFlaggedChange() const {
    return false;
}

// Stays false whatever SetDataAccessDuringReplay was given.
bool IDataBundle::IsDataAccessDuringReplay() const {
    return false;
}

void IDataBundle::BeginBatchAdd() {}

void IDataBundle::EndBatchAdd() {}

unsigned IDataBundle::AddDataInput(const ZDataToken &token) {
    // Not a usable index but the mark that no input was added; test for it before passing the
    // result to the methods that take an input.
    return 0xFFFFFFFFu;
}

void IDataBundle::RemoveDataInput(unsigned input) {}

UnitType::Enum IDataBundle::GetCurrentUnitForInput(unsigned input, QString &name) const {
    // Cleared so that a name left from an earlier call is not shown beside UnitType::None.
    name.clear();
    return UnitType::None;
}

// No error code comes with this value, unlike GetDataFromInput, so the caller has only the default
// value itself to go by.
ZDataValue IDataBundle::GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                                 ErrorUncertaintyValue::Enum which) const {
    return ZDataValue();
}

void IDataBundle::SetErrorVisibility(unsigned input, bool visible) {}

bool IDataBundle::GetErrorVisibility(unsigned input) const {
    return false;
}

QVector<ZSelection> IDataBundle::GetSelectionList(unsigned input) const {
    return {};
}

} // namespace ZData
