#pragma once

#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include <QList>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace ZData {
class ZDataChangedEventArgs;
}

// A set made with tracking: callers hold the tracking ID while the set behind it may be replaced.
struct ZUEDTrackingRecord {
    ExperimentUID mTrackingID;
    ExperimentUID mSystemID;
    QString mName;
    bool mDeleted = false;
};

// A column of values the user types in (a table column, the standards of a concentration fit) or
// that another part fills (bundles keep buffered copies in these). Its sets may follow the runs;
// an automatic column is numeric until a cell holds a text that does not read as a number, and its
// displayed precision follows the most precise value typed. Numbers typed with ".", "," or U+066B
// are recognised, and a document opened under another decimal point has its numbers rewritten.
//
// Owned by the repository; used on the GUI thread. OnDataValuesHaveChanged runs on the thread that
// changed a set, inside the set's event; the class takes no lock of its own.
class ZUserEnteredDataMeasurement
    : public ZDataMeasurementInterface<ZDataMeasurement, ZData::IUserEnteredDataMeasurement> {
public:
    // Buffered: texts or numbers as storage says; written tells whether the repository saves it.
    ZUserEnteredDataMeasurement(const ExperimentUID &id, ZData::BufferStorageType::Enum storage,
                                ZData::IndependentVariableType::Enum independent, bool tracksRuns, bool written);
    // Typed: texts stored, the data type as given.
    ZUserEnteredDataMeasurement(const ExperimentUID &id, ZData::DataType::Enum type,
                                ZData::IndependentVariableType::Enum independent, bool tracksRuns);
    // For opening.
    ZUserEnteredDataMeasurement();
    ~ZUserEnteredDataMeasurement() override;

    static void SetDefaultRunFormatString(const QString &format);
    static QString GetDefaultRunFormatString();

    // ---- the column's own operations ----

    void CreateUEDDataSet(ExperimentUID &id, const QString &name) override;
    void CreateUEDDataSet(ExperimentUID &id, const QString &name, unsigned number) override;
    void DeleteUEDDataSet(const ExperimentUID &id, bool recoverable) override;
    void RecoverUEDDataSet(const ExperimentUID &id) override;
    void SetDataType(ZData::DataType::Enum type) override;
    void SetDataSetsTrackRuns(bool track) override;
    void SetDataSetCreationFollowsRuns(bool follows) override { mCreationFollowsRuns = follows; }
    void SetDataSetDeletionFollowsRuns(bool follows) override { mDeletionFollowsRuns = follows; }
    void SetNewDataSetCopiesPriorDataSet(bool copies) override { mCopiesPriorDataSet = copies; }
    bool DataSetCreationFollowsRuns() const override { return mCreationFollowsRuns; }
    bool DataSetDeletionFollowsRuns() const override { return mDeletionFollowsRuns; }
    bool NewDataSetCopiesPriorDataSet() const override { return mCopiesPriorDataSet; }

    // ---- answers of a data source and measurement ----

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::UserEnteredData; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override;
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override;
    bool DataSetsTrackRuns() const override { return mCreationFollowsRuns; }
    double GetResolution() const override;
    void SetNumberFormatter(ZNumberFormatter &formatter) override;
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return mBufferStorageType; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mIndependentType; }
    ZData::IDataRead *GetData(const ExperimentUID &id) const override;
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const override;
    ZData::IDataInfo *GetDataInfo(const ExperimentUID &id) const override;
    ZData::IDataInfo *GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const override {
        return ZDataMeasurement::GetDataInfo(group, number);
    }
    ZDataSet *GetDataSet(const ExperimentUID &id) const override;
    ZDataSet *GetDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number) const override {
        return ZDataMeasurement::GetDataSet(group, number);
    }
    ZDataAdapter *GetDataSetAdapter(const ExperimentUID &id) const override;
    ZData::IDataInfo *GetDeletedDataInfo(const ExperimentUID &id) const override;
    ZData::IDataInfo *GetDeletedDataInfo(ZData::DataParameter::DataGroup::Enum group,
                                         unsigned number) const override {
        return ZDataMeasurement::GetDeletedDataInfo(group, number);
    }
    void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double stopTime, bool live, double samplePeriod,
                             bool useInterval) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                   unsigned number, ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;
    void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum reason) override;
    void RecoverDataSet(const ExperimentUID &id) override;
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    bool IsUserDefined() const override { return true; }
    bool IsDiscreteData() const override { return true; }
    bool IsTimerBased(bool &) const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID &) const override { return false; }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return ZData::IndependentVariableType::Enum(2);
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return ZData::IndependentVariableType::Enum(2);
    }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    bool CanUseIntervalStorage() override { return false; }
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
    void ResetDefaults() override {}

    // ---- tracking IDs ----

    // The system ID behind a live tracking ID; any other ID as it is.
    ExperimentUID GetValidSystemID(const ExperimentUID &id) const;
    ExperimentUID FindSystemIDFromTrackingID(const ExperimentUID &id) const;
    ExperimentUID FindSystemIDFromTrackingIDDeleted(const ExperimentUID &id) const;
    int GetNumberOfTrackingRecords() const { return static_cast<int>(mTrackingRecords.size()); }

    // ---- workers ----

    unsigned GetNextRunNumber(ExperimentUID &latest) const;
    unsigned GetNextUserSetNumber() const { return mNextUserSetNumber; }
    ZDataSet *_CreateDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number, const QString &name,
                             const ExperimentUID &copyFrom, ExperimentUID &id);
    ZDataSet *_CreateDataSetWithTracking(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                         const QString &name, const ExperimentUID &copyFrom, ExperimentUID &id);
    void _DeleteUEDDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum reason);
    void OnDataValuesHaveChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void OnDataSetCleared(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void ConnectDataNotificationHandlers();
    void DisconnectDataNotificationHandlers();

    // Rows first..last; the first that is not a number, -1 when all are. decimals grows to the
    // most digits after the point met.
    int SearchForStringData(ZDataSet *set, unsigned first, unsigned last, int &decimals) const;
    // The same, each text read with separator, or with the first candidate separator it contains
    // while separator is empty.
    int SearchForStringData(ZDataSet *set, unsigned first, unsigned last, int &decimals, QString &separator) const;
    // Every non-empty set but exclude; found receives the set holding a text.
    int SearchForStringData(const ExperimentUID &exclude, ExperimentUID &found, bool &searched, int &decimals) const;
    static double TestDecimalSeparator(const QString &text, QString &separator, bool &notANumber, int &decimals);
    // Rewrites every row containing from; answers the last row written, -1 for none.
    int ReplaceDecimalSeparator(ZDataSet *set, const QString &from, const QString &to, int &decimals);

    // Called by the repository after opening.
    void ResolvePrecreatedDataSets(const QVector<unsigned> &runNumbers);
    void CheckRunParameters();

    ZData::DataType::Enum GetStoredDataType() const { return mDataType; }
    bool GetAutoDetectNumberFormat() const { return mAutoDetectNumberFormat; }

private:
    void CommonInit();
    void Subscribe(ZDataSet *set);
    void Unsubscribe(ZDataSet *set);
    void RaiseTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType);
    // The precision follows decimals: up at once, down only after a full scan.
    void UpdatePrecision(int decimals);
    ZUEDTrackingRecord *FindRecordBySystemID(const ExperimentUID &id);

    unsigned mNextUserSetNumber = 1;
    ZData::IndependentVariableType::Enum mIndependentType = ZData::IndependentVariableType::Enum(2);
    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Texts;
    ZData::DataType::Enum mDataType = ZData::DataType::Enum(0);
    ExperimentUID mTextDataSetID;
    int mTextRow = -1;
    bool mAutoDetectNumberFormat = true;
    ZData::DataType::Enum mEvaluatedType = ZData::DataType::Enum(0);
    bool mCreationFollowsRuns = false;
    bool mDeletionFollowsRuns = false;
    bool mCopiesPriorDataSet = false;
    std::vector<std::unique_ptr<ZUEDTrackingRecord>> mTrackingRecords; // creation order
};
