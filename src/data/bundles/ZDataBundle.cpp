#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"

namespace {

using SourceDeletedDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>;

// Generic token mode bits.
constexpr int LatestSetOnFirstConnection = 1;
constexpr int BestMatchingSet = 2;
constexpr int KeepCurrentSet = 4;

} // namespace

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner *owner)
    : mID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
    , mOwner(owner) {
    // Sources that go, for good or until an undo, leave every input that shows them.
    if (ZData::IRepository *repository = ZData::Repository())
        repository->DataSourceDeletedEvent.AddDelegate(SourceDeletedDelegate(this, &ZDataBundle::OnDataSourceDeleted));
}

ZDataBundle::~ZDataBundle() = default;

void ZDataBundle::BundleHasBeenReleased() {
    mOwner = nullptr;
}

void ZDataBundle::RaiseBundleDeletedEvent() {
    ZData::IDataBundle &bundle = GetBundleInterface();
    if (bundle.BundleDeleted.GetDelegateCount() == 0)
        return;
    ZData::ZDataBundleDeletedEventArgs args(&bundle);
    bundle.BundleDeleted.Raise(bundle, args);
}

ZDataInput *ZDataBundle::CreateInput() {
    auto input = std::make_unique<ZDataInput>();
    input->SetInputIndex(GetNumberOfInputs());
    input->SetDataSetTrackingMode(mAllInputsTrackingMode);
    mInputs.push_back(std::move(input));
    return mInputs.back().get();
}

ZDataInput *ZDataBundle::GetInput(unsigned input) const {
    return input < mInputs.size() ? mInputs[input].get() : nullptr;
}

void ZDataBundle::LockInputDataSetTracking(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->SetDataSetTrackingMode(ZDataInput::TrackingLocked);
}

void ZDataBundle::UnlockInputDataSetTracking(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->SetDataSetTrackingMode(ZDataInput::TrackingLatest);
}

bool ZDataBundle::IsInputTrackingDataSets(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSetTrackingMode() != ZDataInput::TrackingLocked;
}

void ZDataBundle::ConnectInputToData(unsigned input, const ZDataToken &token) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return;
    ZData::IDataSource *source = nullptr;
    if (token.GetDataSourceID() == ZData::UseCurrentSourceID)
        source = in->GetDataSource();
    else if (ZData::IRepository *repository = ZData::Repository(); repository && !token.GetDataSourceID().IsNull())
        source = repository->GetDataSource(token.GetDataSourceID());
    ConnectInputToData(*in, source, token.GetDataSetID(), false, true);
    if (token.GetUnit() != ZData::UnitType::None)
        SetUnitForInput(input, token.GetUnit());
}

void ZDataBundle::DisconnectInputFromData(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        ConnectInputToData(*in, nullptr, ZData::NullSetID, true, true);
}

void ZDataBundle::ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                     bool useGivenSet, bool raiseEvents) {
    const ExperimentUID set = useGivenSet ? dataSetID : ChooseDataSetID(input, source, dataSetID);
    ZData::IDataSource *oldSource = input.GetDataSource();
    ZData::IDataInfo *oldInfo = input.GetDataSetInfo();
    bool sourceChanged = false, setChanged = false;
    input.ConnectToData(source, set, false, sourceChanged, setChanged);

    if (raiseEvents) {
        ZData::IDataBundle &bundle = GetBundleInterface();
        const unsigned index = input.GetInputIndex();
        ZData::IDataSource *newSource = input.GetDataSource();
        if (newSource && newSource != oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(index, newSource, oldSource);
            bundle.InputConnectedToDataSource.Raise(bundle, args);
        } else if (!newSource && oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(index, nullptr, oldSource);
            bundle.InputDisconnectedFromDataSource.Raise(bundle, args);
        }
        ZData::IDataInfo *newInfo = input.GetDataSetInfo();
        if (newInfo && newInfo != oldInfo) {
            ZData::ZInputDataSetChangedEventArgs args(index, input.GetDataSetID(), newInfo, oldInfo);
            bundle.InputConnectedToDataSet.Raise(bundle, args);
        } else if (!newInfo && oldInfo) {
            ZData::ZInputDataSetChangedEventArgs args(index, ZData::NullSetID, nullptr, oldInfo);
            bundle.InputDisconnectedFromDataSet.Raise(bundle, args);
        }
    }
    InsertInputDefaultUnitConverter(input);
}

ExperimentUID ZDataBundle::ChooseDataSetID(const ZDataInput &input, ZData::IDataSource *source,
                                           const ExperimentUID &wish) const {
    if (!wish.IsNull() || !source || !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return wish;
    if (source->GetDataSourceType() == ZData::DataSourceType::Index)
        return ZData::IndexSetID;
    if (source->GetDataSourceType() == ZData::DataSourceType::Frequency)
        return ZData::FrequencySetID;
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!measurement)
        return wish;
    ExperimentUID set;
    if (mGenericTokenMode & BestMatchingSet)
        set = GetBestMatchDataSetIDForInput(input, source);
    if (set.IsNull() && !input.GetDataSource() && (mGenericTokenMode & LatestSetOnFirstConnection))
        set = measurement->GetLatestDataSetID();
    if (set.IsNull() && (mGenericTokenMode & KeepCurrentSet))
        set = input.GetDataSetID();
    if (set.IsNull() && input.GetDataSource() && source != input.GetDataSource() && mGenericTokenMode != 0) {
        // Another measurement of the same run, when it has one.
        set = input.GetDataSetID();
        if (!set.IsNull() && !measurement->GetDataInfo(set))
            set = measurement->GetLatestDataSetID();
    }
    return set;
}

