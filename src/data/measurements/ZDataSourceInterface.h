/*
 * Joins two class hierarchies so that one object can be used through either of them. A call made
 * through the interface lands in an override here and goes on to the Impl version; when that
 * version calls another virtual, the call starts again at the most derived class, so a concrete
 * source's override counts on both routes. Events travel the other way: implementation code calls
 * a Raise…Event virtual with the arguments, and its body here finds the matching event in the
 * interface. The template has no data members of its own, so the state behind the forwarders stays
 * in Impl.
 */
#pragma once

#include "data/measurements/IDataSource.h"

// Joins an implementation class (ZDataSource or a descendant) with the interface a concrete source
// shows (ZData::IDataSource or one derived from it): every interface operation forwards to the
// implementation, and every raiser raises the interface's event, with the interface as sender, only
// when it has subscribers. A concrete source derives from it and overrides what its kind answers.
template <class Impl, class Interface> class ZDataSourceInterface : public Impl, public Interface {
public:
    using Impl::Impl;

    // The implicit conversion adjusts the pointer to the interface part of the object, which
    // generally lies at another address than the ZDataSource part. Code that holds a ZDataSource
    // pointer has to come through here, or use a proper cast, rather than reinterpret the pointer.
    ZData::IDataSource *GetDataSourceInterface() override { return this; }

    // One body overrides the virtual of this signature in both bases. The Impl:: prefix is
    // essential here and in the forwarders below: an unqualified call would be dispatched back to
    // this function and recurse without end. The qualified call takes the version that Impl
    // defines or inherits.
    void Save(QDomElement &element) override { Impl::Save(element); }
    void Open(QDomElement &element) override { Impl::Open(element); }
    ZDataToken GetDataToken() const override { return Impl::GetDataToken(); }
    // The override keyword is satisfied by a match in one base. If a signature changes in only one
    // of the two, the forwarder can still compile while the other base's virtual is no longer
    // connected to it, so change both together.
    ExperimentUID GetDataSourceID() const override { return Impl::GetDataSourceID(); }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override {
        return Impl::GetGenericMeasurementType();
    }
    // ZDataSource itself answers false. A kind that differs can override this in its Impl or in
    // the concrete class, and callers on both routes then get the same answer.
    bool IsUserDefined() const override { return Impl::IsUserDefined(); }
    bool IsVisible() const override { return Impl::IsVisible(); }
    void SetVisible(bool visible) override { Impl::SetVisible(visible); }
    bool IsInternal() const override { return Impl::IsInternal(); }
    void SetInternal(bool internal) override { Impl::SetInternal(internal); }
    bool IsDiscreteData() const override { return Impl::IsDiscreteData(); }
    // ZDataSource's version returns false and leaves flag untouched, so a caller that reads flag
    // afterwards must have initialised it.
    bool IsTimerBased(bool &flag) const override { return Impl::IsTimerBased(flag); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return Impl::GetDataGroup(); }
    QString GetCustomGenericMeasurementTypeString() const override {
        return Impl::GetCustomGenericMeasurementTypeString();
    }
    void SetCustomGenericMeasurementTypeString(const QString &text) override {
        Impl::SetCustomGenericMeasurementTypeString(text);
    }
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override {
        return Impl::GetQualifiedName(convention, mask);
    }
    QString GetGenericName() const override { return Impl::GetGenericName(); }
    QString GetMeasurementName() const override { return Impl::GetMeasurementName(); }
    QString GetLongName() const override { return Impl::GetLongName(); }
    // ZDataSource's version calls the virtual GetLongName(), so the path is: here,
    // Impl::GetQualifiedLongName(), then GetLongName() of the most derived class. A concrete
    // source that overrides only GetLongName() therefore changes the qualified name as well. The
    // short and symbol names work the same way.
    QString GetQualifiedLongName() const override { return Impl::GetQualifiedLongName(); }
    void SetLongName(const QString &name) override { Impl::SetLongName(name); }
    QString GetShortName() const override { return Impl::GetShortName(); }
    QString GetQualifiedShortName() const override { return Impl::GetQualifiedShortName(); }
    void SetShortName(const QString &name) override { Impl::SetShortName(name); }
    QString GetSymbolName() const override { return Impl::GetSymbolName(); }
    QString GetQualifiedSymbolName() const override { return Impl::GetQualifiedSymbolName(); }
    void SetSymbolName(const QString &name) override { Impl::SetSymbolName(name); }
    void SetShowMeasurementSymbol(bool show) override { Impl::SetShowMeasurementSymbol(show); }
    bool GetShowMeasurementSymbol() const override { return Impl::GetShowMeasurementSymbol(); }
    QString GetDataSourceNameQualifier() const override { return Impl::GetDataSourceNameQualifier(); }
    bool GetShowDataSourceNameQualifier() const override { return Impl::GetShowDataSourceNameQualifier(); }
    // In ZDataSource the setter has an empty body and the getter returns false, so after
    // SetShowDataSourceNameQualifier(true) the getter still says false. The setting takes hold
    // only when Impl is a descendant that stores it.
    void SetShowDataSourceNameQualifier(bool show) override { Impl::SetShowDataSourceNameQualifier(show); }
    ZData::NamingConventionID::Enum GetNamingConvention() const override { return Impl::GetNamingConvention(); }
    void SetNamingConvention(ZData::NamingConventionID::Enum convention) override {
        Impl::SetNamingConvention(convention);
    }
    void SetShowUnits(bool show) override { Impl::SetShowUnits(show); }
    bool GetShowUnits() const override { return Impl::GetShowUnits(); }
    QString GetDefaultUnitString() const override { return Impl::GetDefaultUnitString(); }
    ZData::UnitType::Enum GetBaseUnit() const override { return Impl::GetBaseUnit(); }
    ZData::UnitType::Enum GetDefaultUnit() const override { return Impl::GetDefaultUnit(); }
    void SetDefaultUnit(ZData::UnitType::Enum unit) override { Impl::SetDefaultUnit(unit); }
    void SetCustomUnit(const QString &unit, bool flag) override { Impl::SetCustomUnit(unit, flag); }
    void GetListOfValidUnits(QList<ZData::UnitInfo> &list) const override { Impl::GetListOfValidUnits(list); }
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool alsoDefault, bool flag) override {
        Impl::SetGenericTypeAndBaseUnit(type, unit, alsoDefault, flag);
    }
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                     bool flag) override {
        Impl::SetGenericTypeAndCustomUnit(type, unit, flag);
    }
    // The non-const reference needs a named formatter; the result of GetNumberFormatter() cannot
    // be passed straight in. To change a format, take that result into a variable, alter it and
    // pass the variable.
    void SetNumberFormatter(ZNumberFormatter &formatter) override { Impl::SetNumberFormatter(formatter); }
    ZNumberFormatter GetNumberFormatter() const override { return Impl::GetNumberFormatter(); }
    // ZDataSource increments before it returns, so the result includes the new reference: from a
    // count of 0, the first call returns 1 and the second 2.
    int AddMeasurementReference() override { return Impl::AddMeasurementReference(); }
    void RemoveMeasurementReference() override { Impl::RemoveMeasurementReference(); }
    int GetMeasurementReferenceCount() const override { return Impl::GetMeasurementReferenceCount(); }
    double GetDefaultAccuracy() const override { return Impl::GetDefaultAccuracy(); }
    void SetDefaultAccuracy(double accuracy) override { Impl::SetDefaultAccuracy(accuracy); }
    double GetMinimumTypicalValue() const override { return Impl::GetMinimumTypicalValue(); }
    // ZDataSource stores each limit as given, with no event and no comparison with the other one.
    // Starting from its initial range of 0 to 10, setting a minimum of 12 leaves 12 to 10 until
    // the maximum is set too.
    void SetMinimumTypicalValue(double value) override { Impl::SetMinimumTypicalValue(value); }
    double GetMaximumTypicalValue() const override { return Impl::GetMaximumTypicalValue(); }
    void SetMaximumTypicalValue(double value) override { Impl::SetMaximumTypicalValue(value); }
    void ResetDefaults() override { Impl::ResetDefaults(); }
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const override {
        return Impl::GetErrorUncertaintyType();
    }
    void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type) override {
        Impl::SetErrorUncertaintyType(type);
    }
    void SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) override {
        Impl::SetMinimumErrorUncertainty(value, type);
    }
    void SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) override {
        Impl::SetMaximumErrorUncertainty(value, type);
    }
    double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const override {
        return Impl::GetMinimumErrorUncertainty(type);
    }
    double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const override {
        return Impl::GetMaximumErrorUncertainty(type);
    }
    ZDataToken GetMinimumErrorUncertaintyDataToken() const override {
        return Impl::GetMinimumErrorUncertaintyDataToken();
    }
    void SetMininumErrorUncertaintyDataToken(ZDataToken token) override {
        Impl::SetMininumErrorUncertaintyDataToken(token);
    }
    ZDataToken GetMaximumErrorUncertaintyDataToken() const override {
        return Impl::GetMaximumErrorUncertaintyDataToken();
    }
    void SetMaximumErrorUncertaintyDataToken(ZDataToken token) override {
        Impl::SetMaximumErrorUncertaintyDataToken(token);
    }
    void DefaultErrorValuesChanged() override { Impl::DefaultErrorValuesChanged(); }
    // ZDataSource's getter of this name is not virtual, so this overrides the interface's
    // declaration only. A further override in a concrete source would be reached through the
    // interface, but not through a ZDataSource pointer, which goes on reading the stored
    // identifier.
    ExperimentUID GetReplacementDataSourceID() const override { return Impl::GetReplacementDataSourceID(); }
    ExperimentUID GetReplacedDataSourceID() const override { return Impl::GetReplacedDataSourceID(); }
    bool GetUsePreferredColor() const override { return Impl::GetUsePreferredColor(); }
    void SetUsePreferredColor(bool use) override { Impl::SetUsePreferredColor(use); }
    ZColor GetPreferredColor() const override { return Impl::GetPreferredColor(); }
    // The colour and the wish to use it are independent in ZDataSource: storing a colour does not
    // switch GetUsePreferredColor() on. Neither setter there raises an event, so whoever sets them
    // has to see to any redrawing.
    void SetPreferredColor(ZColor color) override { Impl::SetPreferredColor(color); }

    // The this-> is needed because the event belongs to a base class that depends on a template
    // parameter, and the compiler does not look up unqualified names in such a base.
    void RaiseDataSourceTypeChangingEvent(ZData::ZDataSourceTypeChangingArgs &args) override {
        RaiseIfHeard(this->DataSourceTypeChangingEvent, args);
    }
    // A concrete source that overrides a raiser to do work of its own has to call this version as
    // well, otherwise the subscribers hear nothing. It cannot call RaiseIfHeard directly, since
    // that is private.
    void RaiseSourceDeletedEvent(ZData::ZDataSourceDeletedEventArgs &args) override {
        RaiseIfHeard(this->SourceDeletedEvent, args);
    }
    void RaiseSourceUndeletedEvent(ZData::ZDataSourceUndeletedEventArgs &args) override {
        RaiseIfHeard(this->SourceUndeletedEvent, args);
    }
    void RaiseBaseUnitChangedEvent(ZData::ZUnitChangedEventArgs &args) override {
        RaiseIfHeard(this->BaseUnitChangedEvent, args);
    }
    void RaiseDefaultUnitChangedEvent(ZData::ZUnitChangedEventArgs &args) override {
        RaiseIfHeard(this->DefaultUnitChangedEvent, args);
    }
    void RaiseDefaultNumberFormatterEvent(ZData::ZNumberFormatterChangedEventArgs &args) override {
        RaiseIfHeard(this->DefaultNumberFormatterChangedEvent, args);
    }
    void RaiseNameChangedEvent(ZData::ZNameChangedEventArgs &args) override {
        RaiseIfHeard(this->NameChangedEvent, args);
    }
    void RaiseVisibilityChangedEvent(ZData::ZVisibilityChangedEventArgs &args) override {
        RaiseIfHeard(this->VisibilityChangedEvent, args);
    }
    void RaiseNamingConventionChangedEvent(ZData::ZNamingConventionEventArgs &args) override {
        RaiseIfHeard(this->NamingConventionChangedEvent, args);
    }
    void RaiseShowUnitsChangedEvent(ZData::ZMeasurementShowUnitsArgs &args) override {
        RaiseIfHeard(this->ShowUnitsChangedEvent, args);
    }
    void RaiseShowMeasurementChangedEvent(ZData::ZShowMeasurementSymbolArgs &args) override {
        RaiseIfHeard(this->ShowMeasurementSymbolChangedEvent, args);
    }
    // This event has no arguments, so it cannot go through RaiseIfHeard and makes the same
    // subscriber test itself. Keep the two tests alike.
    void RaiseQualifierNameChangedEvent() override {
        if (this->QualifierNameChangedEvent.GetDelegateCount() > 0)
            this->QualifierNameChangedEvent.Raise(*this);
    }
    void RaiseDefaultErrorChangedEvent(ZData::ZErrorChangedEventArgs &args) override {
        RaiseIfHeard(this->DefaultErrorChangedEvent, args);
    }

private:
    // Both types are deduced, so one body serves the raisers that have arguments, whatever the
    // event's type. With a delegate count of 0 it returns without calling Raise, though the caller
    // has already built args by then. The reference hands Raise the caller's own object, and *this
    // makes the joined object the sender, not just its ZDataSource part.
    template <class Event, class Args> void RaiseIfHeard(Event &event, Args &args) {
        if (event.GetDelegateCount() > 0)
            event.Raise(*this, args);
    }
};
