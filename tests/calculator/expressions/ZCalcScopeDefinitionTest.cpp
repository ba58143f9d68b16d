#include "ScopeSheet.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/ZModelRangeMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "support/FakeUnitCatalogue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZCalcParserLib;
namespace DST = ZData::DataSourceType;

namespace {

// A user scope that gives its definitions repository data sources, over the real repository with
// a user-entered column A (one run, metres) and an experimental constant T.
class ZCalcScopeDefinitionTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        sheet = std::make_unique<ScopeSheet>(true);
        c = sheet->container;
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
        mRepository->_AddDataSource(column);
        symbol *a = sheet->parser.GetContainerManager()->AddSymbol("A", ScopeType::User);
        a->stype = SymbolType::SymUserEnteredData;
        a->isDataSource = true;
        a->dataSourceId = id;
        const ZDataToken token = mRepository->AddExperimentalConstant(QStringLiteral("T"), ZDataValue(2.5), true);
        symbol *t = sheet->parser.GetContainerManager()->AddSymbol("T", ScopeType::User);
        t->stype = SymbolType::SymConstant;
        t->isDataSource = true;
        t->value = 2.5;
        t->dataSourceId = token.GetDataSourceID();
    }
    void TearDown() override {
        sheet.reset(); // the slots' data sources leave the repository before it stops
        StartedRepositoryTest::TearDown();
    }

    // A new line for index -1 (an assignment to a new name needs an existing or a new line).
    int Assign(int index, const char *text, bool move = false, ICalculationTransactionInfo *record = nullptr) {
        int newIndex = -1;
        ZCalcExpression *expression = sheet->Take(text);
        const int result = c->AssignExpression(index, expression, nullptr, move, ZData::NullDataSourceID, record,
                                               newIndex);
        if (result != 0)
            delete expression;
        return result;
    }
    ExperimentUID Id(int i) const { return c->GetScopedExpression(i)->GetDataSourceID(); }
    // The live repository source of slot i's data source, or null.
    ZData::IDataSource *Source(int i) const { return mRepository->GetDataSource(Id(i)); }
    int Type(int i) const { return Source(i) != nullptr ? Source(i)->GetDataSourceType() : -1; }
    symbol *Sym(const char *name) const { return c->LookupSymbol(name); }

    FakeUnitCatalogue mUnits; // before the repository starts
    std::unique_ptr<ScopeSheet> sheet;
    ZCalcScopeContainer *c = nullptr;
};

