/*
 * A data repository that stores almost nothing, so that code depending on ZData::IRepository can
 * run in isolation. Most lookups give null, a default value or the one token in mToken, and a test
 * sets the public members to choose the answers. Calls that change a repository leave a trace
 * instead: a counter, or an entry in mAdded, mTimeSyncs or mClockTimes. Measurements are the
 * exception, since GetDataMeasurement really searches the map that the test filled.
 */
#pragma once

#include "data/core/IRepository.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IDataMeasurement.h"

#include <map>

// The one base of the test doubles of the repository: every slot of ZData::IRepository answered
// from plain members, so a new slot is added here once. Sources are not owned.
class FakeRepositoryBase : public ZData::IRepository {
public:
    // Counts the call and writes nothing into the element, so a test of the document's contents
    // needs an override.
    void Save(QDomElement &) override { ++mSaves; }
    void Open(QDomElement &) override { ++mOpens; }
    // The name getters all read the single mName, so a test cannot give two of them different
    // names without overriding one.
    QString GetIndexName() const override { return mName; }
    QString GetFrequencyName() const override { return mName; }
    QString GetClockName() const override { return mName; }
    QString GetUserEnteredDataName() const override { return mName; }
    QString GetCalculationsName() const override { return mName; }
    QString GetExperimentConstantsName() const override { return mName; }
    QString GetVideoName() const override { return mName; }
    QString GetReservedName() const override { return mName; }
    QString GetPreviewDataSetName() const override { return mName; }
    QString GetCalibrationRunName() const override { return mName; }
    QString GetVideoAnalysisName() const override { return mName; }
    QString GetBinsNameFormat() const override { return mName; }
    QString GetCountsNameFormat() const override { return mName; }
    QString GetFFTNameFormat() const override { return mName; }
    QString GetFrequencyNameFormat() const override { return mName; }
    QString GetUserClockTimeNameFormat() const override { return mName; }
    QString GetPredictionSetNameFormat() const override { return mName; }
    // The name setters below all write that same mName. The last call wins, and it also changes
    // what GetDataSetName reports.
    void SetAutoDataSetName(const QString &name) override { mName = name; }
    void SetDefaultRunFormatString(const QString &name) override { mName = name; }
    void SetTimeDefaultLongName(const QString &name) override { mName = name; }
    void SetTimeDefaultShortName(const QString &name) override { mName = name; }
    void SetTimeDefaultMeasurementName(const QString &name) override { mName = name; }
    void SetTimeDefaultGenericName(const QString &name) override { mName = name; }
    void SetTimeDefaultSymbolName(const QString &name) override { mName = name; }
    void SetFrequencyDefaultName(const QString &name) override { mName = name; }
    void SetCalculationModelDataSetDefaultName(const QString &name) override { mName = name; }
    void SetCalculationSetDataSetDefaultName(const QString &name) override { mName = name; }
    void SetCalculationRangeDataSetDefaultName(const QString &name) override { mName = name; }
    void SetUnitFormatForDefaultUnits(ZData::UnitFormat::Enum format) override { mUnitFormat = format; }
    ZData::UnitFormat::Enum GetUnitFormatForDefaultUnits() const override { return mUnitFormat; }
    // Counts only; measurements, names, tokens and recorded calls are kept, so a test can still
    // inspect them after a reset.
    void Reset() override { ++mResets; }
    ZData::IDataMeasurement *GetDataMeasurement(const ExperimentUID &id) override {
        // Searched with find rather than the index operator, which would insert a null entry for
        // an unknown ID.
        auto found = mMeasurements.find(id);
        return found == mMeasurements.end() ? nullptr : found->second;
    }
    ZData::ISingleValueDataSource *GetSingleValueDataSource(const ExperimentUID &) override { return nullptr; }
    // Clearing the summary makes the result an empty list even if the caller passes one that
    // already has content. The filters play no part.
    void GetDataSummaryList(ZDataSummary &summary, const ZDataSummaryDefinition &, DataSummaryFilter::Enum,
                            ZData::DataSetFilter::Enum, ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum,
                            const ZData::GenericMeasurementTypeList &) override {
        summary.Clear();
    }
    void GetStockMeasurementGroupDefinition(ZDataSummaryDefinition &definition) const override { definition.Clear(); }
    // The two overloads raise the same counter, so a test sees how many constants were registered
    // in total but not which ones or by which overload.
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum, const QString &, const QString &,
                                const ZDataValue &, ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum) override {
        ++mRegistrations;
    }
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum, const QString &, const QString &,
                                const ZDataValue &, const QString &) override {
        ++mRegistrations;
    }
    // Nothing is stored under the given name. The caller gets mToken, the same one the lookups
    // return, so two constants cannot be told apart by their tokens.
    ZDataToken AddExperimentalConstant(const QString &, const ZDataValue &, bool) override { return mToken; }
    ZDataToken AddExperimentalConstant(const QString &, const ZDataValue &, bool, const QString &) override {
        return mToken;
    }
    // The IDs are ignored in these overloads; a test that cares which token comes back sets mToken
    // before the call.
    ZDataToken GetDataToken(const ExperimentUID &, const ExperimentUID &) const override { return mToken; }
    ZDataToken GetDataToken(const ExperimentUID &, const ExperimentUID &, ZData::UnitType::Enum) const override {
        return mToken;
    }
    ZDataToken GetDataToken(const ExperimentUID &, const QString &, ZData::UnitType::Enum) const override {
        return mToken;
    }
    // Null even for mToken, so code that reads data through a token meets the case of no data.
    ZData::IDataRead *GetDataFromToken(const ZDataToken &) const override { return nullptr; }
    // Success depends on the name alone: the output is written in either case, and with an empty
    // mName it is empty and the result is false.
    bool GetDataSetName(QString &name, const ZDataToken &) const override {
        name = mName;
        return !mName.isEmpty();
    }
    ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum,
                                              unsigned) const override {
        return ExperimentUID();
    }
    // Writes the same fixed pair whatever the token, so both outputs are defined after the call.
    // The overload taking two IDs gives the same pair; keep them equal.
    void GetDataGroupAndNumber(const ZDataToken &, ZData::DataParameter::DataGroup::Enum &group,
                               unsigned &number) const override {
        group = ZData::DataParameter::DataGroup::Enum(4095);
        number = 0xFFFFFFFFu;
    }
    void GetDataGroupAndNumber(const ExperimentUID &, const ExperimentUID &, ZData::DataParameter::DataGroup::Enum &group,
                               unsigned &number) const override {
        group = ZData::DataParameter::DataGroup::Enum(4095);
        number = 0xFFFFFFFFu;
    }
    bool DoesAnySensorMeasurementHaveRun(const ExperimentUID &) const override { return false; }
    bool HasGPSData() const override { return false; }
    ZData::IMultiMeasurementDataTransport *GetDataTransportForSensorMeasurements(unsigned, bool, int) override {
        return nullptr;
    }
    ZData::IMultiMeasurementDataTransport *
    GetDataTransportForSensorMeasurementsAtIndex(unsigned, bool, const QMap<ExperimentUID, unsigned> &) override {
        return nullptr;
    }
    ZData::IMultiMeasurementDataTransport *ConstructDataTransportObject() override { return nullptr; }
    // Reports 0 for any transport, which fits the null transports handed out above.
    int SynchronizeSensorMeasurementsViaDataTransport(unsigned, ZData::IMultiMeasurementDataTransport *) override {
        return 0;
    }
    // Taken from mNumDataSources for each type of source. It is not derived from mAdded, so adding
    // a source does not raise it.
    int GetNumDataSources(ZData::DataSourceType::Enum) const override { return mNumDataSources; }
    // The one place here that calls into a source, hence the check for null, which yields an empty
    // name.
    QString GetNamingConventionName(ZData::IDataSource *source) const override {
        return source ? source->GetLongName() : QString();
    }
    // Sources passed to AddDataSource are not found here; override this if the code under test
    // looks up what it has added.
    ZData::IDataSource *GetDataSource(const ExperimentUID &) override { return nullptr; }
    ZData::IDataSource *GetDeletedDataSource(const ExperimentUID &) override { return nullptr; }
    // Records the pointer in call order, duplicates included, without taking ownership.
    // RemoveDataSource does not take it out again.
    void AddDataSource(ZData::IDataSource *source) override { mAdded << source; }
    bool RemoveDataSource(const ExperimentUID &, bool) override { return false; }
    bool RecoverDataSource(const ExperimentUID &) override { return false; }
    void ReplaceDataSource(const ExperimentUID &, const ExperimentUID &, bool) override {}
    // A single balance over all tokens: two additions and one removal leave 1. Zero at the end
    // shows that the numbers match, not that each token was released, and more removals than
    // additions make it negative.
    void AddMeasurementReference(const ZDataToken &) override { ++mReferences; }
    void RemoveMeasurementReference(const ZDataToken &) override { --mReferences; }
    void SetAutoReferenceSensorMeasurements(bool on) override { mAutoReference = on; }
    ZData::IDataSource *FindDataSource(const QString &, ZData::NamingConventionID::Enum) override { return nullptr; }
    // Only names listed in mUsedNames count as taken. The naming convention is ignored, and the
    // variant below also ignores the ID, so a measurement's own name is reported as a duplicate if
    // it is listed.
    bool CheckDuplicateMeasurementName(const QString &name, ZData::NamingConventionID::Enum) const override {
        return mUsedNames.contains(name);
    }
    bool CheckDuplicateMeasurementNameWithID(const QString &name, ZData::NamingConventionID::Enum,
                                             const ExperimentUID &) const override {
        return mUsedNames.contains(name);
    }
    // No bundle is created for any kind, so callers must cope with null, and
    // ReleaseBundleInterface has nothing to free.
    ZData::IDataBundle *CreateDataBundle1D(ZData::IDataBundleOwner *) override { return nullptr; }
    ZData::IDataBundle *CreateDataBundle2D(ZData::IDataBundleOwner *) override { return nullptr; }
    ZData::IDataBundle *CreateDataBundlenD(ZData::IDataBundleOwner *) override { return nullptr; }
    ZData::IDataBundle *CreateDataBundleFFT(ZData::IDataBundleOwner *) override { return nullptr; }
    ZData::IDataBundle *CreateDataBundleHistogram(ZData::IDataBundleOwner *) override { return nullptr; }
    ZData::IDataBundle *CreateDataBundleCurveFit(ZData::IDataBundleOwner *) override { return nullptr; }
    void ReleaseBundleInterface(ZData::IDataBundle *) override {}
    // Time, date, index, wavelength and wildcard share mToken, so code that tells these columns
    // apart by token sees them as the same.
    ZDataToken GetTimeDataToken() const override { return mToken; }
    ZDataToken GetDateTimeDataToken() const override { return mToken; }
    ZDataToken GetIndexDataToken() const override { return mToken; }
    ZDataToken GetWavelengthDataToken() const override { return mToken; }
    ZDataToken GetWildCardDataToken() const override { return mToken; }
    bool CompareTokens(const ZDataToken &a, const ZDataToken &b, ZData::MatchCriteria::Enum) const override {
        // Compares the source IDs and nothing else: tokens of one source match even if they differ
        // otherwise, and the match criteria have no influence.
        return a.GetDataSourceID() == b.GetDataSourceID();
    }
    // Participants are listed but not called by the fake; a test drives them itself through
    // mTimeSyncs. Registering twice gives two entries, and one unregistration removes both.
    void RegisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) override { mTimeSyncs << participant; }
    void UnregisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) override {
        mTimeSyncs.removeAll(participant);
    }
    // Keeps only the number of the value, in call order, so a test can check each time that was
    // announced.
    void SynchronizeExperimentClockTime(const ZDataValue &time) override { mClockTimes << time.GetNumber(); }
    ExperimentUID GetCurrentMonitorSetID() const override { return mMonitorSetID; }
    ExperimentUID GetCurrentRunID() const override { return mCurrentRunID; }
    ExperimentUID GetReplayRunID() const override { return mReplayRunID; }
    ZData::IDataReplayControl *GetDataReplayControl() const override { return mReplayControl; }
    // Derived from the mode so that the two answers cannot contradict each other; set
    // mRecordingMode to make the repository appear to be collecting.
    bool IsCollectingData() const override { return mRecordingMode != ZData::RecordingMode::None; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return mRecordingMode; }
    bool IsReplaySwitching() const override { return mReplaySwitching; }

    // The common answer of the token getters. Left at its default unless the test assigns it.
    ZDataToken mToken;
    // Pointers are not owned, so a measurement must live as long as it can be looked up here.
    std::map<ExperimentUID, ZData::IDataMeasurement *> mMeasurements; // what GetDataMeasurement finds
    ExperimentUID mCurrentRunID;
    ExperimentUID mReplayRunID;
    // Null until a test supplies a control, which is then not owned.
    ZData::IDataReplayControl *mReplayControl = nullptr;
    QList<ZData::IDataTimeSyncAndControl *> mTimeSyncs;
    QList<double> mClockTimes;
    ExperimentUID mMonitorSetID;
    QString mName;
    int mSaves = 0;
    int mOpens = 0;
    ZData::UnitFormat::Enum mUnitFormat = ZData::UnitFormat::None;
    int mResets = 0;
    int mRegistrations = 0;
    int mNumDataSources = 0;
    // Shows which sources the code under test tried to add; no method here reads it.
    QList<ZData::IDataSource *> mAdded;
    int mReferences = 0;
    bool mAutoReference = false;
    QStringList mUsedNames;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    bool mReplaySwitching = false;
};
