#pragma once

#include "data/bundles/IBundleDetail.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"

#include "base/events/ZEventHandlerHost.h"

#include <memory>
#include <vector>

class ZDataInput;
class ZDataToken;

namespace ZData {
class IRepository;
class ZDataSourceDeletedEventArgs;
} // namespace ZData

// Aligns and derives repository data for one display: the part every kind of bundle shares. Each
// kind derives from it and from its own interface, which it forwards here. The repository creates
// bundles for their owners and deletes them, on a later turn of the event loop, once their owner
// releases them. GUI thread.
class ZDataBundle : public IBundleDetail, public ZEventHandlerHost {
public:
    explicit ZDataBundle(ZData::IDataBundleOwner *owner);
    ~ZDataBundle() override;
    ZDataBundle(const ZDataBundle &) = delete;
    ZDataBundle &operator=(const ZDataBundle &) = delete;

    ExperimentUID GetBundleID() const { return mID; }
    ZData::IDataBundleOwner *GetOwner() const { return mOwner; }

    // The owner let go: the bundle no longer answers to it and waits for the repository to delete it.
    void BundleHasBeenReleased();

    // Set while the repository tears its sources down: nothing is realigned any more.
    void SetStopAllRealignment(bool stop) { mStopAllRealignment = stop; }
    bool IsRealignmentStopped() const { return mStopAllRealignment; }

    void SetGenericTokenMode(int mode) { mGenericTokenMode = mode; }
    int GetGenericTokenMode() const { return mGenericTokenMode; }
    void DisableBundleStatistics() { mStatisticsDisabled = true; }
    bool AreStatisticsDisabled() const { return mStatisticsDisabled; }

    unsigned GetNumberOfInputs() const { return static_cast<unsigned>(mInputs.size()); }
    // Null for an index out of range.
    ZDataInput *GetInput(unsigned input) const;

    void LockInputDataSetTracking(unsigned input);
    void UnlockInputDataSetTracking(unsigned input);
    bool IsInputTrackingDataSets(unsigned input) const;

    void ConnectInputToData(unsigned input, const ZDataToken &token);
    void DisconnectInputFromData(unsigned input);
    bool IsInputConnectedToDataSource(unsigned input) const;
    bool IsInputConnectedToData(unsigned input) const;
    bool IsInputConnectedToDateTime(unsigned input) const;
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const;
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const;
    ZDataToken GetDataTokenForInput(unsigned input) const;
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit);
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const;

protected:
    // The interface the kind shows its owner: the sender of the bundle's events.
    virtual ZData::IDataBundle &GetBundleInterface() = 0;
    // A new unconnected input at the end of the list, tracking as the bundle's inputs do.
    ZDataInput *CreateInput();
    // Raises BundleDeleted; every kind calls it first thing in its destructor.
    void RaiseBundleDeletedEvent();

private:
    void ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                            bool useGivenSet, bool raiseEvents);
    ExperimentUID ChooseDataSetID(const ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &wish) const;
    ExperimentUID GetBestMatchDataSetIDForInput(const ZDataInput &input, ZData::IDataSource *source) const;
    void InsertInputDefaultUnitConverter(ZDataInput &input);
    void OnDataSourceDeleted(ZData::IRepository &repository, ZData::ZDataSourceDeletedEventArgs &args);

    ExperimentUID mID;
    ZData::IDataBundleOwner *mOwner; // not owned
    bool mStopAllRealignment = false;
    int mGenericTokenMode = 1;
    bool mStatisticsDisabled = false;
    int mAllInputsTrackingMode = 3;
    std::vector<std::unique_ptr<ZDataInput>> mInputs;
};
