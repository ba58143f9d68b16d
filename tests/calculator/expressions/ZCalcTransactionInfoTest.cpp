/*
 * Checks the record a transaction keeps while a calculation is edited: its behaviour and flags,
 * and lists of changed, invalidated and pending data sources. An Add call returns the position of
 * the entry it appended, so the tests pin that position as well as the count. Lookups search these
 * lists by id, symbol or position, and one that finds nothing gives ZData::NullDataSourceID;
 * pending ids are answered with true or false instead. Only source changes depend on the
 * behaviour, which decides which side of a pair is searched.
 */
#include "calculator/expressions/ZCalcTransactionInfo.h"

#include "calculator/language/ZCalcSymbol.h"
#include "data/core/ZDataIdentifiers.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace ZCalcParserLib;

namespace {

// Random ids differ from one another, so a lookup can only match an id the test itself added.
ExperimentUID Id() {
    return ExperimentUID(QUuid::createUuid());
}

// A fresh record answers what it was made with and nothing else.
TEST(ZCalcTransactionInfo, NewRecordHoldsOnlyItsBehaviour) {
    for (PreferredSourceBehavior::Enum behavior :
         {PreferredSourceBehavior::OwnEdit, PreferredSourceBehavior::ApplyOrComplete, PreferredSourceBehavior::Reversal}) {
        std::unique_ptr<ICalculationTransactionInfo> record = std::make_unique<ZCalcTransactionInfo>(behavior);
        EXPECT_EQ(record->GetBehavior(), behavior);
        EXPECT_EQ(record->IsAReversalTransaction(), behavior == PreferredSourceBehavior::Reversal);
        EXPECT_EQ(record->GetNameChangeBehavior(), 0);
        EXPECT_EQ(record->GetScope(), -1);
        EXPECT_EQ(record->GetScopeExpressionIndex(), -1);
        EXPECT_FALSE(record->GetRecylingDeletedSymbol());
        EXPECT_FALSE(record->GetUsesPreviouslyMorphedID());
        EXPECT_FALSE(record->GetRenameIsPending());
        EXPECT_FALSE(record->GetDependentExpressionChanged());
        EXPECT_EQ(record->NumSourcesChanged(), 0);
        EXPECT_EQ(record->NumInvalidatedSources(), 0);
        EXPECT_EQ(record->NumPendingDataSources(), 0);
        // Looking up an id while no pair has been added gives the null id.
        EXPECT_EQ(record->GetCorrespondingDataSourceID(Id()), ZData::NullDataSourceID);
    }
    ZCalcTransactionInfo record(PreferredSourceBehavior::OwnEdit);
    // The values 2, 7 and true differ from the defaults 0, -1 and false checked above, so a setter
    // that stored nothing would fail here.
    record.SetNameChangeBehavior(PreferredNameChangeBehavior::Enum(2));
    record.SetScope(ScopeType::Sandbox);
    record.SetScopeExpressionIndex(7);
    record.SetRecylingDeletedSymbol(true);
    record.SetUsesPreviouslyMorphedID(true);
    record.SetRenameIsPending(true);
    record.SetDependentExpressionChanged(true);
    // The record was made as OwnEdit, so the reversal check below shows that the answer follows
    // the current behaviour, not the constructor's argument.
    record.SetBehavior(PreferredSourceBehavior::Reversal);
    EXPECT_EQ(record.GetNameChangeBehavior(), 2);
    EXPECT_EQ(record.GetScope(), ScopeType::Sandbox);
    EXPECT_EQ(record.GetScopeExpressionIndex(), 7);
    EXPECT_TRUE(record.GetRecylingDeletedSymbol() && record.GetUsesPreviouslyMorphedID() && record.GetRenameIsPending()
                && record.GetDependentExpressionChanged());
    EXPECT_TRUE(record.IsAReversalTransaction());
}

// Source changes are looked up in the direction of the change: old to new, or new to old in a
// reversal; the first matching position wins; positions outside the list give the null id.
TEST(ZCalcTransactionInfo, SourceChangesMapInTheDirectionOfTheChange) {
    const ExperimentUID a = Id(), b = Id(), c = Id(), d = Id(), unknown = Id();
    struct Case {
        PreferredSourceBehavior::Enum behavior;
        ExperimentUID asked, expected;
    };
    // The list searched is (a,b), (b,c), (a,d), (a,d). Forward, a stops at position 0 and gives b,
    // while c is no pair's old id and gives null. In a reversal the new ids are searched: d is
    // first met at position 2 and gives a, while a is no pair's new id and gives null.
    const Case cases[] = {
        {PreferredSourceBehavior::OwnEdit, a, b},         {PreferredSourceBehavior::OwnEdit, b, c},
        {PreferredSourceBehavior::OwnEdit, c, ZData::NullDataSourceID},
        {PreferredSourceBehavior::ApplyOrComplete, a, b}, {PreferredSourceBehavior::Replace, a, b},
        {PreferredSourceBehavior::Reversal, a, ZData::NullDataSourceID},
        {PreferredSourceBehavior::Reversal, b, a},        {PreferredSourceBehavior::Reversal, c, b},
        {PreferredSourceBehavior::Reversal, d, a},        {PreferredSourceBehavior::OwnEdit, unknown, ZData::NullDataSourceID},
        {PreferredSourceBehavior::OwnEdit, ZData::NullDataSourceID, ZData::NullDataSourceID},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "behaviour " << k.behavior);
        ZCalcTransactionInfo record(k.behavior);
        EXPECT_EQ(record.AddSourceChange(a, b), 0);
        EXPECT_EQ(record.AddSourceChange(b, c), 1);
        EXPECT_EQ(record.AddSourceChange(a, d), 2); // a later pair for a is never reached
        // A repeated pair is kept as an entry of its own, which makes the count 4.
        EXPECT_EQ(record.AddSourceChange(a, d), 3);
        // d maps back to a only through its own pair.
        EXPECT_EQ(record.NumSourcesChanged(), 4);
        EXPECT_EQ(record.GetCorrespondingDataSourceID(k.asked), k.expected);
        // Access by position ignores the direction: position 1 is (b,c) in a reversal too.
        EXPECT_EQ(record.GetOldDataSourceID(1), b);
        EXPECT_EQ(record.GetNewDataSourceID(1), c);
        // With four pairs, 4 is the first position past the end.
        for (int outside : {-1, record.NumSourcesChanged(), 1 << 30}) {
            EXPECT_EQ(record.GetOldDataSourceID(outside), ZData::NullDataSourceID);
            EXPECT_EQ(record.GetNewDataSourceID(outside), ZData::NullDataSourceID);
        }
    }
}

