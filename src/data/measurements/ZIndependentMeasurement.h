#pragma once

#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataAssociation.h"
#include "data/measurements/ZDataMeasurement.h"

#include <QSet>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class DataSetCache;
class ZDataBundle;
class ZDataSet;

// A queued start of collection or recovery of an own set, delivered once event firing resumes.
class ZPendingCreateAndFillDataSetAction : public ZEventArgs {
public:
    ZPendingCreateAndFillDataSetAction(const ExperimentUID &id, unsigned group, unsigned run, bool recovered,
                                       bool collectionFlag)
        : mDataSetID(id)
        , mDataGroup(group)
        , mRunNumber(run)
        , mRecovered(recovered)
        , mCollectionFlag(collectionFlag) {}

    ExperimentUID mDataSetID;
    unsigned mDataGroup;
    unsigned mRunNumber;
    bool mRecovered;
    bool mCollectionFlag;
};

// The base of the independent variables (time, wavelength): a data measurement whose sets are not
// recorded but follow the sets of other measurements through associations. For every run of every
// group the associated sets belong to it keeps one read-only set of its own, under the same ID,
// holding the associated sets' independent values merged into one ascending sequence. A proxy
// stands for a primary measurement (its parent) in one bundle: it answers names, units and format
// from the parent and saves nothing.
//
// Owned by the repository (primaries) or for a bundle (proxies); changed on the GUI thread. The
// associated sets' value and frame notices arrive on the thread that changed them (the polling
// thread while recording): every notice and every change of the association list (and of the sets
// the associations name), the own sets and the merge caches runs under one recursive mutex per
// measurement. Subscriptions to other sets' events are never changed under it, so that a notice
// waiting for it cannot deadlock the thread that holds it; associations taken out under it are
// detached and deleted once it is released.
class ZIndependentMeasurement : public ZDataMeasurement, public ZDataAssociationContainer {
public:
    // The filters with which followed measurements' sets and the own sets are listed.
    static constexpr auto sOthersDataSetFilter = ZData::DataSetFilter::Enum(5);
    static constexpr auto sMyDataSetFilter = ZData::DataSetFilter::Enum(13);
    // Merges move values in blocks of this many; caches write back beyond sCacheFlushSize.
    static constexpr unsigned sBlockSize = 100000;
    static constexpr unsigned sCacheFlushSize = 110001;
    static constexpr unsigned sLinearSearchLength = 100;
    // Appended blocks longer than this that reach below the own set's end are merged, not inserted.
    static constexpr unsigned sBulkMergeSize = 1000;
    // The largest capacity a buffered own set is given ahead of its data.
    static constexpr unsigned sMaxCapacity = 50000000;

    ZIndependentMeasurement(const ExperimentUID &id, ZData::IndependentMeasurementType::Enum type,
                            bool associationLiveChange, ZIndependentMeasurement *parent, ZDataBundle *bundle);
    ~ZIndependentMeasurement() override;

    // ---- the interface's operations ----

