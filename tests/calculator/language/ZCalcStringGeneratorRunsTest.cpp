/*
 * Builds reference trees by hand for a measurement held in a started repository and checks that
 * the generated text names the unit and the run as that repository does. A measurement with two
 * runs is registered, a symbol is tied to it by id, and for each case a Reference node over a Unit
 * node, with or without a DataGroup node below, goes to the generator. The expected text is put
 * together from the names the repository gives, so the test spells out no unit names of its own.
 */
#include "ParserFixture.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "data/storage/IDataInfo.h"
#include "support/FakeUnitCatalogue.h"
#include "data/measurements/UnitInfo.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// The unit and run a reference names are written as the repository names them.
class ZCalcStringGeneratorRunsTest : public StartedRepositoryTest, protected ParserSetup {
protected:
    FakeUnitCatalogue mUnits; // before the repository starts
};

TEST_F(ZCalcStringGeneratorRunsTest, UnitAndRunTextsAreTheRepositorysNames) {
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                   ZData::IndependentVariableType::Enum(2), false);
    column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
    // Run numbers start at 1, which leaves 0 free to mean "no run" in the cases below.
    for (unsigned number : {1u, 2u}) {
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Trial %1").arg(number), number);
        ASSERT_FALSE(set.IsNull());
    }
    mRepository->_AddDataSource(column);
    const ZData::DataParameter::DataGroup::Enum group = column->GetDataGroup();

    symbol *s = parser.GetContainerManager()->AddSymbol("[Distance]", ScopeType::User);
    s->stype = SymbolType::SymOtherData;
    s->isDataSource = true;
    // The id is the link between the tree and the repository: with another id here, the names
    // looked up through column below would not be those of the symbol's source.
    s->dataSourceId = id;

    QList<ZData::UnitInfo> units;
    mRepository->GetDataSource(id)->GetListOfValidUnits(units);
    ASSERT_GE(units.size(), 2);

    struct Case {
        int unit;          // -1: no unit
        unsigned run;      // 0: no run
        bool expectUnit, expectRun;
    };
    const Case cases[] = {{ZData::UnitType::cm, 2, true, true}, {ZData::UnitType::m, 1, true, true},
                          {ZData::UnitType::cm, 0, true, false}, {-1, 2, false, true},
                          // A unit or run the source does not know is not named.
                          {ZData::UnitType::N, 1, false, true}, {ZData::UnitType::cm, 7, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " " << c.run);
        ASTNode *qualifier = ZCalcNodeHelper::NewCalcNode(NodeType::Unit);
        qualifier->left.integer = c.unit;
        if (c.run != 0) {
            // The run hangs below the Unit node, so a Unit node is built even for unit -1; with
            // run 0 its right side gets no DataGroup node.
            ASTNode *groupNode = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup);
            groupNode->left.integer = group;
            groupNode->right.unsignedInteger = c.run;
            qualifier->right.node = groupNode;
        }
        ASTNode *reference = ZCalcNodeHelper::NewCalcNode(NodeType::Reference);
        reference->left.sym = s;
        reference->right.node = qualifier;

        // What the repository calls them.
        QString unit, run;
        for (const ZData::UnitInfo &info : units) {
            if (info.mUnitType == c.unit)
                unit = info.mName;
        }
        if (ZData::IDataInfo *set = column->GetDataInfo(group, c.run))
            run = set->GetName();
        // These two checks keep the comparison from passing emptily: if the repository knew no
        // names, the expected text would shrink to [Distance] and a generator that drops both
        // qualifiers would match it.
        EXPECT_EQ(!unit.isEmpty(), c.expectUnit);
        EXPECT_EQ(!run.isEmpty(), c.expectRun);

        QString expected = QStringLiteral("Distance");
        if (!unit.isEmpty())
            expected += QStringLiteral(" (") + unit + QLatin1Char(')');
        // For unit -1 and run 2 the text is Distance, a comma and the name of run 2, in brackets.
        // For cm and run 7, which was not created, just the unit in parentheses follows Distance.
        if (!run.isEmpty())
            expected += QStringLiteral(", ") + run;
        expected = QLatin1Char('[') + expected + QLatin1Char(']');
        if (unit.isEmpty() && run.isEmpty())
            expected = QStringLiteral("[Distance]");

        ExpressionConfigurationInfo config;
        ZCalcStringGenerator generator(config, reference, nullptr, false, false, false, false, false);
        generator.mDirectionMarks = false;
        QString out;
        generator.GenerateInfixString(out);
        EXPECT_EQ(out, expected);
        ZCalcNodeHelper::DestroyCalcNode(reference, true);
    }
}

} // namespace