// Defining, redefining, changing the kind of result and back, replacing a name and moving a
// definition: each keeps, creates, recovers or retires the right data source.
TEST_F(ZCalcScopeDefinitionTest, DefinitionsKeepTheRightDataSource) {
    // a = 5 in an empty slot: one immediate calculation, committed, its id on a's symbol.
    ASSERT_EQ(Assign(-1, "a = 5"), 0);
    const ExperimentUID single = Id(0);
    ASSERT_FALSE(single.IsNull());
    EXPECT_EQ(Type(0), DST::ImmediateCalculation);
    EXPECT_EQ(Sym("a")->dataSourceId, single);
    EXPECT_EQ(static_cast<ZData::ICommonCalculationSource *>(static_cast<ZImmediateCalculation *>(Source(0)))
                  ->GetCalculationExpression(),
              c->GetExpression(0));
    const int sources = mRepository->GetDataSources().size();

    // a = 6 in its own slot: the same source, nothing new.
    ASSERT_EQ(Assign(0, "a = 6"), 0);
    EXPECT_EQ(Id(0), single);
    EXPECT_EQ(mRepository->GetDataSources().size(), sources);
    EXPECT_EQ(c->NumMorphedDataSourceIDTriplets(), 0);

    // a = 2*A (a data series): a new calculated measurement and a record of both sources; an
    // own edit keeps the single value's source for a change back.
    ZCalcTransactionInfo toSeries(PreferredSourceBehavior::OwnEdit);
    ASSERT_EQ(Assign(0, "a = 2*A", false, &toSeries), 0);
    const ExperimentUID series = Id(0);
    EXPECT_NE(series, single);
    EXPECT_EQ(Type(0), DST::Calculation);
    EXPECT_EQ(Sym("a")->dataSourceId, series);
    ExperimentUID seriesFound, rangeFound;
    ASSERT_TRUE(c->QueryMorphedSVSourceID(single, seriesFound, rangeFound));
    EXPECT_EQ(seriesFound, series);
    EXPECT_TRUE(rangeFound.IsNull());
    EXPECT_FALSE(toSeries.GetUsesPreviouslyMorphedID());

    // Back to a single value: the earlier source comes back, and the record says so.
    ZCalcTransactionInfo back(PreferredSourceBehavior::OwnEdit);
    ASSERT_EQ(Assign(0, "a = 7", false, &back), 0);
    EXPECT_EQ(Id(0), single);
    EXPECT_EQ(Type(0), DST::ImmediateCalculation);
    EXPECT_TRUE(back.GetUsesPreviouslyMorphedID());
    EXPECT_EQ(c->NumMorphedDataSourceIDTriplets(), 1);

    // b = 7 over a's line keeps the source, which takes b's name; b now owns the id.
    ASSERT_EQ(Assign(0, "b = 7"), 0);
    EXPECT_EQ(Id(0), single);
    EXPECT_EQ(Source(0)->GetLongName(), QStringLiteral("b"));
    EXPECT_EQ(Sym("b")->dataSourceId, single);

    // Moving y's definition from slot 1 to slot 3: slot 1 keeps an empty expression of validity
    // 3, slot 3 holds y with y's source.
    ASSERT_EQ(Assign(-1, "y = 2*A"), 0);
    ASSERT_EQ(Assign(2, "4"), 0);
    ASSERT_EQ(Assign(3, "5"), 0);
    const ExperimentUID ySource = Id(1);
    sheet->modified.clear();
    ASSERT_EQ(Assign(3, "y = 3*A", true), 0);
    EXPECT_TRUE(c->IsExpressionEmpty(1));
    EXPECT_EQ(c->GetScopedExpression(1)->GetExpressionValidity(), 3);
    EXPECT_EQ(Id(3), ySource);
    EXPECT_EQ(c->GetScopedExpression(3)->GetAssignedSymbol(false), Sym("y"));
    EXPECT_EQ(sheet->modified, std::vector<int>({3, 1}));
    EXPECT_EQ(static_cast<ZData::ICommonCalculationSource *>(dynamic_cast<ZData::ICommonCalculationSource *>(Source(3)))
                  ->GetCalculationExpression(),
              c->GetExpression(3));

    // Removing with removeData keeps the source in the repository, detached; without, the source
    // leaves it.
    auto *yPart = dynamic_cast<ZData::ICommonCalculationSource *>(Source(3));
    ASSERT_NE(yPart, nullptr);
    ASSERT_TRUE(c->RemoveExpression(3, true, nullptr));
    EXPECT_NE(mRepository->GetDataSource(ySource), nullptr);
    EXPECT_EQ(yPart->GetCalculationExpression(), nullptr);
    EXPECT_EQ(Sym("y")->stype, SymbolType::SymUndefined);
    ASSERT_TRUE(c->RemoveExpression(0, false, nullptr));
    EXPECT_EQ(mRepository->GetDataSource(single), nullptr);
}

// What the repository's calculated sources do with what the container gives them.
TEST_F(ZCalcScopeDefinitionTest, ConsumersFollowTheirSlots) {
    // k = 2*3: an immediate calculation whose value arrives through the immediate-value event.
    ASSERT_EQ(Assign(-1, "k = 2*3"), 0);
    auto *k = dynamic_cast<ZImmediateCalculation *>(Source(0));
    ASSERT_NE(k, nullptr);
    c->GetScopedExpression(0)->ReevaluateExpression(false);
    ZDataValue value;
    k->GetDataValueInBaseUnit(value);
    EXPECT_EQ(value.GetNumber(), 6.0);
    EXPECT_FALSE(c->GetExpression(0)->IsClassifiedAsAnEquation());

    // m = {0 .. 10; 5}: the model range is built from the slot's description.
    ASSERT_EQ(Assign(-1, "m = {0 .. 10; 5}"), 0);
    auto *m = dynamic_cast<ZModelRangeMeasurement *>(Source(1));
    ASSERT_NE(m, nullptr);
    ZDataSet *set = m->GetDataSet(m->GetRangeDataSetID());
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(m->UsesIncrement());
    ZDataValue last;
    ASSERT_GT(set->GetDataSize(), 1u);
    set->GetDataAtIndex(set->GetDataSize() - 1, last);
    EXPECT_EQ(last.GetNumber(), 10.0);

    // y = 2*A: a calculated measurement bound to its slot, an equation, visible.
    ASSERT_EQ(Assign(-1, "y = 2*A"), 0);
    ZData::IDataSource *y = Source(2);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetDataSourceType(), DST::Calculation);
    EXPECT_EQ(dynamic_cast<ZData::ICommonCalculationSource *>(y)->GetCalculationExpression(), c->GetExpression(2));
    EXPECT_TRUE(c->GetExpression(2)->IsClassifiedAsAnEquation());
    EXPECT_TRUE(y->IsVisible());

    // Destroying the container detaches every source before its expression goes.
    auto *yPart = dynamic_cast<ZData::ICommonCalculationSource *>(y);
    c->RemoveExpression(2, true, nullptr);
    EXPECT_EQ(yPart->GetCalculationExpression(), nullptr);
}

