/*
 * Answers a two-input bundle's calls with fixed neutral results, so that a test double derived
 * from it has to write just the operations its test uses. It derives from the interface given as
 * template argument, and `override` makes the compiler reject an interface that lacks one of these
 * virtual functions. No state is kept: setters and connections are dropped, and the getters go on
 * describing a bundle with zero inputs. A derived class that overrides one answer must therefore
 * also override those that should agree with it.
 */
#pragma once

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStatisticsInfo.h"

#include <QString>

// The two-input operations answered as a bundle without inputs answers them, for test doubles of
// the kinds built on a two-input bundle that are only used through their own operations.
template <class Interface> class NeutralBundle2D : public Interface {
public:
    // The mode is dropped, so GetGenericTokenMode still gives 0 after this call.
    void SetGenericTokenMode(int) override {}
    int GetGenericTokenMode() const override { return 0; }
    void DisableBundleStatistics() override {}
    // With zero inputs no index is valid, so each one is refused, 0 included. The two range values
    // stay unwritten.
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned, ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InputIndexInvalid;
    }
    ZStatisticsInfo GetStatistics(unsigned) override { return ZStatisticsInfo(); }
    // Locks are not counted: IsInputTrackingDataSets is false before, between and after these two
    // calls.
    void LockInputDataSetTracking(unsigned) override {}
    void UnlockInputDataSetTracking(unsigned) override {}
    bool IsInputTrackingDataSets(unsigned) const override { return false; }
    // The token is forgotten: right after connecting input 0, IsInputConnectedToData(0) is false
    // and GetDataTokenForInput(0) gives a default token.
    void ConnectInputToData(unsigned, const ZDataToken &) override {}
    void DisconnectInputFromData(unsigned) override {}
    bool IsInputConnectedToDataSource(unsigned) const override { return false; }
    bool IsInputConnectedToData(unsigned) const override { return false; }
    bool IsInputConnectedToDateTime(unsigned) const override { return false; }
    ZData::IDataSource *GetDataSourceAccess(unsigned) const override { return nullptr; }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned) const override {
        // A cast from zero, which does not depend on the name of an enumerator.
        return ZData::DataSourceType::Enum(0);
    }
    ZDataToken GetDataTokenForInput(unsigned) const override { return ZDataToken(); }
    // A derived class that overrides one of these two overloads hides the other for calls made
    // through its own type; calls through the interface still reach both. The same holds for the
    // other overloaded pairs below.
    ZDataToken GetDataTokenForInput(unsigned, bool) const override { return ZDataToken(); }
    ZData::DataError::Enum SetUnitForInput(unsigned, ZData::UnitType::Enum) override {
        return ZData::DataError::InputIndexInvalid;
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned) const override { return ZData::UnitType::None; }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned, QString &name) const override {
        // Emptied so that a text the caller already had in `name` is not taken for the unit's
        // name.
        name.clear();
        return ZData::UnitType::None;
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned) const override { return nullptr; }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned) const override { return nullptr; }
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned) const override { return nullptr; }
    bool IsInputARunTrackedMeasurement(unsigned) const override { return false; }
    ZDataToken GetGeneralDataTokenForInput(unsigned) const override { return ZDataToken(); }
    QString GetQualifiedSourceNameForInput(unsigned, ZData::NamingConventionID::Enum,
                                           ZData::NamingQualifierMask::Enum) const override {
        return QString();
    }
    QString GetQualifiedCustomNameForInput(unsigned, const QString &name,
                                           ZData::NamingQualifierMask::Enum) const override {
        // Hands the caller's name back without any qualifier, where the source and unit names come
        // back empty.
        return name;
    }
    QString GetQualifiedUnitNameForInput(unsigned, ZData::NamingQualifierMask::Enum) const override {
        return QString();
    }
    bool IsDiscreteData() const override { return false; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    bool ProcessAdapterToken(unsigned, const ZAdapterToken &) override { return false; }
    bool QueryAdapterToken(unsigned, ZData::DataAdapterType::Enum, ZAdapterToken &) const override { return false; }
    // Leaves the element as it is, and Open reads nothing from it, so a save and reopen carries
    // nothing over.
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    void SetUsePreviewAdapters(bool) override {}
    void SetPreviewLength(int) override {}
    void SetSelectionScope(const ExperimentUID &) override {}
    bool IsReportingRealignment() const override { return false; }
    // A loop over the inputs runs zero times. A double that reports more inputs must also override
    // the answers given per input, which still deny that any input exists.
    unsigned GetNumberOfInputs() const override { return 0; }
    quint32 GetAlignedDataSize() const override { return 0; }
    unsigned GetAlignedNonPreviewDataSize() const override { return 0; }
    // Refused for each index, which fits the aligned size of 0. The outputs stay unwritten, so
    // callers must look at the error before the values.
    ZData::DataError::Enum GetDataPoint(unsigned, ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetDataPoint(unsigned, ZStringValue &, ZStringValue &) const override { return Refused(); }
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned, unsigned &, QVector<ZDataValue> &,
                                                    QVector<ZDataValue> &) const override {
        // The count passed by reference and both vectors keep what the caller put in them; they
        // are not emptied.
        return Refused();
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    // Nothing is queued and no values are delivered later, so a test that waits for them needs its
    // own override.
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue &, unsigned) override {}
    void CancelInterpolatedValuesRequest() override {}
    void SetTwoDimensionalMode(int) override {}
    int GetTwoDimensionalMode() const override { return 0; }
    bool BundleHasRegularInterval() const override { return false; }
    // Goes with BundleHasRegularInterval being false; code that divides by the interval has to
    // check that first.
    double GetBundleRegularInterval() const override { return 0.0; }
    int ConnectToNaturalIndependent() override { return -1; }
    // No data set is made, and the ID passed by reference keeps its value.
    ZData::DataError::Enum SnapshotData(ExperimentUID &, unsigned, const QString &) override { return Refused(); }
    double GetDateTimeToRelativeTimeConversion(unsigned) const override { return 0.0; }
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned, unsigned,
                                                        ZData::ErrorUncertaintyValue::Enum) const override {
        return ZDataValue();
    }
    // Starts no search and reports no point, so StopFindNearestDataPoint has nothing to end.
    void StartFindNearestDataPoint(double, double, double, double, bool) override {}
    void StopFindNearestDataPoint() override {}
    bool AnyInputHasSelections() const override { return false; }
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }
    // The values and selections are passed by non-const reference but stay unchanged, and
    // GetNumberOfSelections remains 0 afterwards.
    void AddSelections(unsigned, ZDataValue &, ZDataValue &, ZSelection &, unsigned, ZDataValue &, ZDataValue &,
                       ZSelection &) override {}
    void AddSelections(ZSelection &, ZSelection &) override {}
    void UpdateSelections(unsigned, ZSelection &, unsigned, ZSelection &, bool) override {}
    void DeleteSelections(const ExperimentUID &, const ExperimentUID &) override {}

private:
    // One place for the error that the data operations share. It is private, so a derived double
    // has to name the error itself.
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }
};