    virtual ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const { return mType; }
    virtual void AddAssociation(const ZDataToken &token);
    virtual void RemoveAssociation(const ZDataToken &token);
    virtual void UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID);
    virtual void BeginBatchAddRemove();
    virtual void EndBatchAddRemove();
    virtual void SetInformationOnly(bool informationOnly);
    virtual bool IsInformationOnly() const { return mInformationOnly; }
    virtual bool IsPrimary() const { return !mProxy; }
    virtual double GetResolution() const { return _GetResolution(); }

    // ---- what every independent measurement answers ----

    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    virtual bool HasDataSets() const { return false; }
    virtual bool HasStoredData() const { return false; }
    // Independent values are numbers.
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }

    // The text of a datasheet name or symbol tag in the current language; the tag itself without a
    // catalogue.
    static QString LocalizedName(const QString &tag);
    static QString LocalizedSymbol(const QString &tag);

    // ---- the associations' notices ----

    void NotifyBaseUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDataSetAdded(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) override;
    void NotifyDataSetDeleted(ZDataAssociation &association, ZData::ZDataSetDeletedEventArgs &args) override;
    void NotifyDataSetUndeleted(ZDataAssociation &, ZData::ZDataSetUndeletedEventArgs &) override {}
    void NotifyDataSetReplaced(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation &, ZData::ZDataSetsTrackRunsChangedEventArgs &) override {}
    void NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &args) override;
    void NotifyDataSourceUndeleted(ZDataAssociation &, ZData::ZDataSourceUndeletedEventArgs &) override {}
    void NotifyDataChanged(ZDataAssociation &association, ZDataSet &set, ZData::ZDataChangedEventArgs &args) override;
    void NotifyDataSetCleared(ZDataAssociation &association, ZDataSet &set, ZData::ZDataChangedEventArgs &args) override;
    void NotifyFrameStarted(ZDataAssociation &association, ZDataSet &set) override;
    void NotifyFrameEnded(ZDataAssociation &association, ZDataSet &set) override;

    // ---- hooks of the subclasses ----

    virtual void AboutToAddAssociation(ZDataAssociation &) {}
    virtual void AssociationRemoved(ZDataAssociation &, bool) {}
    virtual void CreatedNewDataSet(ZDataSet &, unsigned) {}

    // ---- associations ----

    // Takes the association out of the list and deletes it (once the measurement's lock is
    // released); evaluates in every case.
    virtual void RemoveAssociation(int index, bool notify);
    int GetNumberOfAssociations() const;
    ZDataAssociation *GetAssociation(int index) const;
    // Whether an association follows the source of the token.
    bool HasAssociation(const ZDataToken &token) const;
    virtual bool ADataAssociationReferencesThisDataSet(const ExperimentUID &id) const;
    virtual bool AllAssociationFramesHaveCompleted() const;

    // ---- evaluation and merging ----

    virtual void EvaluateAssociations();
    virtual void CreateDataSet(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group, unsigned run,
                               const QString &name, bool keepBufferedStorage);
    virtual void FillDataSet(const ExperimentUID &id);
    virtual void UpdateDataSet(ZDataSet *set, ZDataValue &startValue);
    // Whether the larger of two intervals is a whole multiple of the smaller.
    virtual bool IsMultiple(double a, double b) const;
    virtual void InsertDataIntoDataSet(ZDataSet &ownSet, ZDataSet &changedSet, unsigned begin, unsigned end);
    virtual unsigned FindInsertPoint(DataSetCache *cache, ZDataValue &value, unsigned hint, bool &exists,
                                     bool &atEnd);
    // The finest resolution of the associated measurements, at most ZData::MaxMeasurementResolution;
    // a tenth of it is the tolerance of every comparison of values.
    virtual double _GetResolution() const;
    double GetComparisonTolerance() const { return mTolerance; }

    // ---- accuracy ----

    virtual void ResetAccuracy();
    virtual void _SetDefaultAccuracy(double accuracy);
    double GetDefaultAccuracy() const override;
    void SetDefaultAccuracy(double accuracy) override;
    void ResetDefaults() override;
    bool IsUsingExplicitAccuracy() const { return mExplicitAccuracy; }

    // ---- caches ----

    virtual void RemoveAllDataSetCaches();
    virtual void RemoveDataSetCacheFromList(const ExperimentUID &id);
    DataSetCache *GetDataSetCache(const ExperimentUID &id) const;

    // ---- regular interval, master set, proxies ----

    bool HasRegularInterval() const override;
    double GetRegularInterval() const override { return mRegularInterval; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override;
    ZIndependentMeasurement *GetParent() const { return mParent; }
    ZDataBundle *GetBundle() const { return mBundle; }
    ExperimentUID GetMasterDataSetID() const { return mMasterDataSetID; }
    unsigned GetMasterRunNumber() const { return mMasterRunNumber; }
    void SetMasterDataSet(const ExperimentUID &id, unsigned run);
    bool GetAssociationLiveChange() const { return mAssociationLiveChange; }

    // ---- names, units and format: a proxy answers from its parent ----

    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetGenericName() const override;
    QString GetMeasurementName() const override;
    QString GetLongName() const override;
    QString GetShortName() const override;
    QString GetSymbolName() const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    void SetLongName(const QString &name) override;
    void SetShortName(const QString &name) override;
    void SetSymbolName(const QString &name) override;
    void SetShowMeasurementSymbol(bool show) override;
    bool GetShowMeasurementSymbol() const override;
    QString GetDefaultUnitString() const override;
    ZData::UnitType::Enum GetDefaultUnit() const override;
    ZData::UnitType::Enum GetBaseUnit() const override;
    void SetDefaultUnit(ZData::UnitType::Enum unit) override;
    void GetListOfValidUnits(QList<ZData::UnitInfo> &list) const override;
    ZNumberFormatter GetNumberFormatter() const override;
    void SetNumberFormatter(ZNumberFormatter &formatter) override;

    // ---- collection and replay ----

    void StartCollectingData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group, unsigned run,
                             ZData::RecordingMode::Enum mode, double stopTime, bool live, double samplePeriod,
                             bool collectionFlag) override;
    void ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode) override;
    void StopCollectingData(double stopTime) override;
    void StartDataReplay(const ExperimentUID &id, ZData::IDataReplayControl *control) override;
    void StopDataReplay() override;
    void RecoverDataSet(const ExperimentUID &id) override;
    void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum reason) override;
    bool GetCollectionOption() override { return mRecreateRequest; }
    void SetCollectionOption(bool recreate) override { mRecreateRequest = recreate; }
    void NotifyPendingAction(ZPendingActionItem *item) override;
    bool PendingActionItemsAreEqual(const ZPendingActionItem *a, const ZPendingActionItem *b) const override;

    // ---- XML ----

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

