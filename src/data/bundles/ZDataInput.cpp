#include "data/bundles/ZDataInput.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

namespace {

bool IsReadable(ZData::IDataSource *source) {
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    if (ZData::DataSourceType::IsMedia(type))
        return false;
    if (ZData::DataSourceType::IsConstant(type))
        return true;
    return ZData::DataSourceType::IsDataMeasurement(type) && dynamic_cast<ZData::IDataMeasurement *>(source);
}

} // namespace

ZDataInput::~ZDataInput() {
    DisconnectFromDataSource();
}

void ZDataInput::ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool &sourceChanged,
                               bool &setChanged) {
    sourceChanged = setChanged = false;
    if (source && !IsReadable(source))
        return;
    const bool constant = source && ZData::DataSourceType::IsConstant(source->GetDataSourceType());
    const ExperimentUID wanted = constant ? ZData::NullSetID : dataSetID;
    if (source != mSource) {
        const bool hadSet = GetDataInfo() != nullptr;
        DisconnectFromDataSource();
        sourceChanged = true;
        setChanged = hadSet;
        if (!source)
            return;
        mSource = source;
        mSource->AddMeasurementReference();
    }
    if (wanted != mDataSetID) {
        setChanged = setChanged || GetDataInfo() != nullptr || !wanted.IsNull();
        mDataSetID = wanted;
    }
}

ZData::IDataMeasurement *ZDataInput::GetDataMeasurement() const {
    return dynamic_cast<ZData::IDataMeasurement *>(mSource);
}

ZData::IDataInfo *ZDataInput::GetDataInfo() const {
    ZData::IDataMeasurement *measurement = GetDataMeasurement();
    return measurement && !mDataSetID.IsNull() ? measurement->GetDataInfo(mDataSetID) : nullptr;
}

bool ZDataInput::IsConnectedToData() const {
    if (mSource && ZData::DataSourceType::IsConstant(mSource->GetDataSourceType()))
        return true;
    return GetDataInfo() != nullptr;
}

ZDataToken ZDataInput::GetDataToken() const {
    if (!mSource)
        return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, ZData::DataSourceType::Enum(0),
                          ZData::UnitType::None);
    return ZDataToken(mSource->GetDataSourceID(), mDataSetID, mSource->GetDataSourceType(), GetCurrentUnit());
}

ZData::UnitType::Enum ZDataInput::GetCurrentUnit() const {
    if (mUnitConverter)
        return mUnitConverter->GetOutUnit();
    return mSource ? mSource->GetDefaultUnit() : ZData::UnitType::None;
}

void ZDataInput::DisconnectFromDataSource() {
    mDataSetID = ZData::NullSetID;
    mUnitConverter.reset();
    if (!mSource)
        return;
    mSource->RemoveMeasurementReference();
    mSource = nullptr;
}