ExperimentUID ZDataBundle::GetBestMatchDataSetIDForInput(const ZDataInput &input, ZData::IDataSource *source) const {
    if (mInputs.size() != 2)
        return ZData::NullSetID;
    const ZDataInput &other = *mInputs[input.GetInputIndex() == 0 ? 1 : 0];
    if (other.GetDataSource() && other.GetDataSource()->DataSetsTrackRuns() && source->DataSetsTrackRuns())
        return other.GetDataSetID();
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!measurement)
        return ZData::NullSetID;
    const unsigned count = measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary);
    if (count == 1) {
        QList<ExperimentUID> sets;
        measurement->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
        return sets.isEmpty() ? ZData::NullSetID : sets.first();
    }
    const ZData::IDataInfo *otherInfo = other.GetDataSetInfo();
    if (count > 1 && otherInfo) {
        if (ZData::IDataInfo *match = measurement->GetDataInfo(otherInfo->GetDataGroup(), otherInfo->GetDataGroupNumber()))
            return match->GetDataSetID();
    }
    return ZData::NullSetID;
}

void ZDataBundle::InsertInputDefaultUnitConverter(ZDataInput &input) {
    ZData::IDataSource *source = input.GetDataSource();
    if (!source)
        return;
    ZData::UnitType::Enum previous = ZData::UnitType::None;
    ZUnitConverter converter;
    if (input.HasUnitConverter()) {
        converter = input.GetUnitConverter();
        previous = converter.GetOutUnit();
    } else {
        converter.SetOutUnit(source->GetDefaultUnit());
    }
    converter.SetInUnit(source->GetBaseUnit());
    // A base unit of another group (the source was given a new one) cannot show the old unit.
    if (converter.GetOutUnit() != converter.GetInUnit() &&
        !ZUnitManager::UnitsAreInSameGroup(converter.GetInUnit(), converter.GetOutUnit())) {
        converter = ZUnitConverter();
        converter.SetOutUnit(source->GetDefaultUnit());
        converter.SetInUnit(source->GetBaseUnit());
    }
    input.SetUnitConverter(converter);
    if (converter.GetOutUnit() != previous) {
        ZData::IDataBundle &bundle = GetBundleInterface();
        ZData::ZInputUnitChangedEventArgs args(input.GetInputIndex(), previous, converter.GetOutUnit());
        bundle.DefaultUnitChanged.Raise(bundle, args);
    }
}

bool ZDataBundle::IsInputConnectedToDataSource(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSource();
}

bool ZDataBundle::IsInputConnectedToData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && (in->IsConnectedToData() || in->IsConnectedToConstant());
}

bool ZDataBundle::IsInputConnectedToDateTime(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const auto *independent = in ? dynamic_cast<const ZData::IIndependentMeasurement *>(in->GetDataSource()) : nullptr;
    return independent && independent->GetIndependentMeasurementType() == ZData::IndependentMeasurementType::DateTime;
}

ZData::IDataSource *ZDataBundle::GetDataSourceAccess(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataSource() : nullptr;
}

ZData::DataSourceType::Enum ZDataBundle::GetSourceTypeOfInput(unsigned input) const {
    const ZData::IDataSource *source = GetDataSourceAccess(input);
    return source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
}

ZDataToken ZDataBundle::GetDataTokenForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataToken() : ZDataToken();
}

ZData::DataError::Enum ZDataBundle::SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->HasUnitConverter() || unit == in->GetUnitConverter().GetOutUnit())
        return ZData::DataError::NoError;
    // A unit the source's values do not convert to would show them unconverted under its name.
    ZUnitConverter converter = in->GetUnitConverter();
    const ZData::UnitType::Enum previous = converter.GetOutUnit();
    if (converter.SetOutUnit(unit) != ZUnitConverter::Ok)
        return ZData::DataError::InvalidValue;
    in->SetUnitConverter(converter);
    ZData::IDataBundle &bundle = GetBundleInterface();
    ZData::ZInputUnitChangedEventArgs args(input, previous, unit);
    bundle.DefaultUnitChanged.Raise(bundle, args);
    return ZData::DataError::NoError;
}

ZData::UnitType::Enum ZDataBundle::GetCurrentUnitForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentUnit() : ZData::UnitType::None;
}

void ZDataBundle::OnDataSourceDeleted(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
    const ZData::IDataSource *deleted = args.GetDataSource();
    if (!deleted)
        return;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        if (input->GetDataSource() && input->GetDataSource()->GetDataSourceID() == deleted->GetDataSourceID())
            ConnectInputToData(*input, nullptr, ZData::NullSetID, true, true);
    }
}