protected:
    // Every subclass calls this first in its destructor, while its own parts still answer.
    void _InitialDestructorCleanup();
    void SetRegularInterval(double interval) { mRegularInterval = interval; }
    // A proxy whose parent is gone keeps answering from its own copies.
    void ClearParent() { mParent = nullptr; }
    // Called whenever the outermost lock is released, outside it: the place to join other
    // measurements' events after a change made under the lock.
    virtual void OnLockReleased() {}

    // Holds the measurement's mutex; the outermost one detaches and deletes the associations
    // retired meanwhile after releasing it.
    class Lock {
    public:
        explicit Lock(const ZIndependentMeasurement &measurement);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        ZIndependentMeasurement &mMeasurement;
    };

private:
    // The association's place in the list, -1 when it is not (any more) listed.
    int IndexOfAssociation(const ZDataAssociation &association) const;
    int FindAssociation(const ZDataToken &token) const;
    // The own set, and the master set when the association's specific set is the changed one.
    QList<ZDataSet *> NotificationTargets(ZDataAssociation &association, const ExperimentUID &changedID) const;
    // The sets an association contributes to the own set id (CreateDataSet and UpdateDataSet).
    QList<ZDataSet *> SourcesOf(const ZDataAssociation &association, const ExperimentUID &id,
                                bool checkType) const;
    DataSetCache *TakeOrCreateCache(ZDataSet &set);
    // After the set changed outside its cache, the cache's window no longer matches it.
    void ReinitializeCache(ZDataSet &set);
    bool IsManualSet(const ZDataSet &set) const;
    void CreateAndFillForCollection(const ExperimentUID &id, unsigned group, unsigned run, bool collectionFlag,
                                    ZData::RecordingMode::Enum mode, bool fromPending);
    void MarkCollecting(ZDataSet *set, bool collectionFlag);
    void SetAutoRunRecordingMode(ZData::RecordingMode::Enum mode);
    void RaiseRecovered(const ExperimentUID &id);
    // The k-way merge of the sources' values from startValue on into set; false after an error.
    // The associated sets whose values make up an own set.
    QList<ZDataSet *> MergedSourcesOf(const ZDataSet &set) const;
    bool MergeInto(ZDataSet &set, const QList<ZDataSet *> &sources, ZDataValue &startValue);
    bool CopyOneSource(ZDataSet &set, ZDataSet &source, const ZDataValue &startValue);
    void UpdateIntervalSet(ZDataSet &set, const QList<ZDataSet *> &sources);

    ZData::IndependentMeasurementType::Enum mType;
    bool mAssociationLiveChange;
    bool mInBatch = false;
    bool mInformationOnly = false;
    ZIndependentMeasurement *mParent; // not owned
    bool mProxy;                      // made with a parent
    ZDataBundle *mBundle;             // not owned
    ExperimentUID mMasterDataSetID;
    unsigned mMasterRunNumber = 0;
    std::vector<ZDataAssociation *> mAssociations; // owned
    double mRegularInterval = 0.0;
    bool mRecreateRequest = false;
    double mTolerance = ZData::MaxMeasurementEpsilon;
    bool mExplicitAccuracy = false;
    std::map<ExperimentUID, std::unique_ptr<DataSetCache>> mCaches;
    QSet<ExperimentUID> mOpenFrames; // own sets between their frame start and end

    mutable std::recursive_mutex mMutex;
    int mLockDepth = 0;                       // under mMutex
    std::vector<ZDataAssociation *> mRetired; // under mMutex; owned until deleted
};
