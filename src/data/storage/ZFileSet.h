#pragma once

#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZDataSymbol.h"
#include "data/storage/IDataInfo.h"

namespace ZData {
class IDataParameterControl;
class IVideoDataSource;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// The record of one video file: a video data source's run. Answers the data-set description so
// that run lists and replay treat it like any run, and saves itself as XML. The file lies in the
// staging folder's "videos" sub-folder and goes with the file set.
//
// Owned by its video data source; GUI thread. A file name from a document or a caller counts only
// when its real path lies in the "videos" folder: otherwise the set has no file, and nothing outside
// that folder is ever deleted.
class ZFileSet : public ZData::IDataInfo, public ISavable, public ZEventHandlerHost {
public:
    ZFileSet(const ExperimentUID &id, unsigned groupNumber, ZData::DataParameter::DataGroup::Enum group, bool readOnly,
             ZData::IVideoDataSource *source);
    ~ZFileSet() override;
    ZFileSet(const ZFileSet &) = delete;
    ZFileSet &operator=(const ZFileSet &) = delete;

    // ---- the description ----
    ExperimentUID GetDataSetID() const override { return mID; }
    QString GetName() const override;
    void SetName(const QString &name) override;
    void SetStartTime(const ZDateTime &) override {}
    ZDateTime GetStartTime() const override;
    ZDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return mReadOnly; }
    bool IsDataSetARun() const override;
    ZData::IDataMeasurement *GetDataSource() const override { return nullptr; }
    ZData::IDataRead *GetDataRead() override { return nullptr; }
    ZDataToken GetDataToken() const override;
    bool IsSameSet(const ZDataToken &token) const override;
    ZColor GetDataSetColor() override { return mSymbol.GetColor(); }
    void SetDataSetSymbol(const ZDataSymbol &symbol) override;
    ZDataSymbol *GetDataSetSymbol() override { return &mSymbol; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Enum(0);
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return false; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return false; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return mSampled; }
    SamplingRate GetSampleRate() const override;
    bool GetFirstCollectionFlag() const override { return mFirstCollectionFlag; }
    bool GetSecondCollectionFlag() const override { return mSecondCollectionFlag; }
    bool IsReplayActive() const override { return false; }
    bool IsPreviewCollecting() const override { return false; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return mDataGroup; }
    unsigned GetDataGroupNumber() const override { return mDataGroupNumber; }
    quint64 GetFrameCount() const override { return 0; }
    bool HasData() const override { return false; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned, unsigned) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned, unsigned) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

    // ---- XML and the file ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // The absolute path of the video file; empty when the set has none.
    virtual QString GetFileName() const { return mFileName; }
    // Refuses (false, keeping the file name) a name whose folder is not the staging "videos" folder.
    virtual bool SetFileName(const QString &fileName);
    // "videos/<name>", as documents store it; empty without a file.
    QString GetRelativeFileName() const { return mRelativeFileName; }

    // Forgets the file without deleting it: another set of the same run names the same file.
    void ReleaseFile() {
        mFileName.clear();
        mRelativeFileName.clear();
    }

    double GetSyncOffset() const { return mSyncOffset; }
    void SetSyncOffset(double offset) { mSyncOffset = offset; }

    void OnRunParameterValueChanged(ZData::IDataParameterControl &control,
                                    ZData::ZDataParameterValueChangedEventArgs &args);

private:
    QString BuildBaseName() const;
    void Unsubscribe();

    ExperimentUID mID;
    unsigned mDataGroupNumber;
    ZData::DataParameter::DataGroup::Enum mDataGroup;
    QString mName;
    QString mFileName;
    QString mRelativeFileName;
    ZDataSymbol mSymbol;
    bool mReadOnly;
    bool mSampled = false;
    bool mFirstCollectionFlag = false;
    bool mSecondCollectionFlag = false;
    double mSyncOffset = 0.0;
    ZData::IVideoDataSource *mSource; // not owned: the owner
};
