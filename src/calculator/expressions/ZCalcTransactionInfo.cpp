/*
 * Records the data source changes, invalidated symbols and pending ids of a change, and answers
 * lookups by position, id or symbol. Each Add method appends at the end and returns the new
 * position; where two lists belong together it appends to both, so one position names both halves
 * of a pair. Lookups that find nothing answer the null data source id.
 */
#include "calculator/expressions/ZCalcTransactionInfo.h"

#include "data/core/ZDataIdentifiers.h"

ZCalcTransactionInfo::ZCalcTransactionInfo(ZCalcParserLib::PreferredSourceBehavior::Enum behavior)
    : mBehavior(behavior) {}

int ZCalcTransactionInfo::AddSourceChange(const ExperimentUID &oldId, const ExperimentUID &newId) {
    mOldIds.append(oldId);
    mNewIds.append(newId);
    return mOldIds.size() - 1;
}

int ZCalcTransactionInfo::AddInvalidatedSymbol(symbol *s, const ExperimentUID &id) {
    mInvalidatedSymbols.append(s);
    mInvalidatedIds.append(id);
    return mInvalidatedSymbols.size() - 1;
}

int ZCalcTransactionInfo::AddPendingDataSourceID(const ExperimentUID &id) {
    mPendingIds.append(id);
    return mPendingIds.size() - 1;
}

ExperimentUID ZCalcTransactionInfo::GetOldDataSourceID(int position) const {
    return position >= 0 && position < mOldIds.size() ? mOldIds.at(position) : ZData::NullDataSourceID;
}

ExperimentUID ZCalcTransactionInfo::GetNewDataSourceID(int position) const {
    return position >= 0 && position < mNewIds.size() ? mNewIds.at(position) : ZData::NullDataSourceID;
}

ExperimentUID ZCalcTransactionInfo::GetCorrespondingDataSourceID(const ExperimentUID &id) const {
    // A reversal walks the changes back: it finds the id among the new ones.
    const QList<ExperimentUID> &from = IsAReversalTransaction() ? mNewIds : mOldIds;
    const QList<ExperimentUID> &to = IsAReversalTransaction() ? mOldIds : mNewIds;
    // indexOf finds the first match, so the earliest pair wins: with old ids A, A and new ids B,
    // C, a forward lookup of A gives B.
    const int position = from.indexOf(id);
    return position >= 0 ? to.at(position) : ZData::NullDataSourceID;
}

ExperimentUID ZCalcTransactionInfo::GetInvalidatedDataSourceID(symbol *s) const {
    // The symbol is matched by pointer and is not dereferenced here.
    const int position = mInvalidatedSymbols.indexOf(s);
    return position >= 0 ? mInvalidatedIds.at(position) : ZData::NullDataSourceID;
}
