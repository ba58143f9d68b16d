#pragma once

#include "data/bundles/ZUnitConverter.h"
#include "data/core/ZDataToken.h"

#include <optional>

namespace ZData {
class IDataInfo;
class IDataMeasurement;
class IDataSource;
} // namespace ZData

// One input of a data bundle: the data source it shows, the data set (run) it reads and the unit
// it shows the values in. Owned by its bundle, which disconnects it when its source goes; GUI thread.
class ZDataInput {
public:
    // Tracking modes: 0 keeps to the connected set; 3 (the default) follows new ones.
    enum { TrackingLocked = 0, TrackingLatest = 3 };

    ZDataInput() = default;
    ~ZDataInput();
    ZDataInput(const ZDataInput &) = delete;
    ZDataInput &operator=(const ZDataInput &) = delete;

    unsigned GetInputIndex() const { return mIndex; }
    void SetInputIndex(unsigned index) { mIndex = index; }
    int GetDataSetTrackingMode() const { return mTrackingMode; }
    void SetDataSetTrackingMode(int mode) { mTrackingMode = mode; }

    // Connects to a source and one of its sets; null and NullSetID disconnect. A media source, or
    // one that is neither a data measurement nor a constant, is refused. A set the measurement
    // does not (yet) hold is kept as the wish: the input reads it once it exists. Reports whether
    // the source and whether the set changed.
    void ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool &sourceChanged,
                       bool &setChanged);

    ZData::IDataSource *GetDataSource() const { return mSource; }
    ZData::IDataMeasurement *GetDataMeasurement() const;
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    // Null without a set, or while the wished-for set does not exist.
    ZData::IDataInfo *GetDataInfo() const;
    // A set to read exists, or the source is a constant.
    bool IsConnectedToData() const;
    ZDataToken GetDataToken() const;

    // The unit converter between the source's base unit and the shown unit; absent without a source.
    ZUnitConverter *GetUnitConverter() { return mUnitConverter ? &*mUnitConverter : nullptr; }
    void SetUnitConverter(const ZUnitConverter &converter) { mUnitConverter = converter; }
    // The converter's out unit; without one the source's default unit; None without a source.
    ZData::UnitType::Enum GetCurrentUnit() const;

private:
    void DisconnectFromDataSource();

    unsigned mIndex = static_cast<unsigned>(-1);
    int mTrackingMode = TrackingLatest;
    ZData::IDataSource *mSource = nullptr; // not owned; the input holds a reference on it
    ExperimentUID mDataSetID;
    std::optional<ZUnitConverter> mUnitConverter;
};
