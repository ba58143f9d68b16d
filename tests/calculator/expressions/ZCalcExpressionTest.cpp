#include "calculator/expressions/ZCalcExpression.h"

#include "../language/ColumnBundle.h"
#include "../language/ParserFixture.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbolArray.h"

#include <QUuid>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

namespace RT = ZCalcParserLib::ResultType;

} // namespace

// Constants and equations as choosers list them: a single value is an equation only when it
// depends on something; an expression not yet classified only when it is valid with undefined
// names and depends on something; series and model ranges always.
TEST(ZCalcExpression, ClassifiesEquations) {
    struct Case {
        const char *text;
        bool dependencies;
    };
    const Case texts[] = {{"3 + 4", false}, {"2x + z", true}, {"y = 5", false}, {"y = 2x + z", true}};
    ParserSetup setup;
    for (const Case &c : texts) {
        SCOPED_TRACE(c.text);
        setup.Parse(c.text);
        ZCalcExpression *expression = setup.parser.GetStagedExpression();
        ASSERT_NE(expression, nullptr);
        ASSERT_NE(expression->GetRoot(), nullptr);
        // What an expression depends on is known once the container determined it.
        EXPECT_FALSE(expression->OwnsDependencies());
        expression->DetermineDependencies();
        EXPECT_EQ(expression->OwnsDependencies(), c.dependencies);
        struct Kind {
            RT::Enum type;
            qint32 validity;
            bool equation;
        };
        const Kind kinds[] = {
            {RT::None, 1, c.dependencies},        {RT::None, 0, false},
            {RT::SingleValue, 0, c.dependencies}, {RT::AssignedSingleValue, 3, c.dependencies},
            {RT::DataSeries, 0, true},            {RT::ModelRange, 3, true},
            {RT::AssignedDataSeries, 0, true},    {RT::AssignedModelRange, 0, true},
        };
        for (const Kind &k : kinds) {
            SCOPED_TRACE(testing::Message() << "type " << int(k.type) << " validity " << k.validity);
            expression->GetResultInfo().resultType = k.type;
            expression->GetResultInfo().validity = k.validity;
            EXPECT_EQ(expression->IsClassifiedAsAnEquation(), k.equation);
        }
    }
    // Without a tree nothing depends on anything.
    ZCalcExpression empty(ExpressionConfigurationInfo(), nullptr, ExpressionResultInfo());
    EXPECT_FALSE(empty.OwnsDependencies());
}

