#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZDataDefs.h"

#include <QDomDocument>

#include <memory>

class ZRecoverableDataListener;

namespace ZData {
class IDataMeasurement;
class IDataSource;
class ZDataSetDeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataSourceUndeletedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// The bundle a listener reports to when the change it waits for is undone or made permanent.
class IRecoverableDataListenerOwner {
public:
    virtual ~IRecoverableDataListenerOwner() = default;
    virtual void NotifyDataSetRecovered(ZRecoverableDataListener &listener, ZData::ZDataSetUndeletedEventArgs &args) = 0;
    virtual void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener &listener,
                                                            ZData::ZDataSetDeletedEventArgs &args) = 0;
    virtual void NotifyDataSourceRecovered(ZRecoverableDataListener &listener,
                                           ZData::ZDataSourceUndeletedEventArgs &args) = 0;
    virtual void NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener &listener,
                                                               ZData::ZDataSourceDeletedEventArgs &args) = 0;
    virtual void NotifyDataTypeChangeReversal(ZRecoverableDataListener &listener,
                                              ZData::ZDataSourceTypeChangingArgs &args) = 0;
    virtual void NotifyBaseUnitChangeReversal(ZRecoverableDataListener &listener, ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener &listener,
                                                                ZData::ZDataSourceDeletedEventArgs &args) = 0;
};

// Waits, for one bundle input, for an undoable change of its source to be undone: a deleted set
// or source coming back, a type change or a base-unit change reversed. It keeps what the input
// was ("BundleInputSaveState") so that the bundle can restore it. GUI thread.
class ZRecoverableDataListener : public ZEventHandlerHost {
public:
    enum Kind : int { None = 0, DataSetRecovery = 1, DataSourceRecovery = 2, TypeChangeReversal = 3, BaseUnitReversal = 4 };

    ZRecoverableDataListener(IRecoverableDataListenerOwner *owner, unsigned input);
    ~ZRecoverableDataListener() override;
    ZRecoverableDataListener(const ZRecoverableDataListener &) = delete;
    ZRecoverableDataListener &operator=(const ZRecoverableDataListener &) = delete;

    // Each sets the kind and, with a source, watches it; the listener owns the document.
    void ListenForDataSetRecovery(ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                  std::unique_ptr<QDomDocument> state);
    void ListenForDataSourceRecovery(ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                     std::unique_ptr<QDomDocument> state);
    void ListenForDataTypeChangeReversal(ZData::IDataSource *source, std::unique_ptr<QDomDocument> state);
    void ListenForBaseUnitChangeReversal(ZData::IDataSource *source, ZData::UnitType::Enum unit);
    // Lets go of the source's events (the pointer is kept for the token it still names).
    void DisconnectFromDataSource();
    // An older type or unit listener stops listening while a newer one waits.
    void SuspendListening();
    void RestoreListening();

    int GetKind() const { return mKind; }
    unsigned GetInputIndex() const { return mInput; }
    void SetInputIndex(unsigned input) { mInput = input; }
    ZData::IDataSource *GetDataSource() const { return mSource; }
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    QDomDocument *GetSavedState() const { return mState.get(); }
    ZData::UnitType::Enum GetSavedUnit() const { return mSavedUnit; }

    void OnDataSetUndeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetUndeletedEventArgs &args);
    void OnDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args);
    void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &args);
    void OnDataSourceTypeChanging(ZData::IDataSource &source, ZData::ZDataSourceTypeChangingArgs &args);
    void OnBaseUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);

private:
    void Arm(Kind kind, ZData::IDataSource *source);
    void SubscribeTypeOrUnit(bool subscribe);

    IRecoverableDataListenerOwner *mOwner;
    int mKind = None;
    unsigned mInput;
    ZData::IDataSource *mSource = nullptr; // watched while listening; not owned
    ExperimentUID mDataSetID;
    std::unique_ptr<QDomDocument> mState;
    ZData::UnitType::Enum mSavedUnit = ZData::UnitType::Enum(-1);
};
