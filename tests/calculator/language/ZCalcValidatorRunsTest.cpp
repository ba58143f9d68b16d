#include "ParserFixture.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// References that name no run, to data sources with several runs, over a real repository.
class ZCalcValidatorRunsTest : public StartedRepositoryTest, protected ParserSetup {
protected:
    // A column with two runs, known to the repository, and a symbol of the given type for it.
    symbol *Column(const char *name, SymbolType::Enum type, int runs = 2) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        for (int i = 0; i < runs; ++i) {
            ExperimentUID set = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            column->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(i + 1));
        }
        mRepository->_AddDataSource(column);
        symbol *s = parser.GetContainerManager()->AddSymbol(name, ScopeType::User);
        s->stype = type;
        s->dataSourceId = id;
        return s;
    }
    int Validity(const char *text) {
        Parse(text);
        ZCalcValidator validator;
        ZCalcNodeArray refs, calls;
        validator.Validate(parser.GetStagedExpression()->GetRoot(), &refs, &calls, nullptr, nullptr);
        return validator.GetValidity();
    }
};

TEST_F(ZCalcValidatorRunsTest, AmbiguousRunsAreRefusedUnlessAllUserEntered) {
    symbol *p = Column("P", SymbolType::SymOtherData);
    Column("Q", SymbolType::SymOtherData);
    Column("U", SymbolType::SymUserEnteredData);
    Column("V", SymbolType::SymUserEnteredData);
    Column("S", SymbolType::SymOtherData, 1);

    bool tracksRuns = true;
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(p->dataSourceId, tracksRuns), 2u);
    EXPECT_FALSE(tracksRuns);
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(ExperimentUID(), tracksRuns), 0u);

    EXPECT_EQ(Validity("P + Q"), 42);
    EXPECT_EQ(Validity("P + U"), 42);
    EXPECT_EQ(Validity("U + V"), 0); // user-entered columns alone are read row by row
    EXPECT_EQ(Validity("P + S"), 0); // one source with several runs is not ambiguous
    EXPECT_EQ(Validity("P"), 0);
}

} // namespace