// A new name replacing a definition in a container without data sources makes the old name
// undefined and its dependants invalid; removing a definition does the same.
TEST_F(ZCalcScopeDefinitionTest, LostDefinitionsInvalidateTheirDependants) {
    ASSERT_EQ(Assign(-1, "a = 5"), 0);
    ASSERT_EQ(Assign(-1, "b = a + 1"), 0);
    ASSERT_EQ(Assign(2, "a*2"), 0);
    ASSERT_TRUE(c->GetScopedExpression(1)->IsExpressionValid(true));
    sheet->modified.clear();
    ZCalcTransactionInfo record(PreferredSourceBehavior::OwnEdit);
    ASSERT_TRUE(c->RemoveExpression(0, false, &record));
    EXPECT_EQ(Sym("a")->stype, SymbolType::SymUndefined);
    EXPECT_EQ(Sym("b")->stype, SymbolType::SymDeclared);
    // b (now slot 0) and a*2 read an undefined name now.
    EXPECT_EQ(c->GetScopedExpression(0)->GetExpressionValidity(), ExpressionValidity::ValidWithUndefinedSymbol);
    EXPECT_EQ(c->GetScopedExpression(1)->GetExpressionValidity(), ExpressionValidity::ValidWithUndefinedSymbol);
    EXPECT_TRUE(record.GetDependentExpressionChanged());
    EXPECT_EQ(record.NumInvalidatedSources(), 1); // b's source
    // The unassigned line (slot 2 before removal) was marked under the old numbering inside the
    // invalidation, then slots 0 and 1 after the erase.
    EXPECT_EQ(sheet->modified, std::vector<int>({2, 0, 1}));
}

// Over data sources as the user's sheet has them: a line that reads a name which loses its value
// (an undefined name, a refused circular or unparsed definition) loses its own, as its text typed
// anew would; a name that changes kind and back gives its readers their values again.
class ZCalcScopeLostValueTest : public ZCalcScopeDefinitionTest,
                                public testing::WithParamInterface<const char *> {};

TEST_P(ZCalcScopeLostValueTest, DependantsFollow) {
    const std::string change = GetParam();
    ASSERT_EQ(Assign(-1, "a = 1"), 0);
    ASSERT_EQ(Assign(-1, "b = a + 1"), 0);
    ASSERT_EQ(Assign(0, change.c_str()), 0);
    ZCalcScopedExpression *b = c->GetScopedExpression(1);
    const qint32 validity = b->GetExpressionValidity();
    const ResultType::Enum type = b->GetExpressionResultType();
    if (change != "a = A") {
        EXPECT_FALSE(IsSingleValueData(type));
    }
    ASSERT_EQ(Assign(-1, "b2 = a + 1"), 0);
    EXPECT_EQ(c->GetScopedExpression(2)->GetExpressionResultType(), type);
    if (change != "a = b") { // b2 reads a, but is on no cycle with it
        EXPECT_EQ(c->GetScopedExpression(2)->GetExpressionValidity(), validity);
    }
    ASSERT_EQ(Assign(0, "a = 3"), 0);
    EXPECT_EQ(b->GetExpressionValidity(), 0);
    EXPECT_EQ(b->GetExpressionValue(), 4.0);
    EXPECT_EQ(c->GetScopedExpression(2)->GetExpressionValue(), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, ZCalcScopeLostValueTest,
                         testing::Values("a = q", "a = b", "a = 1+", "a = A"));

} // namespace
