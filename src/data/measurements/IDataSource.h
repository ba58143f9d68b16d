/*
 * Sets the common contract through which callers read and change the identity, names, units,
 * number format, error bounds and colour of a data source without knowing its concrete class. The
 * measured value itself is not part of it; ISingleValueDataSource, for one, adds that on top.
 * Results come back as copies or through reference parameters, so what a caller holds does not
 * follow later changes. To stay current, a listener subscribes to the event members, which pass
 * the source itself as sender, and reads the property again when one is raised.
 */
#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZColor.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/UnitInfo.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include <QList>
#include <QString>

namespace ZData {

// What the rest of the program sees of a data source of the repository: a measurement, a
// constant, a calculation or a video. Every concrete source implements it by forwarding to its
// implementation class (ZDataSource and its descendants); setters raise the events below on the
// calling thread when the value really changes.
class IDataSource : public ISavable {
public:
    ~IDataSource() override = default;

    // A token can name a source together with one of its data sets; a data set takes its owner's
    // token and puts its own id in the data-set place.
    virtual ZDataToken GetDataToken() const = 0;
    virtual DataSourceType::Enum GetDataSourceType() const = 0;
    // 0 single value, 1 data measurement, 2 video, 3 index.
    virtual int GetDataSourceKind() const = 0;
    virtual DataType::Enum GetDataType() const = 0;
    virtual ExperimentUID GetDataSourceID() const = 0;
    virtual GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    virtual bool IsUserDefined() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsInternal() const = 0;
    virtual void SetInternal(bool internal) = 0;
    virtual bool IsDiscreteData() const = 0;
    // Answers twice, through the return value and through flag, so the caller has to supply a bool
    // even when it needs just one of them.
    virtual bool IsTimerBased(bool &flag) const = 0;
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual QString GetCustomGenericMeasurementTypeString() const = 0;
    virtual void SetCustomGenericMeasurementTypeString(const QString &text) = 0;
    // The convention is an argument, so a caller can ask for a name in another convention than the
    // one set on the source without changing the source.
    virtual QString GetQualifiedName(NamingConventionID::Enum convention,
                                     NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetGenericName() const = 0;
    virtual QString GetMeasurementName() const = 0;
    virtual QString GetLongName() const = 0;
    virtual QString GetQualifiedLongName() const = 0;
    virtual void SetLongName(const QString &name) = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetQualifiedShortName() const = 0;
    virtual void SetShortName(const QString &name) = 0;
    virtual QString GetSymbolName() const = 0;
    virtual QString GetQualifiedSymbolName() const = 0;
    virtual void SetSymbolName(const QString &name) = 0;
    virtual void SetShowMeasurementSymbol(bool show) = 0;
    virtual bool GetShowMeasurementSymbol() const = 0;
    virtual QString GetDataSourceNameQualifier() const = 0;
    virtual bool GetShowDataSourceNameQualifier() const = 0;
    virtual void SetShowDataSourceNameQualifier(bool show) = 0;
    virtual NamingConventionID::Enum GetNamingConvention() const = 0;
    virtual void SetNamingConvention(NamingConventionID::Enum convention) = 0;
    virtual void SetShowUnits(bool show) = 0;
    virtual bool GetShowUnits() const = 0;
    virtual QString GetDefaultUnitString() const = 0;
    // Base and default unit are separate: a single value is held in the base unit and converted
    // for the default one. ZClockTimerBase sets both to seconds.
    virtual UnitType::Enum GetBaseUnit() const = 0;
    virtual UnitType::Enum GetDefaultUnit() const = 0;
    virtual void SetDefaultUnit(UnitType::Enum unit) = 0;
    virtual bool CanSetCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString &unit, bool flag) = 0;
    // Pass an empty list: nothing in this contract promises that entries already in it are
    // dropped.
    virtual void GetListOfValidUnits(QList<UnitInfo> &list) const = 0;
    virtual bool CanSetGenericType() const = 0;
    virtual bool CanSetBaseUnit() const = 0;
    virtual void SetGenericTypeAndBaseUnit(GenericMeasurementType::Enum type, UnitType::Enum unit,
                                           bool alsoDefault, bool flag) = 0;
    virtual void SetGenericTypeAndCustomUnit(GenericMeasurementType::Enum type, const QString &unit,
                                             bool flag) = 0;
    // Takes a non-const reference, so a temporary cannot be passed. GetNumberFormatter returns a
    // copy; changing that copy has no effect on the source until it is handed back here, as the
    // constructor of ZClockTimerBase does.
    virtual void SetNumberFormatter(ZNumberFormatter &formatter) = 0;
    virtual ZNumberFormatter GetNumberFormatter() const = 0;
    // References are counted: a caller that adds one has to remove it once, or
    // GetMeasurementReferenceCount stays too high.
    virtual int AddMeasurementReference() = 0;
    virtual void RemoveMeasurementReference() = 0;
    virtual int GetMeasurementReferenceCount() const = 0;
    virtual bool HasDataSets() const = 0;
    virtual bool HasStoredData() const = 0;
    // Read-only here; for user-entered columns the setter is in IUserEnteredDataMeasurement.
    virtual bool DataSetsTrackRuns() const = 0;
    virtual bool IsCalculationDerived() const = 0;
    virtual double GetResolution() const = 0;
    virtual double GetDefaultAccuracy() const = 0;
    virtual void SetDefaultAccuracy(double accuracy) = 0;
    virtual double GetMinimumTypicalValue() const = 0;
    virtual void SetMinimumTypicalValue(double value) = 0;
    virtual double GetMaximumTypicalValue() const = 0;
    virtual void SetMaximumTypicalValue(double value) = 0;
    virtual void ResetDefaults() = 0;
    virtual ErrorUncertaintyType::Enum GetErrorUncertaintyType() const = 0;
    virtual void SetErrorUncertaintyType(ErrorUncertaintyType::Enum type) = 0;
    // The bounds are written and read with an explicit type, so the caller states what its number
    // means instead of relying on the type currently set.
    virtual void SetMinimumErrorUncertainty(double value, ErrorUncertaintyType::Enum type) = 0;
    virtual void SetMaximumErrorUncertainty(double value, ErrorUncertaintyType::Enum type) = 0;
    virtual double GetMinimumErrorUncertainty(ErrorUncertaintyType::Enum type) const = 0;
    virtual double GetMaximumErrorUncertainty(ErrorUncertaintyType::Enum type) const = 0;
    virtual ZDataToken GetMinimumErrorUncertaintyDataToken() const = 0;
    virtual void SetMininumErrorUncertaintyDataToken(ZDataToken token) = 0;
    virtual ZDataToken GetMaximumErrorUncertaintyDataToken() const = 0;
    virtual void SetMaximumErrorUncertaintyDataToken(ZDataToken token) = 0;
    virtual void DefaultErrorValuesChanged() = 0;
    virtual ExperimentUID GetReplacementDataSourceID() const = 0;
    virtual ExperimentUID GetReplacedDataSourceID() const = 0;
    // A data set asks its owner for the same pair, flag and colour, through IDataSetContainer.
    virtual bool GetUsePreferredColor() const = 0;
    virtual void SetUsePreferredColor(bool use) = 0;
    virtual ZColor GetPreferredColor() const = 0;
    virtual void SetPreferredColor(ZColor color) = 0;