// Invalidated symbols keep the id of their first entry; pending ids are a plain set of answers.
TEST(ZCalcTransactionInfo, InvalidatedAndPendingSources) {
    // The three symbols have equal contents, so only their addresses can tell them apart.
    symbol x{}, y{}, z{};
    const ExperimentUID first = Id(), second = Id(), pending = Id();
    ZCalcTransactionInfo record(PreferredSourceBehavior::OwnEdit);
    EXPECT_EQ(record.AddInvalidatedSymbol(&x, first), 0);
    EXPECT_EQ(record.AddInvalidatedSymbol(&y, second), 1);
    // The second entry for x is appended, not merged, yet the lookup below still gives the id of
    // position 0.
    EXPECT_EQ(record.AddInvalidatedSymbol(&x, second), 2);
    EXPECT_EQ(record.NumInvalidatedSources(), 3);
    EXPECT_EQ(record.GetInvalidatedDataSourceID(&x), first);
    EXPECT_EQ(record.GetInvalidatedDataSourceID(&y), second);
    EXPECT_EQ(record.GetInvalidatedDataSourceID(&z), ZData::NullDataSourceID);
    EXPECT_EQ(record.GetInvalidatedDataSourceID(nullptr), ZData::NullDataSourceID);

    EXPECT_FALSE(record.OwnsPendingDataSourceID(pending));
    EXPECT_EQ(record.AddPendingDataSourceID(pending), 0);
    EXPECT_EQ(record.AddPendingDataSourceID(first), 1);
    EXPECT_EQ(record.NumPendingDataSources(), 2);
    EXPECT_TRUE(record.OwnsPendingDataSourceID(pending));
    EXPECT_TRUE(record.OwnsPendingDataSourceID(first));
    // This id was added with invalidated symbols only, so the two lists do not answer for each
    // other.
    EXPECT_FALSE(record.OwnsPendingDataSourceID(second));
}

} // namespace
