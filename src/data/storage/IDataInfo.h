/*
 * Describes a data set to the code that holds it, without giving access to the values themselves.
 * GetDataRead leads from here to the reading interface, and IDataRead::GetDataInfo leads back.
 * Questions about the set are plain virtual calls that return their answer directly, with no error
 * code beside it. NameChanged and SymbolChanged let holders follow a set instead of asking again.
 */
#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/numeric/ZColor.h"
#include "data/core/ZDataDefs.h"
#include "data/storage/ZDataSetNameChangedEventArgs.h"
#include "data/storage/ZDataSymbolChangedEventArgs.h"

#include <QString>

// SamplingRate, ZDataToken and ZDateTime are returned by value below, which a declaration allows
// for an incomplete type. Code that calls those methods must include the type's own header.
class SamplingRate;
class ZDataSymbol;
class ZDataToken;
class ZDateTime;

namespace ZData {

class IDataMeasurement;
class IDataRead;

// What a data set is: its name and times, its group, the regularity of its values, its offsets and
// transactions. Held by bundles, calculations, graphs and tables; the data set implements it.
class IDataInfo {
public:
    // Public and virtual, so a set may be deleted through this interface, unlike IDataEdit, whose
    // destructor is protected.
    virtual ~IDataInfo();

    virtual ExperimentUID GetDataSetID() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &name) = 0;
    virtual void SetStartTime(const ZDateTime &time) = 0;
    virtual ZDateTime GetStartTime() const = 0;
    virtual ZDateTime GetStopTime() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual bool IsDataSetARun() const = 0;
    virtual IDataMeasurement *GetDataSource() const = 0;
    // Not const, and neither is IDataRead::GetDataInfo, so a holder of a const reference cannot
    // cross from one interface to the other.
    virtual IDataRead *GetDataRead() = 0;
    virtual ZDataToken GetDataToken() const = 0;
    virtual bool IsSameSet(const ZDataToken &token) const = 0;
    virtual ZColor GetDataSetColor() = 0;
    virtual void SetDataSetSymbol(const ZDataSymbol &symbol) = 0;
    // Made on first use from the symbol cycle (or the owner's preferred colour).
    virtual ZDataSymbol *GetDataSetSymbol() = 0;
    virtual IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool IndependentDataHasRegularInterval() const = 0;
    virtual bool IndependentDataIsEverIncreasing() const = 0;
    // A bare double cannot report failure, so ask IndependentDataHasRegularInterval before relying
    // on it as a spacing.
    virtual double GetIndependentDataInterval() const = 0;
    virtual bool IsDependentDataSortedAscending() const = 0;
    virtual bool DependentDataHasRegularInterval() const = 0;
    virtual double GetDependentDataInterval() const = 0;
    virtual bool IsSampled() const = 0;
    virtual SamplingRate GetSampleRate() const = 0;
    virtual bool GetFirstCollectionFlag() const = 0;
    virtual bool GetSecondCollectionFlag() const = 0;
    virtual bool IsReplayActive() const = 0;
    virtual bool IsPreviewCollecting() const = 0;
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual unsigned GetDataGroupNumber() const = 0;
    virtual quint64 GetFrameCount() const = 0;
    virtual bool HasData() const = 0;
    virtual bool HasDeletedData() const = 0;
    virtual bool HasExcludedData() const = 0;
    virtual bool HasExcludedDataInRange(unsigned first, unsigned last) const = 0;
    virtual bool HasNonExcludedDataInRange(unsigned first, unsigned last) const = 0;
    virtual bool HasTransaction() const = 0;
    virtual bool HasOffsetTransaction() const = 0;
    virtual RecordingMode::Enum GetRecordingMode() const = 0;
    virtual bool CanOffsetIndependentValues() const = 0;
    virtual bool CanOffsetDependentValues() const = 0;
    virtual double GetCurrentIndependentValueOffset() const = 0;
    virtual double GetCurrentDependentValueOffset() const = 0;

    // Data members, not virtuals: each implementing object carries its own events, and handlers
    // get the set as IDataInfo.
    ZEvent<IDataInfo &, ZDataSetNameChangedEventArgs &> NameChanged;
    ZEvent<IDataInfo &, ZDataSymbolChangedEventArgs &> SymbolChanged;
};

} // namespace ZData