    ZEvent<IDataSource &, ZDataSourceTypeChangingArgs &> DataSourceTypeChangingEvent;
    ZEvent<IDataSource &, ZNameChangedEventArgs &> NameChangedEvent;
    // Carries no arguments, so a handler has to read the new qualifier back from the sender.
    ZEvent<IDataSource &, ZNullTypelist> QualifierNameChangedEvent;
    ZEvent<IDataSource &, ZVisibilityChangedEventArgs &> VisibilityChangedEvent;
    // Deletion can be undone, hence the pair of events: a listener that lets go of the source here
    // can take it up again on SourceUndeletedEvent.
    ZEvent<IDataSource &, ZDataSourceDeletedEventArgs &> SourceDeletedEvent;
    ZEvent<IDataSource &, ZDataSourceUndeletedEventArgs &> SourceUndeletedEvent;
    // Shares its argument type with DefaultUnitChangedEvent, so one handler bound to both cannot
    // tell them apart by the type of the arguments.
    ZEvent<IDataSource &, ZUnitChangedEventArgs &> BaseUnitChangedEvent;
    ZEvent<IDataSource &, ZUnitChangedEventArgs &> DefaultUnitChangedEvent;
    ZEvent<IDataSource &, ZNumberFormatterChangedEventArgs &> DefaultNumberFormatterChangedEvent;
    ZEvent<IDataSource &, ZNamingConventionEventArgs &> NamingConventionChangedEvent;
    ZEvent<IDataSource &, ZMeasurementShowUnitsArgs &> ShowUnitsChangedEvent;
    ZEvent<IDataSource &, ZShowMeasurementSymbolArgs &> ShowMeasurementSymbolChangedEvent;
    ZEvent<IDataSource &, ZErrorChangedEventArgs &> DefaultErrorChangedEvent;
};

} // namespace ZData