namespace {

// An expression over a copy of a parsed tree, validated and prepared as a container would.
std::unique_ptr<ZCalcExpression> Prepared(ParserSetup &setup, const char *text, bool degrees = false) {
    setup.Parse(text);
    ZCalcExpression *staged = setup.parser.GetStagedExpression();
    ExpressionConfigurationInfo configuration;
    configuration.usesDegrees = degrees;
    auto expression = std::make_unique<ZCalcExpression>(
        configuration, ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
    expression->RefreshExpression(nullptr);
    return expression;
}

symbol *DataSymbol(ParserSetup &setup, const char *name) {
    symbol *s = setup.parser.GetContainerManager()->AddSymbol(name, ZCalcParserLib::ScopeType::User);
    s->stype = ZCalcParserLib::SymbolType::SymSensorData;
    s->isDataSource = true;
    s->dataSourceId = ExperimentUID(QUuid::createUuid());
    return s;
}

} // namespace

// Without a tree, or with a tree the validator refused, every query answers its "nothing" and no
// evaluation runs.
TEST(ZCalcExpression, EmptyOrRefusedExpressionAnswersNothing) {
    ParserSetup setup;
    std::vector<double> column{1.0, 2.0};
    ColumnBundle bundle;
    bundle.AddColumn(&column);
    ExpressionResultInfo valid;
    valid.validity = 0;
    valid.resultType = RT::SingleValue;
    std::vector<std::unique_ptr<ZCalcExpression>> empties;
    empties.push_back(std::make_unique<ZCalcExpression>());
    empties.push_back(std::make_unique<ZCalcExpression>(ExpressionConfigurationInfo(), nullptr, 0));
    empties.push_back(std::make_unique<ZCalcExpression>(ExpressionConfigurationInfo(), nullptr, valid));
    empties.push_back(std::make_unique<ZCalcExpression>(ExpressionConfigurationInfo(), nullptr, valid,
                                                        ExperimentUID(QUuid::createUuid())));
    setup.Parse("2 + 3");
    empties.push_back(std::make_unique<ZCalcExpression>(
        ExpressionConfigurationInfo(), ZCalcNodeHelper::RecCloneCalcNode(setup.parser.GetStagedExpression()->GetRoot()),
        qint32(ZCalcParserLib::ExpressionValidity::NoTree)));
    for (size_t i = 0; i < empties.size(); ++i) {
        SCOPED_TRACE(i);
        ZCalcExpression &e = *empties[i];
        const bool tree = e.GetRoot() != nullptr;
        EXPECT_EQ(e.GetResultInfo().validity, 4);
        EXPECT_EQ(e.UsesDataSource(), tree);
        EXPECT_EQ(e.ShouldCreateDataSource(), tree);
        bool validFlag = true;
        EXPECT_EQ(e.IsAnImmediateCalculation(validFlag), tree);
        EXPECT_FALSE(tree && validFlag);
        EXPECT_FALSE(e.IsAModelRange());
        // A stored type stands; none is deduced without a data source.
        EXPECT_EQ(e.GetExpressionType(true), i == 2 || i == 3 ? RT::SingleValue : RT::None);
        EXPECT_EQ(e.GetAssignmentSymbol(), nullptr);
        EXPECT_FALSE(e.OwnsDependencies());
        EXPECT_FALSE(e.CommitCalcDataSource());
        EXPECT_EQ(e.GetCalcName().isEmpty(), !tree);
        EXPECT_TRUE(e.RestoreExpressionEvaluationState());
        ZDataValue y(5.0);
        EXPECT_EQ(e.OnEvaluate(ZDataValue(1.0), y), 3); // the fourth has an evaluator, but no tree
        EXPECT_EQ(e.OnEvaluate(ZDataValue(1.0), QVector<ZData::CurveFit::Params>(), y), 3);
        ZDataPoint2D point;
        point.y = ZDataValue(5.0);
        EXPECT_EQ(e.OnEvaluate(ZData::NullSetID, 0, &bundle, false, point), 3);
        e.OnEvaluate(y);
        EXPECT_EQ(y.GetNumber(), 5.0);
        EXPECT_EQ(point.y.GetNumber(), 5.0);
        unsigned from = 77;
        EXPECT_FALSE(e.RequiresRecalculationFromIndex(ZData::NullSetID, 0, from));
        EXPECT_EQ(from, 77u);
        EXPECT_EQ(e.GetTransformHelper(), nullptr);
        ZExpressionDataDependencyInfo info;
        EXPECT_FALSE(e.GetExpressionDataDependency(0, info));
        EXPECT_FALSE(e.UpdateDataDependency(0, info));
        EXPECT_FALSE(e.PrepareOpenedExpression(nullptr, true, nullptr));
    }
}

// The point entry refuses what it cannot read: no bundle, a row at or past the aligned size, no
// evaluator (never validated, or deleted).
TEST(ZCalcExpression, PointEntryRefusesWhatItCannotRead) {
    ParserSetup setup;
    DataSymbol(setup, "A");
    std::unique_ptr<ZCalcExpression> e = Prepared(setup, "y = 3*A");
    ASSERT_EQ(e->GetResultInfo().validity, 0);
    ASSERT_EQ(e->GetNumDataDependencies(), 1);
    std::vector<double> column{1.0, 2.0, 4.0}, shorter{0.0, 0.0};
    ColumnBundle bundle;
    bundle.AddColumn(&column);
    bundle.AddColumn(&shorter); // the aligned size is 2
    QList<ZExpressionDataDependencyInfo> entries;
    e->GetExpressionDataDependencies(entries);
    entries[0].inputIndex = 0;
    e->DataDependencyInputIndicesReady(entries);
    struct Case {
        ZData::IDataBundlenD *bundle;
        unsigned row;
        int status;
        double y;
    };
    const Case cases[] = {{&bundle, 0, 0, 3.0}, {&bundle, 1, 0, 6.0},  {&bundle, 2, 4, -1.0},
                          {&bundle, 0xFFFFFFFFu, 4, -1.0}, {nullptr, 0, 4, -1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        ZDataPoint2D point;
        point.y = ZDataValue(-1.0);
        EXPECT_EQ(e->OnEvaluate(ZData::NullSetID, c.row, c.bundle, true, point), c.status);
        EXPECT_EQ(point.y.GetNumber(), c.y);
        if (c.status == 0) {
            EXPECT_EQ(point.x.GetNumber(), c.row + 1.0);
        }
    }
    e->DeleteExpression(false);
    ZDataPoint2D point;
    EXPECT_EQ(e->OnEvaluate(ZData::NullSetID, 0, &bundle, true, point), 3);
    EXPECT_EQ(e->GetRoot(), nullptr);
    EXPECT_EQ(e->GetEvaluator(), nullptr);
}

// The dependency list as the calculated measurement edits it; positions past the list change
// nothing.
TEST(ZCalcExpression, DependencyListEdits) {
    ParserSetup setup;
    symbol *a = DataSymbol(setup, "A");
    symbol *b = DataSymbol(setup, "B");
    std::unique_ptr<ZCalcExpression> e = Prepared(setup, "A + B");
    ASSERT_EQ(e->GetNumDataDependencies(), 2);
    const ExperimentUID time(QUuid::createUuid()), set1(QUuid::createUuid()), set2(QUuid::createUuid());

    // A new position appends the independent entry; an existing one only records the input.
    e->IndependentDataDependencyIdentified(2, time, 5);
    ZExpressionDataDependencyInfo info;
    ASSERT_TRUE(e->GetExpressionDataDependency(2, info));
    EXPECT_EQ(info.dataSource, time);
    EXPECT_EQ(info.baseUnit, ZData::UnitType::None);
    EXPECT_EQ(info.dataSet, ZData::NullSetID);
    EXPECT_EQ(info.inputIndex, 5);
    EXPECT_TRUE(info.independent);
    e->IndependentDataDependencyIdentified(0, a->dataSourceId, 6);
    EXPECT_EQ(e->GetIndependentInputIndex(), 6);
    EXPECT_EQ(e->GetNumDataDependencies(), 3);
    ASSERT_TRUE(e->GetExpressionDataDependency(0, info));
    EXPECT_FALSE(info.independent);

    // Cleared only with the matching position, source and input.
    e->ClearIndependentDataDependency(2, time, 5); // the independent input is 6 now
    e->ClearIndependentDataDependency(3, time, 6);
    e->ClearIndependentDataDependency(1, time, 6);
    EXPECT_EQ(e->GetNumDataDependencies(), 3);
    e->ClearIndependentDataDependency(2, time, 6);
    EXPECT_EQ(e->GetNumDataDependencies(), 2);
    EXPECT_EQ(e->GetIndependentInputIndex(), -1);

    // Data sets change only where source and old set match.
    e->DataDependencyDataSetChanged(1, b->dataSourceId, set1, set2);
    e->DataDependencyDataSetChanged(1, b->dataSourceId, ZData::NullSetID, set1);
    e->DataDependencyDataSetChanged(0, b->dataSourceId, ZData::NullSetID, set2);
    e->DataDependencyDataSetChanged(7, b->dataSourceId, ZData::NullSetID, set2);
    QList<ZExpressionDataDependencyInfo> withSets{info};
    e->GetExpressionDataSetDependencies(withSets); // appends
    ASSERT_EQ(withSets.size(), 2);
    EXPECT_EQ(withSets[1].dataSource, b->dataSourceId);
    EXPECT_EQ(withSets[1].dataSet, set1);

    // Input indices from a shorter list reach the entries at the same positions only.
    QList<ZExpressionDataDependencyInfo> ready;
    ready << ZExpressionDataDependencyInfo();
    ready[0].inputIndex = 9;
    e->DataDependencyInputIndicesReady(ready);
    QList<ZExpressionDataDependencyInfo> all;
    e->GetExpressionDataDependencies(all);
    EXPECT_EQ(all[0].inputIndex, 9);
    EXPECT_EQ(all[1].inputIndex, -1);
    // The data-set entry of the list is unchanged by the input indices.
    EXPECT_EQ(all[1].dataSet, set1);
}

// A new unit for an input rewrites the reference nodes that read that source in the old unit;
// a unit no node holds rewrites nothing, and the entry is replaced all the same.
TEST(ZCalcExpression, UpdateDataDependencyRewritesMatchingUnits) {
    ParserSetup setup;
    symbol *a = DataSymbol(setup, "A");
    std::unique_ptr<ZCalcExpression> e = Prepared(setup, "A + A");
    const ZCalcNodeArray &refs = e->GetReferenceNodes();
    ASSERT_EQ(refs.GetNodeCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASTNode *unit = ZCalcNodeHelper::NewCalcNode(ZCalcParserLib::NodeType::Unit);
        unit->left.integer = i == 0 ? ZData::UnitType::m : ZData::UnitType::cm;
        refs[i]->right.node = unit;
    }
    e->RefreshExpression(nullptr);
    ASSERT_EQ(e->GetNumDataDependencies(), 2);
    ZExpressionDataDependencyInfo info;
    e->GetExpressionDataDependency(0, info);
    EXPECT_EQ(info.baseUnit, ZData::UnitType::m);

    ZExpressionDataDependencyInfo wanted = info;
    wanted.baseUnit = ZData::UnitType::km;
    EXPECT_TRUE(e->UpdateDataDependency(0, wanted));
    EXPECT_EQ(e->GetReferenceNodes()[0]->right.node->left.integer, ZData::UnitType::km);
    EXPECT_EQ(e->GetReferenceNodes()[1]->right.node->left.integer, ZData::UnitType::cm);

    // An entry of the same source in no unit (the independent one), which no node holds: the
    // nodes stay, the entry is replaced.
    e->IndependentDataDependencyIdentified(2, a->dataSourceId, 4);
    wanted.baseUnit = ZData::UnitType::um;
    EXPECT_TRUE(e->UpdateDataDependency(2, wanted));
    EXPECT_EQ(e->GetReferenceNodes()[0]->right.node->left.integer, ZData::UnitType::km);
    EXPECT_EQ(e->GetReferenceNodes()[1]->right.node->left.integer, ZData::UnitType::cm);
    e->GetExpressionDataDependency(2, info);
    EXPECT_EQ(info.baseUnit, ZData::UnitType::um);
    // The cm input moves to mm with its node.
    wanted.baseUnit = ZData::UnitType::mm;
    EXPECT_TRUE(e->UpdateDataDependency(1, wanted));
    EXPECT_EQ(e->GetReferenceNodes()[1]->right.node->left.integer, ZData::UnitType::mm);
    EXPECT_EQ(e->GetReferenceNodes()[0]->right.node->left.integer, ZData::UnitType::km);
    EXPECT_FALSE(e->UpdateDataDependency(3, wanted));
}

// The angle unit reaches the values only of expressions with angle functions; NaN always counts
// as changed; the decimal comma changes nothing; timer mode is stored and reported.
TEST(ZCalcExpression, ConfigurationChanges) {
    ParserSetup setup;
    struct Case {
        const char *text;
        bool angles;
        double radians, degrees; // the single value in each unit
    };
    const Case cases[] = {{"sin(30)", true, std::sin(30.0), 0.5},
                          {"0/0 + cos(0)", true, NAN, NAN},
                          {"2 + 3", false, 5.0, 5.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<ZCalcExpression> e = Prepared(setup, c.text);
        ASSERT_EQ(e->GetResultInfo().validity, 0);
        EXPECT_EQ((e->GetResultInfo().behaviourFlags & ZCalcParserLib::BehaviourFlag::AngleDependent) != 0, c.angles);
        ExpressionConfigurationInfo configuration = e->GetConfiguration();
        bool affected = false, changed = true;
        configuration.usesDecimalComma = true;
        EXPECT_FALSE(e->SetConfiguration(configuration, false, affected, changed));
        EXPECT_FALSE(affected || changed);
        EXPECT_FALSE(e->GetConfiguration().usesDecimalComma);
        for (bool degrees : {true, false, true}) {
            configuration.usesDegrees = degrees;
            affected = false;
            EXPECT_EQ(e->SetConfiguration(configuration, false, affected, changed), c.angles);
            EXPECT_EQ(affected, c.angles);
            EXPECT_EQ(changed, c.angles);
            EXPECT_EQ(e->GetConfiguration().usesDegrees, degrees);
            const double expected = degrees ? c.degrees : c.radians;
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(e->GetResultInfo().value));
            else
                EXPECT_NEAR(e->GetResultInfo().value, expected, 1e-15);
        }
        configuration.usesTimerMode = true;
        EXPECT_TRUE(e->SetConfiguration(configuration, false, affected, changed));
        EXPECT_TRUE(e->GetConfiguration().usesTimerMode);
        EXPECT_FALSE(changed);
        // Recomputing a NaN reports a change every time.
        const double before = e->GetResultInfo().value;
        e->OnEvaluate();
        EXPECT_EQ(std::isnan(before), std::isnan(e->GetResultInfo().value));
    }
}

// Function-style evaluation feeds the argument to the expression's input symbol; an assigned
// single value reaches its symbol; dependencies follow the definition.
TEST(ZCalcExpression, FunctionStyleAndSingleValues) {
    ParserSetup setup;
    symbol *x = setup.parser.GetContainerManager()->AddSymbol("x", ZCalcParserLib::ScopeType::User);
    x->stype = ZCalcParserLib::SymbolType::SymInputValue;
    x->value = 0.0;
    // Read as a data input that no bundle supplies, so the evaluator falls back on its value.
    x->dataSourceId = ExperimentUID(QUuid::createUuid());
    for (const char *text : {"f = 2*x + 1", "2*x + 1"}) {
        SCOPED_TRACE(text);
        std::unique_ptr<ZCalcExpression> e = Prepared(setup, text);
        ZCalcSymbolArray dependencies;
        e->RetrieveDependencies(dependencies);
        ASSERT_EQ(dependencies.GetSymbolCount(), 1);
        EXPECT_EQ(dependencies[0], x);
        EXPECT_TRUE(e->OwnsDependencies());
        for (double v : {3.0, -0.5, 1e300}) {
            ZDataValue inout(v);
            e->OnEvaluate(inout);
            EXPECT_EQ(inout.GetNumber(), 2 * v + 1);
        }
        ZDataValue imaginary(4.0);
        imaginary.SetFlags(ZData::DataValueKind::Imaginary);
        e->OnEvaluate(imaginary);
        EXPECT_TRUE(std::isnan(imaginary.GetNumber()));
    }
    std::unique_ptr<ZCalcExpression> c = Prepared(setup, "c = 6*7");
    symbol *assigned = c->GetAssignmentSymbol();
    ASSERT_NE(assigned, nullptr);
    assigned->value = 0.0;
    c->OnEvaluate(); // the value validation found stands: nothing to pass on
    EXPECT_EQ(assigned->value, 0.0);
    c->GetResultInfo().value = 1.0;
    c->OnEvaluate();
    EXPECT_EQ(c->GetResultInfo().value, 42.0);
    EXPECT_EQ(assigned->value, 42.0);
    EXPECT_EQ(assigned->definition, c->GetRoot());
    c.reset(); // its symbol no longer points at the freed tree
    EXPECT_EQ(assigned->definition, nullptr);
}
