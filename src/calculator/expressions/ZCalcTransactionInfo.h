/*
 * Declares the record in which the settings, flags and id lists of a change are gathered and then
 * read back. The setters overwrite a single value, while the Add methods only append, so the lists
 * grow for the life of the object. The behavior given at construction also decides the direction
 * in which ids are translated. Counts are taken from the lists themselves, so there is no separate
 * counter to keep in step.
 */
#pragma once

#include "calculator/expressions/ICalculationTransactionInfo.h"

#include <QList>

// The transaction record of one change; belongs to one change on one thread, no locks.
class ZCalcTransactionInfo : public ZCalcParserLib::ICalculationTransactionInfo {
public:
    explicit ZCalcTransactionInfo(ZCalcParserLib::PreferredSourceBehavior::Enum behavior);
    ~ZCalcTransactionInfo() override = default;

    void SetBehavior(ZCalcParserLib::PreferredSourceBehavior::Enum behavior) override { mBehavior = behavior; }
    void SetNameChangeBehavior(ZCalcParserLib::PreferredNameChangeBehavior::Enum behavior) override {
        mNameChangeBehavior = behavior;
    }
    void SetScope(qint32 scope) override { mScope = scope; }
    void SetScopeExpressionIndex(int index) override { mScopeExpressionIndex = index; }
    void SetRecylingDeletedSymbol(bool on) override { mRecyclingDeletedSymbol = on; }
    void SetUsesPreviouslyMorphedID(bool on) override { mUsesPreviouslyMorphedID = on; }
    void SetRenameIsPending(bool on) override { mRenameIsPending = on; }
    void SetDependentExpressionChanged(bool on) override { mDependentExpressionChanged = on; }
    int AddSourceChange(const ExperimentUID &oldId, const ExperimentUID &newId) override;
    int AddInvalidatedSymbol(symbol *s, const ExperimentUID &id) override;
    int AddPendingDataSourceID(const ExperimentUID &id) override;

    ZCalcParserLib::PreferredSourceBehavior::Enum GetBehavior() const override { return mBehavior; }
    ZCalcParserLib::PreferredNameChangeBehavior::Enum GetNameChangeBehavior() const override {
        return mNameChangeBehavior;
    }
    qint32 GetScope() const override { return mScope; }
    int GetScopeExpressionIndex() const override { return mScopeExpressionIndex; }
    bool GetRecylingDeletedSymbol() const override { return mRecyclingDeletedSymbol; }
    bool GetUsesPreviouslyMorphedID() const override { return mUsesPreviouslyMorphedID; }
    bool GetRenameIsPending() const override { return mRenameIsPending; }
    bool GetDependentExpressionChanged() const override { return mDependentExpressionChanged; }
    // Derived from mBehavior on every call, so a later SetBehavior also turns round the direction
    // of GetCorrespondingDataSourceID.
    bool IsAReversalTransaction() const override {
        return mBehavior == ZCalcParserLib::PreferredSourceBehavior::Reversal;
    }
    // The old ids stand for both lists, since AddSourceChange appends to the two together; valid
    // positions run from 0 to this count less one.
    int NumSourcesChanged() const override { return mOldIds.size(); }
    ExperimentUID GetOldDataSourceID(int position) const override;
    ExperimentUID GetNewDataSourceID(int position) const override;
    ExperimentUID GetCorrespondingDataSourceID(const ExperimentUID &id) const override;
    int NumInvalidatedSources() const override { return mInvalidatedSymbols.size(); }
    ExperimentUID GetInvalidatedDataSourceID(symbol *s) const override;
    int NumPendingDataSources() const override { return mPendingIds.size(); }
    // A linear search that compares by value; an id added twice is still simply owned.
    bool OwnsPendingDataSourceID(const ExperimentUID &id) const override { return mPendingIds.contains(id); }

private:
    ZCalcParserLib::PreferredSourceBehavior::Enum mBehavior;
    // Not a constructor argument: it stays at Default until SetNameChangeBehavior is called.
    ZCalcParserLib::PreferredNameChangeBehavior::Enum mNameChangeBehavior =
        ZCalcParserLib::PreferredNameChangeBehavior::Default;
    // The scope and the expression index both read -1 until they are set.
    qint32 mScope = -1;
    int mScopeExpressionIndex = -1;
    bool mRecyclingDeletedSymbol = false;
    bool mUsesPreviouslyMorphedID = false;
    bool mRenameIsPending = false;
    bool mDependentExpressionChanged = false;
    QList<ExperimentUID> mOldIds;
    QList<ExperimentUID> mNewIds; // same positions as mOldIds
    // The lists keep bare pointers, and lookups only compare them.
    QList<symbol *> mInvalidatedSymbols; // not owned
    QList<ExperimentUID> mInvalidatedIds; // same positions as mInvalidatedSymbols
    QList<ExperimentUID> mPendingIds;
};
