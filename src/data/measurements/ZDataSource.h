#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZColor.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/UnitInfo.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class QDomElement;

namespace ZData {
class IDataSource;
}

// Relationship and related-source codes belong to the sources that add relationships; the base
// class only stores and compares them.
namespace ZDataRelationshipType {
enum Enum : int {};
}
namespace ZRelatedDataSourceType {
enum Enum : int {};
}

// What every data source of the repository has: identity, names and how they are qualified, kind
// of quantity and units, number format, visibility, typical range, accuracy and error, relations to
// other sources, preferred colour, and their XML. A concrete source derives from this class (or a
// descendant) and from its own interface, which it implements by forwarding here
// (ZDataSourceInterface); events live in the interface and are raised through the Raise…Event hooks.
//
// Owned by the repository. Takes no lock: used on the GUI thread, its setters raise events
// synchronously on the calling thread.
class ZDataSource : public ZEventHandlerHost {
public:
    static constexpr ZData::UnitType::Enum sCustomUnit = ZData::UnitType::Enum(0x8000);

    ZDataSource();
    ~ZDataSource() override;

    ZDataSource(const ZDataSource &) = delete;
    ZDataSource &operator=(const ZDataSource &) = delete;

    virtual ZDataToken GetDataToken() const;
    virtual ZData::DataSourceType::Enum GetDataSourceType() const = 0;
    virtual int GetDataSourceKind() const = 0;
    virtual ZData::DataType::Enum GetDataType() const = 0;
    virtual ExperimentUID GetDataSourceID() const { return mID; }
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const { return mGenericType; }
    virtual bool IsUserDefined() const { return false; }
    virtual ZData::DataParameter::DataGroup::Enum GetDataGroup() const;
    virtual bool IsVisible() const { return mVisible; }
    virtual void SetVisible(bool visible);
    virtual bool IsInternal() const { return mInternal; }
    virtual void SetInternal(bool internal);
    virtual bool IsDiscreteData() const { return true; }
    virtual bool IsTimerBased(bool &) const { return false; }
    virtual QString GetCustomGenericMeasurementTypeString() const { return mCustomGenericTypeString; }
    virtual void SetCustomGenericMeasurementTypeString(const QString &text);

    // ---- names ----

