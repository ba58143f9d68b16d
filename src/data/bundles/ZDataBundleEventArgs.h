#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"

namespace ZData {

class IDataBundle;
class IDataInfo;
class IDataSource;

// Raised by a bundle as it is destroyed: listeners drop their pointer to it.
class ZDataBundleDeletedEventArgs : public ZEventArgs {
public:
    explicit ZDataBundleDeletedEventArgs(IDataBundle *bundle)
        : mBundle(bundle) {}
    IDataBundle *GetBundle() const { return mBundle; }

private:
    IDataBundle *mBundle;
};

// An input's data source before and after a change; either may be null.
class ZInputDataSourceChangedEventArgs : public ZEventArgs {
public:
    ZInputDataSourceChangedEventArgs(unsigned input, IDataSource *newSource, IDataSource *oldSource)
        : mInput(input)
        , mNewSource(newSource)
        , mOldSource(oldSource) {}
    unsigned GetInputIndex() const { return mInput; }
    IDataSource *GetNewDataSource() const { return mNewSource; }
    IDataSource *GetOldDataSource() const { return mOldSource; }

private:
    unsigned mInput;
    IDataSource *mNewSource;
    IDataSource *mOldSource;
};

// An input's data set after and before a change; the infos are null where there is no set.
class ZInputDataSetChangedEventArgs : public ZEventArgs {
public:
    ZInputDataSetChangedEventArgs(unsigned input, const ExperimentUID &dataSetID, IDataInfo *newInfo, IDataInfo *oldInfo)
        : mInput(input)
        , mDataSetID(dataSetID)
        , mNewInfo(newInfo)
        , mOldInfo(oldInfo) {}
    unsigned GetInputIndex() const { return mInput; }
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    IDataInfo *GetNewDataInfo() const { return mNewInfo; }
    IDataInfo *GetOldDataInfo() const { return mOldInfo; }

private:
    unsigned mInput;
    ExperimentUID mDataSetID;
    IDataInfo *mNewInfo;
    IDataInfo *mOldInfo;
};

// The unit an input shows, or its source's base or default unit, before and after a change.
class ZInputUnitChangedEventArgs : public ZEventArgs {
public:
    ZInputUnitChangedEventArgs(unsigned input, UnitType::Enum oldUnit, UnitType::Enum newUnit)
        : mInput(input)
        , mOldUnit(oldUnit)
        , mNewUnit(newUnit) {}
    unsigned GetInputIndex() const { return mInput; }
    UnitType::Enum GetOldUnit() const { return mOldUnit; }
    UnitType::Enum GetNewUnit() const { return mNewUnit; }

private:
    unsigned mInput;
    UnitType::Enum mOldUnit;
    UnitType::Enum mNewUnit;
};

} // namespace ZData
