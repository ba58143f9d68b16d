#pragma once

#include "base/core/ExperimentUID.h"

struct symbol;

namespace ZCalcParserLib {

// How a change to the calculations treats data sources; 3 marks a change being reversed (an
// expression re-parsed after a name change).
namespace PreferredSourceBehavior {
enum Enum : qint32 {
    OwnEdit = 0,
    ApplyOrComplete = 1,
    Replace = 2,
    Reversal = 3,
};
} // namespace PreferredSourceBehavior

// What a container does when a redefinition changes a name.
namespace PreferredNameChangeBehavior {
enum Enum : qint32 {
    Default = 0,
};
} // namespace PreferredNameChangeBehavior

// The record that travels with one change to the calculations: how data sources are preferred,
// and what the containers did along the way (sources swapped, symbols invalidated, sources still
// pending), so that later steps of the same change can look them up. The creator deletes it.
class ICalculationTransactionInfo {
public:
    virtual ~ICalculationTransactionInfo() = default;

    virtual void SetBehavior(PreferredSourceBehavior::Enum behavior) = 0;
    virtual void SetNameChangeBehavior(PreferredNameChangeBehavior::Enum behavior) = 0;
    virtual void SetScope(qint32 scope) = 0;
    virtual void SetScopeExpressionIndex(int index) = 0;
    virtual void SetRecylingDeletedSymbol(bool on) = 0;
    virtual void SetUsesPreviouslyMorphedID(bool on) = 0;
    virtual void SetRenameIsPending(bool on) = 0;
    virtual void SetDependentExpressionChanged(bool on) = 0;
    // Each answers the position of what it appended.
    virtual int AddSourceChange(const ExperimentUID &oldId, const ExperimentUID &newId) = 0;
    virtual int AddInvalidatedSymbol(symbol *s, const ExperimentUID &id) = 0;
    virtual int AddPendingDataSourceID(const ExperimentUID &id) = 0;

    virtual PreferredSourceBehavior::Enum GetBehavior() const = 0;
    virtual PreferredNameChangeBehavior::Enum GetNameChangeBehavior() const = 0;
    virtual qint32 GetScope() const = 0;
    virtual int GetScopeExpressionIndex() const = 0;
    virtual bool GetRecylingDeletedSymbol() const = 0;
    virtual bool GetUsesPreviouslyMorphedID() const = 0;
    virtual bool GetRenameIsPending() const = 0;
    virtual bool GetDependentExpressionChanged() const = 0;
    virtual bool IsAReversalTransaction() const = 0;
    virtual int NumSourcesChanged() const = 0;
    // The null id for a position outside the changes.
    virtual ExperimentUID GetOldDataSourceID(int position) const = 0;
    virtual ExperimentUID GetNewDataSourceID(int position) const = 0;
    // The id a source was swapped for, in the direction of the change (new to old in a reversal);
    // the null id when it was not swapped.
    virtual ExperimentUID GetCorrespondingDataSourceID(const ExperimentUID &id) const = 0;
    virtual int NumInvalidatedSources() const = 0;
    // The id recorded with the symbol's first entry; the null id when it is not listed.
    virtual ExperimentUID GetInvalidatedDataSourceID(symbol *s) const = 0;
    virtual int NumPendingDataSources() const = 0;
    virtual bool OwnsPendingDataSourceID(const ExperimentUID &id) const = 0;
};

} // namespace ZCalcParserLib