    virtual QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                     ZData::NamingQualifierMask::Enum mask) const;
    virtual QString GetGenericName() const;
    virtual QString GetMeasurementName() const { return mMeasurementName; }
    virtual void SetMeasurementName(const QString &name) { mMeasurementName = name; }
    virtual QString GetLongName() const { return mLongName; }
    virtual QString GetQualifiedLongName() const { return GetLongName(); }
    virtual void SetLongName(const QString &name);
    virtual QString GetShortName() const { return mShortName; }
    virtual QString GetQualifiedShortName() const { return GetShortName(); }
    virtual void SetShortName(const QString &name);
    virtual QString GetSymbolName() const { return mSymbolName; }
    virtual void SetSymbolName(const QString &name);
    virtual QString GetQualifiedSymbolName() const { return GetSymbolName(); }
    virtual void SetShowMeasurementSymbol(bool show);
    virtual bool GetShowMeasurementSymbol() const { return mShowMeasurementSymbol; }
    // Channel qualifiers are the sensor measurement's; here there are none.
    virtual void SetDataSourceNameQualifier(const QString &) {}
    virtual QString GetDataSourceNameQualifier() const { return QString(); }
    virtual void SetShowDataSourceNameQualifier(bool) {}
    virtual bool GetShowDataSourceNameQualifier() const { return false; }
    virtual void SetShowSymbolQualifierName(bool) {}
    virtual bool GetShowSymbolQualifierName() const { return false; }
    virtual ZData::NamingConventionID::Enum GetNamingConvention() const { return mNamingConvention; }
    virtual void SetNamingConvention(ZData::NamingConventionID::Enum convention);
    virtual void SetShowUnits(bool show);
    virtual bool GetShowUnits() const { return mShowUnits; }
    // The name under a convention; one outside 0..4 gives the generic name.
    QString GetDataSourceName(ZData::NamingConventionID::Enum convention) const;

    // ---- accuracy, typical range and error ----

    virtual double GetDefaultAccuracy() const { return mDefaultAccuracy; }
    virtual void SetDefaultAccuracy(double accuracy);
    virtual double GetMinimumTypicalValue() const { return mMinimumTypicalValue; }
    virtual void SetMinimumTypicalValue(double value) { mMinimumTypicalValue = value; }
    virtual double GetMaximumTypicalValue() const { return mMaximumTypicalValue; }
    virtual void SetMaximumTypicalValue(double value) { mMaximumTypicalValue = value; }
    virtual void ResetDefaults();
    virtual ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const { return mErrorType; }
    virtual void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type);
    virtual double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const;
    virtual void SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type);
    virtual double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const;
    virtual void SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type);
    virtual ZDataToken GetMinimumErrorUncertaintyDataToken() const { return mMinimumErrorToken; }
    virtual void SetMininumErrorUncertaintyDataToken(ZDataToken token);
    virtual ZDataToken GetMaximumErrorUncertaintyDataToken() const { return mMaximumErrorToken; }
    virtual void SetMaximumErrorUncertaintyDataToken(ZDataToken token);
    virtual void DefaultErrorValuesChanged();
    // Copies every error property into target; raises its error event when any of them differed.
    void CopyErrorProperties(ZDataSource *target) const;

    // ---- units and format ----

    virtual QString GetDefaultUnitString() const;
    virtual ZData::UnitType::Enum GetBaseUnit() const { return mBaseUnit; }
    virtual ZData::UnitType::Enum GetDefaultUnit() const { return mDefaultUnit; }
    virtual void SetDefaultUnit(ZData::UnitType::Enum unit);
    virtual bool CanSetCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString &unit, bool flag);
    virtual void GetListOfValidUnits(QList<ZData::UnitInfo> &list) const;
    virtual bool CanSetGenericType() const = 0;
    virtual bool CanSetBaseUnit() const = 0;
    virtual void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                           bool alsoDefault, bool flag);
    virtual void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                             bool flag);
    virtual void SetNumberFormatter(ZNumberFormatter &formatter);
    virtual ZNumberFormatter GetNumberFormatter() const { return mNumberFormatter; }
    void _SetCustomUnit(const QString &unit, bool raise, bool flag);
    void _SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                    bool alsoDefault, bool raise, bool flag);
    void _SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit, bool raise,
                                      bool flag);
    bool HasCustomUnitString() const { return mCustomUnitString != nullptr; }

    // ---- references, runs and stop time ----

    virtual int AddMeasurementReference() { return ++mReferenceCount; }
    virtual void RemoveMeasurementReference();
    virtual int GetMeasurementReferenceCount() const { return mReferenceCount; }
    virtual bool DataSetsTrackRuns() const = 0;
    virtual bool DataSetCreationFollowsRuns() const { return DataSetsTrackRuns(); }
    virtual bool DataSetDeletionFollowsRuns() const { return DataSetsTrackRuns(); }
    virtual bool NewDataSetCopiesPriorDataSet() const { return DataSetsTrackRuns(); }
    virtual bool IsCalculationDerived() const = 0;
    virtual bool IsExpectingStopTime() const { return mExpectingStopTime; }
    virtual bool HasReceivedStopTime() const { return mReceivedStopTime; }

    // ---- saving, lookup by name, lifetime ----

    virtual void Save(QDomElement &element);
    virtual void Open(QDomElement &element);
    virtual bool MatchesLongName(const QString &name) const { return mLongName == name; }
    virtual bool MatchesShortName(const QString &name) const { return mShortName == name; }
    virtual bool MatchesSymbolName(const QString &name) const { return mSymbolName == name; }
    virtual ZData::IDataSource *GetDataSourceInterface() = 0;
    virtual void SetTearDownBegun() { mTearDownBegun = true; }
    bool IsTearDownBegun() const { return mTearDownBegun; }

    // ---- preferred colour ----

    virtual bool GetUsePreferredColor() const { return mUsePreferredColor; }
    virtual void SetUsePreferredColor(bool use) { mUsePreferredColor = use; }
    virtual ZColor GetPreferredColor() const { return mPreferredColor; }
    virtual void SetPreferredColor(ZColor color) { mPreferredColor = color; }

    // ---- state kept for the repository ----

    bool IsDeleted() const { return mDeleted; }
    void SetDeleted(bool deleted) { mDeleted = deleted; }
    bool GetRepositorySave() const { return mRepositorySave; }
    void SetRepositorySave(bool save) { mRepositorySave = save; }
    bool IsSavedMark() const { return mSavedMark; }
    void SetSavedMark(bool saved) { mSavedMark = saved; }
    ExperimentUID GetReplacementDataSourceID() const { return mReplacementID; }
    ExperimentUID GetReplacedDataSourceID() const { return mReplacedID; }
    // Written by the repository when one source replaces another.
    void SetReplacementDataSourceID(const ExperimentUID &id) { mReplacementID = id; }
    void SetReplacedDataSourceID(const ExperimentUID &id) { mReplacedID = id; }

    // Whether Open takes the names from the document.
    bool ReadSourceNamesFromFile() const;
    // The sensor measurement a virtual sensor measurement stands for; null for every other source.
    virtual ExperimentUID GetRealSensorMeasurementID() const { return ExperimentUID(); }

    // ---- relationships ----

    void AddDataSourceRelationship(ZDataRelationshipType::Enum type, ZRelatedDataSourceType::Enum relatedType,
                                   const ExperimentUID &id);
    QVector<ExperimentUID> GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type, bool deleted) const;
    QVector<ExperimentUID> GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                   ZRelatedDataSourceType::Enum relatedType) const;
    void OnRelatedDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnRelatedDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &args);

    // ---- raisers: the concrete class raises its interface's event when it has subscribers ----

    virtual void RaiseDataSourceTypeChangingEvent(ZData::ZDataSourceTypeChangingArgs &args) = 0;
    virtual void RaiseSourceDeletedEvent(ZData::ZDataSourceDeletedEventArgs &args) = 0;
    virtual void RaiseSourceUndeletedEvent(ZData::ZDataSourceUndeletedEventArgs &args) = 0;
    virtual void RaiseBaseUnitChangedEvent(ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void RaiseDefaultUnitChangedEvent(ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void RaiseDefaultNumberFormatterEvent(ZData::ZNumberFormatterChangedEventArgs &args) = 0;
    virtual void RaiseNameChangedEvent(ZData::ZNameChangedEventArgs &args) = 0;
    virtual void RaiseVisibilityChangedEvent(ZData::ZVisibilityChangedEventArgs &args) = 0;
    virtual void RaiseNamingConventionChangedEvent(ZData::ZNamingConventionEventArgs &args) = 0;
    virtual void RaiseShowUnitsChangedEvent(ZData::ZMeasurementShowUnitsArgs &args) = 0;
    virtual void RaiseShowMeasurementChangedEvent(ZData::ZShowMeasurementSymbolArgs &args) = 0;
    virtual void RaiseQualifierNameChangedEvent() = 0;
    virtual void RaiseDefaultErrorChangedEvent(ZData::ZErrorChangedEventArgs &args) = 0;

protected:
    // For calculation-bound sources: the expression moves to the live source of that id; its
    // data token goes with the type-changing event. Nothing when there is no such source.
    void NotifyCalculationMorphingTo(const ExperimentUID &id, bool morphing);
    void SetDataSourceID(const ExperimentUID &id) { mID = id; }
    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type) { mGenericType = type; }
    void SetBaseUnitDirect(ZData::UnitType::Enum unit) { mBaseUnit = unit; }
    void SetDefaultUnitDirect(ZData::UnitType::Enum unit) { mDefaultUnit = unit; }
    void SetLongNameDirect(const QString &name) { mLongName = name; }
    void SetDefaultAccuracyQuietly(double accuracy) { mDefaultAccuracy = accuracy; }
    // The formatter without an event; the caller guards it when other threads read it.
    void ReplaceNumberFormatter(const ZNumberFormatter &formatter) { mNumberFormatter = formatter; }
    void SetExpectingStopTime(bool expecting) { mExpectingStopTime = expecting; }
    void SetReceivedStopTime(bool received) { mReceivedStopTime = received; }
    // Plain stores for a source that takes its description from elsewhere: no event, no check.
    void StoreNamesQuietly(const QString &measurementName, const QString &longName, const QString &shortName,
                           const QString &symbolName);
    void SetVisibleQuietly(bool visible) { mVisible = visible; }
    void SetDefaultUnitQuietly(ZData::UnitType::Enum unit) { mDefaultUnit = unit; }
    // Error bounds, their sources and type back to none (default accuracy); nothing is raised.
    void ResetErrorUncertaintyQuietly();

private:
    struct Relationship {
        ZDataRelationshipType::Enum mType;
        ZRelatedDataSourceType::Enum mRelatedType;
        ExperimentUID mID;
        bool operator==(const Relationship &other) const {
            return mType == other.mType && mRelatedType == other.mRelatedType && mID == other.mID;
        }
    };
    using Relationships = std::vector<std::unique_ptr<Relationship>>;

    void SetErrorBound(double value, ZData::ErrorUncertaintyType::Enum type, double &bound1, double &bound2,
                       double &current);
    static Relationships::iterator FindByID(Relationships &list, const ExperimentUID &id);

    ExperimentUID mID;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
    QString mCustomGenericTypeString;
    QString mMeasurementName;
    QString mLongName;
    QString mShortName;
    QString mSymbolName;
    ZData::UnitType::Enum mBaseUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::None;
    ZNumberFormatter mNumberFormatter;
    bool mVisible = true;
    bool mInternal = false;
    bool mDeleted = false;
    int mReferenceCount = 0;
    std::unique_ptr<QString> mCustomUnitString; // exists exactly while a custom unit is in use
    bool mRepositorySave = true;
    bool mSavedMark = false;
    ZData::NamingConventionID::Enum mNamingConvention = ZData::NamingConventionID::LongName;
    bool mShowUnits = true;
    bool mShowMeasurementSymbol = false;
    double mDefaultAccuracy = 1e-6;
    double mCurrentMinimumError = 0.0;
    double mCurrentMaximumError = 0.0;
    double mMinimumError2 = 0.0;
    double mMaximumError2 = 0.0;
    double mMinimumError1 = 0.0;
    double mMaximumError1 = 0.0;
    ZData::ErrorUncertaintyType::Enum mErrorType = ZData::ErrorUncertaintyType::DefaultAccuracy;
    double mMinimumTypicalValue = 0.0;
    double mMaximumTypicalValue = 10.0;
    ZDataToken mMinimumErrorToken;
    ZDataToken mMaximumErrorToken;
    bool mTearDownBegun = false;
    Relationships mRelated;
    Relationships mDeletedRelated;
    // Set from the thread that delivers device data as well.
    std::atomic<bool> mExpectingStopTime{false};
    std::atomic<bool> mReceivedStopTime{false};
    ExperimentUID mReplacementID;
    ExperimentUID mReplacedID;
    bool mUsePreferredColor = false;
    ZColor mPreferredColor;
};
