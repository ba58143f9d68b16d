/*
 * Follows the data source behind a calculator expression through creation, commit, adoption,
 * handover and removal in a real repository, and checks the helper functions that query or notify
 * such sources. The fixture supplies columns A and T and a constant K, each linked to a parser
 * symbol by its source id. Tests parse a text, take a validated copy of the staged expression, and
 * then create and commit its source in that order. A committed source leaves the repository with
 * its expression unless it is decoupled first. Recording doubles for the measurement and the
 * import repositories log their calls, so that order and arguments can be compared as text.
 */
#include "../language/ParserFixture.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IImmediateCalculation.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/locale/ZNumberFormatter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZCalcParserLib;
namespace DST = ZData::DataSourceType;

namespace {

// A calculated measurement that records what the calculator asks of it.
class RecordingCalculationMeasurement : public ZCalculationMeasurement {
public:
    using ZCalculationMeasurement::ZCalculationMeasurement;
    void ReevaluateExpression(bool now) override { calls << (now ? "reevaluate now" : "reevaluate"); }
    void AbortExpressionEvaluation() override { calls << "abort"; }
    void ShowBundleDiagram(IDiagramScene *) override { calls << "diagram"; }
    // The only override that also calls the base class, so that GetCalculationExpression still
    // returns what was set. The entry reads as non-null, a, b: "expression 1 1 0" means an
    // expression was given with a true and b false.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool a, bool b) override {
        calls << QStringLiteral("expression %1 %2 %3").arg(expression != nullptr).arg(a).arg(b);
        ZCalculationMeasurement::SetCalculationExpression(expression, a, b);
    }
    void NotifyCalculationMorphing(const ExperimentUID &, bool prefer) override {
        calls << QStringLiteral("morphing %1").arg(prefer);
    }
    // In call order; the helper test clears it between sections so that each comparison starts
    // from an empty list.
    QStringList calls;
};

// An import repository that knows one identifier and notes every question.
class RecordingImportRepository : public IImportRepository {
public:
    RecordingImportRepository(const char *name, ExperimentUID known, bool answers, ExperimentUID runSet)
        : mName(name)
        , mKnown(known)
        , mRunSet(runSet)
        , mAnswers(answers) {}
    // Logs before deciding, so a refused question leaves a trace too. The answer is yes only when
    // this repository is set to answer and the id is the one it knows.
    bool GetDataSourceType(const ExperimentUID &id, ZData::DataSourceType::Enum &type) override {
        log << mName + " type";
        if (!mAnswers || id != mKnown)
            return false;
        type = DST::Calculation;
        return true;
    }
    // This query and the others that just return false are not logged, so a call to one of them
    // would not show up in the compared list.
    bool GetUnitType(const ExperimentUID &, const QString &, ZData::UnitType::Enum &) override { return false; }
    bool GetDataSetForRunName(const ExperimentUID &, const QString &, ExperimentUID &) override { return false; }
    bool GetDataGroupAndNumber(const ExperimentUID &, const ExperimentUID &, ZData::DataParameter::DataGroup::Enum &,
                               quint32 &) override {
        return false;
    }
    bool GetDataSetForDataGroup(const ExperimentUID &source, ZData::DataParameter::DataGroup::Enum, quint32 number,
                                ExperimentUID &set) override {
        // The run number is part of the entry, which shows that the number in the reference node
        // reached this call.
        log << mName + QStringLiteral(" set %1").arg(number);
        if (!mAnswers || source != mKnown)
            return false;
        set = mRunSet;
        return true;
    }
    bool GetNumDataSets(const ExperimentUID &id, qint32 &count, bool &tracksRuns) override {
        log << mName + " sets";
        if (!mAnswers || id != mKnown)
            return false;
        // Seven is the count the import test expects back; with tracksRuns set to true it shows
        // that both outputs are passed on.
        count = 7;
        tracksRuns = true;
        return true;
    }
    bool GetFunctionAliases(QList<ZCalcFunctionAlias> &) override { return false; }
    bool GetDelayComputation(const ExperimentUID &) override { return false; }

    // Shared by all instances, because the test needs the order of questions across repositories
    // and not one list for each. Entries survive from test to test, so a user has to clear it
    // first.
    static QStringList log;

private:
    QString mName;
    ExperimentUID mKnown;
    ExperimentUID mRunSet;
    bool mAnswers;
};
QStringList RecordingImportRepository::log;

class ZCalcExpressionSourcesTest : public StartedRepositoryTest, protected ParserSetup {
protected:
    // The base set-up runs first because the columns and the constant are added to mRepository. A
    // gets one run and T two, which lets a reference name run 2 of T.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mA = Measurement("A", 1);
        mT = Measurement("T", 2);
        const ZDataToken token = mRepository->AddExperimentalConstant(QStringLiteral("K"), ZDataValue(2.5), true);
        mK = parser.GetContainerManager()->AddSymbol("K", ScopeType::User);
        mK->stype = SymbolType::SymConstant;
        mK->isDataSource = true;
        mK->value = 2.5;
        // The constant's id comes from the token returned by the repository, whereas the columns
        // are built with an id made beforehand.
        mK->dataSourceId = token.GetDataSourceID();
        ASSERT_FALSE(mK->dataSourceId.IsNull());
    }

    // An id from here is unknown to the repository until a source is added under it, so tests also
    // use a new one as an id that nobody has.
    static ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

    // A user-entered column in metres with numbered runs, and its data-source symbol.
    symbol *Measurement(const char *name, unsigned runs) {
        const ExperimentUID id = NewID();
        // The column and the symbol below share this id; it is the only link from a name in an
        // expression to the stored data.
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        // Runs are numbered from 1, which leaves 0 free to mean "no run" in Qualify.
        for (unsigned number = 1; number <= runs; ++number) {
            ExperimentUID set;
            column->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(number), number);
        }
        mRepository->_AddDataSource(column);
        symbol *s = parser.GetContainerManager()->AddSymbol(name, ScopeType::User);
        s->stype = SymbolType::SymUserEnteredData;
        s->isDataSource = true;
        s->dataSourceId = id;
        return s;
    }

    // An expression over a copy of the staged tree, validated and prepared.
    std::unique_ptr<ZCalcExpression> Take(const char *text) {
        Parse(text);
        ZCalcExpression *staged = parser.GetStagedExpression();
        EXPECT_NE(staged, nullptr);
        // The copy is separate from the tree the parser holds, so a test can change its nodes and
        // destroy the expression without touching the staged one.
        auto expression = std::make_unique<ZCalcExpression>(
            staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
        ZCalcValidator validator;
        expression->ValidateExpression(validator, nullptr, true);
        return expression;
    }

    // A unit qualifier on a reference node, naming a run when number is not 0.
    void Qualify(ASTNode *reference, int unit, const symbol *s, unsigned number) {
        ASSERT_EQ(reference->type, NodeType::Reference);
        // Builds a Unit node that holds the unit on its left and, for a run, a DataGroup node on
        // its right with the source's group and the run number. Unit -1 with run 2 on T gives
        // Unit(-1) over DataGroup(group of T, 2), a qualifier that names a run but no unit.
        ASTNode *qualifier = ZCalcNodeHelper::NewCalcNode(NodeType::Unit);
        qualifier->left.integer = unit;
        if (number != 0) {
            ASTNode *group = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup);
            group->left.integer = mRepository->GetDataSource(s->dataSourceId)->GetDataGroup();
            group->right.unsignedInteger = number;
            qualifier->right.node = group;
        }
        // The previous qualifier is destroyed before its pointer is overwritten; afterwards
        // nothing would refer to it.
        ZCalcNodeHelper::DestroyCalcNode(reference->right.node, true);
        reference->right.node = qualifier;
    }

    FakeUnitCatalogue mUnits; // before the repository starts
    symbol *mA = nullptr;
    symbol *mT = nullptr;
    symbol *mK = nullptr;
};

// One expression of each kind through creation and commit over the real repository: the type of
// data source its flag words ask for, its name, the id its symbol takes, the inputs it reads and
// the input each reference node is given. The trees are copies without the typed blanks, so an
// unassigned expression's name is its infix text without them.
TEST_F(ZCalcExpressionSourcesTest, CreatesAndCommitsItsDataSource) {
    struct Case {
        const char *text;
        int unit, run;      // qualifier on the first reference (unit -2: none)
        quint64 forceFlags; // extra behaviour bits
        int sourceType;
        const char *name;
        int entries;
        std::vector<int> inputs; // per reference node, in tree order; -1: not an input
        bool aligned;
    };
    // Inputs are shared only when source and qualifier agree. Plain "A + A" therefore has one
    // entry that both nodes use, while cm on the first A makes two entries over the same column,
    // with indices 0 and 1.
    const Case cases[] = {
        {"y = 3*A", -2, 0, 0, DST::Calculation, "y", 1, {0}, false},
        {"A + A", -2, 0, 0, DST::Calculation, "A+A", 1, {0, 0}, false},
        {"A + A", ZData::UnitType::cm, 0, 0, DST::Calculation, "A+A", 2, {0, 1}, false},
        {"A + T", -1, 0, 0, DST::Calculation, "A+T", 2, {0, 1}, false},
        {"T + A", -1, 2, 0, DST::Calculation, "T+A", 2, {0, 1}, false},
        {"smooth(5, A)", -2, 0, 0, DST::Calculation, "smooth(5,A)", 1, {0}, true},
        // Beside another reference the transform reads a hidden calculation's source (input 0),
        // and A is an input of that calculation (-2).
        {"smooth(5, A) + T", -2, 0, 0, DST::Calculation, "smooth(5,A)+T", 2, {-2, 1}, true},
        {"z = 2*K", -2, 0, 0, DST::ImmediateCalculation, "z", 0, {-1}, false},
        {"4 + 5", -2, 0, 0, DST::ImmediateCalculation, "4+5", 0, {}, false},
        {"r = {0 .. 10; 1}", -2, 0, 0, DST::ModelRange, "r", 0, {}, false},
        // Asking for a measurement wins over the model range.
        {"q = {0 .. 10; 1}", -2, 0, BehaviourFlag::ForceMeasurement, DST::Calculation, "q", 0, {}, false},
        // A plain variable is no input.
        {"2*v", -2, 0, BehaviourFlag::ForceMeasurement, DST::Calculation, "2*v", 0, {-1}, false},
    };
    // Added before the loop so that "2*v" finds the name. It has a value but is not marked as a
    // data source, which is why its reference gets no input.
    symbol *v = parser.GetContainerManager()->AddSymbol("v", ScopeType::User);
    v->stype = SymbolType::SymVariable;
    v->value = 1.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " unit " << c.unit << " run " << c.run);
        std::unique_ptr<ZCalcExpression> expression = Take(c.text);
        ASSERT_TRUE(IsValidExpression(expression->GetResultInfo().validity)) << expression->GetResultInfo().validity;
        ZCalcNodeArray found;
        // The nodes are gathered before any qualifier is attached. Qualify replaces only what
        // hangs below a reference, so these pointers stay usable.
        ZCalcNodeHelper::FindDescendantNodes(expression->GetRoot(), NodeType::Reference, NodeType::DataGroup, found);
        std::vector<ASTNode *> references;
        for (int i = 0; i < found.GetNodeCount(); ++i)
            references.push_back(found[i]);
        // Later loops index c.inputs by reference position, so a difference in length has to stop
        // the test here.
        ASSERT_EQ(references.size(), c.inputs.size());
        // -2 leaves the reference bare, while -1 still attaches a qualifier. The qualifier must be
        // in place before the source is created, because the input list checked below depends on
        // it.
        if (c.unit != -2)
            Qualify(references.front(), c.unit, references.front()->left.sym, unsigned(c.run));
        expression->SetExpressionFlags(c.forceFlags, 0);

        // True means that a commit is still to follow. Asked to commit at once, the same call
        // returns false, as the next test shows.
        ASSERT_TRUE(expression->CreateCalcDataSource(false));
        ZData::IDataSource *source = expression->GetCalculationDataSource();
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(expression->GetDataSourceID().IsNull()); // not committed yet
        EXPECT_EQ(int(source->GetDataSourceType()), c.sourceType);
        EXPECT_EQ(source->GetLongName(), QString::fromUtf8(c.name));
        EXPECT_EQ(expression->GetCalcName(), QString::fromUtf8(c.name));

        ASSERT_TRUE(expression->CommitCalcDataSource());
        const ExperimentUID id = expression->GetDataSourceID();
        EXPECT_FALSE(id.IsNull());
        EXPECT_EQ(mRepository->GetDataSource(id), source);
        // Only the texts with "name =" have an assignment symbol. The others have no name to carry
        // the id and skip this check.
        if (symbol *assigned = expression->GetAssignmentSymbol()) {
            EXPECT_EQ(assigned->dataSourceId, id);
        }
        // Committing again leaves the repository's source alone.
        EXPECT_TRUE(expression->CommitCalcDataSource());
        EXPECT_EQ(mRepository->GetDataSource(id), source);

        QList<ZExpressionDataDependencyInfo> entries;
        expression->GetExpressionDataDependencies(entries);
        ASSERT_EQ(entries.size(), c.entries);
        for (size_t i = 0; i < references.size(); ++i) {
            ASTNode *node = references[i];
            // This reference is read by the hidden calculation, so its index 0 counts within that
            // calculation's inputs. In this expression's own list, entry 0 is the hidden source,
            // and comparing it with A would fail.
            if (c.inputs[i] == -2) {
                EXPECT_EQ(node->state, EvaluationState::MeasurementData);
                EXPECT_EQ(int(ZCalcParserLib::LowBits(node->value)), 0);
                continue;
            }
            if (c.inputs[i] < 0) {
                EXPECT_NE(node->state, EvaluationState::MeasurementData);
                continue;
            }
            EXPECT_EQ(node->state, EvaluationState::MeasurementData);
            // A node that reads measured data keeps the index of its input in the low bits of its
            // value.
            EXPECT_EQ(int(ZCalcParserLib::LowBits(node->value)), c.inputs[i]);
            const ZExpressionDataDependencyInfo &entry = entries.at(c.inputs[i]);
            EXPECT_EQ(entry.dataSource, node->left.sym->dataSourceId);
            const ASTNode *qualifier = node->right.node;
            // No qualifier and a qualifier with unit -1 give the same entry: -1, no particular
            // unit.
            EXPECT_EQ(int(entry.baseUnit), qualifier != nullptr ? qualifier->left.integer : -1);
            if (qualifier != nullptr && qualifier->right.node != nullptr) {
                // The entry holds a data set id and not a run number, so the expected id is looked
                // up from the group and number in the qualifier.
                const ExperimentUID expected = mRepository->GetDataSetIDFromDataGroupID(
                    entry.dataSource, ZData::DataParameter::DataGroup::Enum(qualifier->right.node->left.integer),
                    qualifier->right.node->right.unsignedInteger);
                EXPECT_FALSE(expected.IsNull());
                EXPECT_EQ(entry.dataSet, expected);
            } else {
                EXPECT_EQ(entry.dataSet, ZData::NullSetID);
            }
        }
        QList<ZExpressionDataDependencyInfo> withSets;
        expression->GetExpressionDataSetDependencies(withSets);
        // This list leaves out inputs that name no run. Only "T + A" with run 2 contributes an
        // entry.
        EXPECT_EQ(withSets.size(), c.run != 0 ? 1 : 0);
        EXPECT_EQ(expression->GetAlignedTransformNode() != nullptr, c.aligned);
        EXPECT_EQ(expression->GetTransformHelper() != nullptr, c.aligned);
        if (c.aligned) {
            EXPECT_EQ(expression->GetAlignedTransformNode()->type, NodeType::TransformCall);
        }

        // Gone with the expression, kept for recovery.
        expression.reset();
        // The id was copied out earlier and is all that is used from here on; the node pointers
        // belonged to the destroyed tree.
        EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
        EXPECT_NE(mRepository->GetDeletedDataSource(id), nullptr);
    }
}

// A source made and never committed is the expression's: it goes with it and the repository
// never hears of it.
TEST_F(ZCalcExpressionSourcesTest, UncommittedSourceGoesWithTheExpression) {
    // Counted before the inner scope, so that a source left behind by either creation would raise
    // the number read after it.
    const int before = mRepository->GetNumDataSources(DST::Calculation);
    {
        std::unique_ptr<ZCalcExpression> expression = Take("y = 3*A");
        ASSERT_TRUE(expression->CreateCalcDataSource(false));
        ASSERT_TRUE(expression->CreateCalcDataSource(false)); // the first one is dropped
    }
    EXPECT_EQ(mRepository->GetNumDataSources(DST::Calculation), before);
    // Committed at once: no commit pending, the id is known.
    std::unique_ptr<ZCalcExpression> now = Take("y = 3*A");
    EXPECT_FALSE(now->CreateCalcDataSource(true));
    ASSERT_NE(now->GetCalculationDataSource(), nullptr);
    EXPECT_EQ(mRepository->GetDataSource(now->GetDataSourceID()), now->GetCalculationDataSource());
}

// Adopting: a live source, a removed one restored on request, and one nobody has.
TEST_F(ZCalcExpressionSourcesTest, AdoptsRestoresOrGoesWithout) {
    std::unique_ptr<ZCalcExpression> first = Take("y = 3*A");
    // Created and committed so that the repository holds a live source under a known id for the
    // second expression to adopt.
    first->CreateCalcDataSource(false);
    first->CommitCalcDataSource();
    const ExperimentUID id = first->GetDataSourceID();
    symbol *y = first->GetAssignmentSymbol();
    // Without this, destroying the first expression would take its source out of the repository,
    // as the creation test shows.
    first->DecoupleDataSource(); // the next definition of y takes the source over
    first.reset();
    ASSERT_NE(mRepository->GetDataSource(id), nullptr);

    std::unique_ptr<ZCalcExpression> second = Take("y = 4*A + T");
    // Restore is off, which is enough because the source is still live. The expression ends up
    // with the same id and object, and its assignment symbol is given the id as well.
    second->AdoptCalcDataSource(id, false);
    EXPECT_EQ(second->GetDataSourceID(), id);
    EXPECT_EQ(second->GetCalculationDataSource(), mRepository->GetDataSource(id));
    EXPECT_EQ(second->GetAssignmentSymbol()->dataSourceId, id);
    // The inputs come from the new text, A and T, and not from the adopted source, which was made
    // for "y = 3*A".
    EXPECT_EQ(second->GetNumDataDependencies(), 2);

    // Removed for recovery: adopting without restore goes without, with restore brings it back.
    second->RemoveDataSource(true);
    EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
    y = second->GetAssignmentSymbol();
    // Cleared by hand so that the following checks can tell whether adopting wrote the id: it
    // stays null when the source is not found and is filled in when it is restored.
    y->dataSourceId = ExperimentUID();
    second->AdoptCalcDataSource(id, false);
    EXPECT_EQ(second->GetCalculationDataSource(), nullptr);
    EXPECT_TRUE(second->GetDataSourceID().IsNull());
    EXPECT_TRUE(y->dataSourceId.IsNull()); // nothing else changed
    EXPECT_EQ(second->GetNumDataDependencies(), 2);
    second->AdoptCalcDataSource(id, true);
    EXPECT_EQ(second->GetCalculationDataSource(), mRepository->GetDataSource(id));
    EXPECT_NE(second->GetCalculationDataSource(), nullptr);
    EXPECT_EQ(y->dataSourceId, id);

    // An id the repository never had.
    second->DecoupleDataSource();
    second->AdoptCalcDataSource(NewID(), true);
    EXPECT_EQ(second->GetCalculationDataSource(), nullptr);
    EXPECT_TRUE(second->GetDataSourceID().IsNull());
}

// The helper's questions and notices, against the real repository and a recording calculated
// measurement.
TEST_F(ZCalcExpressionSourcesTest, HelperAsksAndTellsTheRightSource) {
    const ExperimentUID calcId = NewID();
    // Added to the repository under calcId, so that the helper, which is given only ids, reaches
    // this recording object.
    auto *recording = new RecordingCalculationMeasurement(calcId);
    recording->SetLongName(QStringLiteral("old name"));
    mRepository->AddDataSource(recording);
    ASSERT_EQ(mRepository->GetDataSource(calcId), recording);

    // Result types: calculated measurement 2 or 5, a column 0, nothing 0.
    EXPECT_EQ(ZCalcExpressionHelper::GetResultType(calcId, false), ResultType::DataSeries);
    EXPECT_EQ(ZCalcExpressionHelper::GetResultType(calcId, true), ResultType::AssignedDataSeries);
    EXPECT_EQ(ZCalcExpressionHelper::GetResultType(mA->dataSourceId, false), ResultType::None);
    EXPECT_EQ(ZCalcExpressionHelper::GetResultType(NewID(), true), ResultType::None);
    // Starts as true so that the false checked afterwards must have been written by the call.
    bool modelRange = true;
    EXPECT_TRUE(ZCalcExpressionHelper::IsMeasurementType(recording, modelRange));
    EXPECT_FALSE(modelRange);
    EXPECT_FALSE(ZCalcExpressionHelper::IsMeasurementType(mRepository->GetDataSource(mK->dataSourceId), modelRange));
    EXPECT_FALSE(ZCalcExpressionHelper::IsMeasurementType(nullptr, modelRange));

    // Logged as "reevaluate" without "now". The immediate form appears further down, when a source
    // is reconnected with the prepare argument set.
    ZCalcExpressionHelper::ReevaluateMeasurementExpression(calcId, nullptr);
    ZCalcExpressionHelper::AbortExpressionEvaluation(calcId);
    EXPECT_TRUE(ZCalcExpressionHelper::ShowBundleDiagram(nullptr, calcId));
    EXPECT_FALSE(ZCalcExpressionHelper::ShowBundleDiagram(nullptr, mA->dataSourceId));
    ZCalcExpressionHelper::AbortExpressionEvaluation(mA->dataSourceId); // not a calculation: nothing
    EXPECT_EQ(recording->calls, QStringList({"reevaluate", "abort", "diagram"}));
    recording->calls.clear();

    // An expression over that source draws its bundle and hands it the calculation interface
    // once it is valid after a refresh.
    struct Calculation : ZCalculationSupport::ICalculationExpression {
        int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
        bool IsClassifiedAsAnEquation() override { return true; }
        bool PrefersToBeVisible() override { return true; }
    } calculation;
    {
        Parse("3*A");
        ExpressionResultInfo info = parser.GetStagedExpression()->GetResultInfo();
        // Given an id at construction, the expression finds its existing source by itself; neither
        // create nor adopt is called.
        ZCalcExpression over(ExpressionConfigurationInfo(),
                             ZCalcNodeHelper::RecCloneCalcNode(parser.GetStagedExpression()->GetRoot()), info, calcId);
        EXPECT_EQ(over.GetCalculationDataSource(), recording);
        EXPECT_NE(over.GetEvaluator(), nullptr);
        EXPECT_TRUE(over.ShowExpressionBundleDiagram(nullptr));
        over.RefreshExpression(&calculation);
        EXPECT_EQ(recording->GetCalculationExpression(), static_cast<ZCalculationSupport::ICalculationExpression *>(&calculation));
        // Takes the address of the local object out of the measurement again, which gives the
        // "expression 0 1 0" entry.
        over.SetCalculationMeasurementExpression(nullptr);
        // Destroying the expression would otherwise remove the recording source, which the
        // sections below still use.
        over.DecoupleDataSource(); // the source stays in the repository
    }
    EXPECT_EQ(recording->calls, QStringList({"diagram", "expression 1 1 0", "expression 0 1 0"}));
    recording->calls.clear();

    // Number formats come from the source; unknown ids answer false.
    QString text;
    ZNumberFormatter formatter;
    // The same number is formatted in three ways: through the helper, by the source's own
    // formatter and by the formatter copied out of it. All three texts must agree.
    EXPECT_TRUE(ZCalcExpressionHelper::FormatCalculationValue(mA->dataSourceId, 1.25, text));
    EXPECT_EQ(text, mRepository->GetDataSource(mA->dataSourceId)->GetNumberFormatter().GetTextualRepresentation(1.25));
    EXPECT_TRUE(ZCalcExpressionHelper::GetSourceNumberFormatter(mA->dataSourceId, formatter));
    EXPECT_EQ(formatter.GetTextualRepresentation(1.25), text);
    EXPECT_FALSE(ZCalcExpressionHelper::FormatCalculationValue(NewID(), 1.25, text));
    EXPECT_FALSE(ZCalcExpressionHelper::GetSourceNumberFormatter(NewID(), formatter));

    // Reconnecting: not attached by the recompute flag, re-evaluated at once when preparing.
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(calcId, nullptr, true), recording);
    // A is a column and not a calculated measurement, so there is nothing to reconnect and null
    // comes back.
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(mA->dataSourceId, nullptr, true), nullptr);
    EXPECT_EQ(recording->calls, QStringList({"expression 0 0 1", "reevaluate now"}));
    recording->calls.clear();

    // Morphing: told, detached, and the new source renamed unless asked not to or unnamed.
    std::unique_ptr<ZCalcExpression> target = Take("y = 3*A");
    // The new source has to be in the repository before morphing, because the helper receives only
    // its id.
    target->CreateCalcDataSource(false);
    target->CommitCalcDataSource();
    const ExperimentUID newId = target->GetDataSourceID();
    ZData::IDataSource *newSource = mRepository->GetDataSource(newId);
    // With a null name the new source keeps "y". The true argument is passed on as the preference
    // and shows up as "morphing 1".
    EXPECT_TRUE(ZCalcExpressionHelper::NotifyCalculationIsMorphing(calcId, newId, nullptr, true, false));
    EXPECT_EQ(newSource->GetLongName(), QStringLiteral("y"));
    // The last argument suppresses the renaming, so "w" is ignored here; the next call passes
    // false and the name changes.
    EXPECT_TRUE(ZCalcExpressionHelper::NotifyCalculationIsMorphing(calcId, newId, "w", false, true));
    EXPECT_EQ(newSource->GetLongName(), QStringLiteral("y"));
    EXPECT_TRUE(ZCalcExpressionHelper::NotifyCalculationIsMorphing(calcId, newId, "w", false, false));
    EXPECT_EQ(newSource->GetLongName(), QStringLiteral("w"));
    // The old source must be a calculated measurement. For a column the answer is false, and the
    // recording one gets no further entries.
    EXPECT_FALSE(ZCalcExpressionHelper::NotifyCalculationIsMorphing(mA->dataSourceId, newId, "w", false, false));
    EXPECT_EQ(recording->calls, QStringList({"morphing 1", "expression 0 1 0", "morphing 0", "expression 0 1 0",
                                             "morphing 0", "expression 0 1 0"}));

    // The expression passes its own source and behaviour 3 as preferring the new source.
    recording->calls.clear();
    // Here the new name comes from the expression itself, which turns "w" back into "y". The null
    // id in the next call adds nothing to the log.
    target->NotifyMorphedDataSource(calcId, PreferredSourceBehavior::Reversal, false, false);
    target->NotifyMorphedDataSource(ExperimentUID(), PreferredSourceBehavior::Reversal, true, false); // null: nothing
    EXPECT_EQ(recording->calls, QStringList({"morphing 1", "expression 0 1 0"}));
    EXPECT_EQ(newSource->GetLongName(), QStringLiteral("y"));

    // Names and symbol matching.
    EXPECT_TRUE(ZCalcExpressionHelper::NotifyNameChanged(newId, QStringLiteral("renamed")));
    EXPECT_FALSE(ZCalcExpressionHelper::NotifyNameChanged(NewID(), QStringLiteral("x")));
    symbol *renamed = parser.GetContainerManager()->AddSymbol("renamed", ScopeType::User);
    // The symbol has the same name as the source but has not been given an id yet, which yields 1.
    // Once it is tied to a different calculated source the answer is 2; a column's symbol and a
    // null symbol give 0.
    EXPECT_EQ(ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(newId, renamed), 1);
    renamed->dataSourceId = newId;
    EXPECT_EQ(ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(calcId, renamed), 2);
    EXPECT_EQ(ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(calcId, mA), 0);
    EXPECT_EQ(ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(calcId, nullptr), 0);
    EXPECT_TRUE(ZCalcExpressionHelper::NotifyExpressionTextChanged(newId));
    EXPECT_FALSE(ZCalcExpressionHelper::NotifyExpressionTextChanged(mA->dataSourceId));

    // Morphed sources removed by behaviour: 2 and 3 kept for recovery, 1 for good, 0 kept.
    target->DeleteMorphedDataSource(calcId, PreferredSourceBehavior::OwnEdit);
    EXPECT_NE(mRepository->GetDataSource(calcId), nullptr);
    target->DeleteMorphedDataSource(calcId, PreferredSourceBehavior::Reversal);
    EXPECT_EQ(mRepository->GetDataSource(calcId), nullptr);
    EXPECT_NE(mRepository->GetDeletedDataSource(calcId), nullptr);
    // Brings the source back to life so that the permanent removal below has something to act on.
    // That one leaves neither a live nor a recoverable source, and a second recovery fails.
    EXPECT_TRUE(ZCalcExpressionHelper::RecoverCalculationDataSource(calcId));
    EXPECT_NE(mRepository->GetDataSource(calcId), nullptr);
    target->DeleteMorphedDataSource(calcId, PreferredSourceBehavior::ApplyOrComplete);
    EXPECT_EQ(mRepository->GetDataSource(calcId), nullptr);
    EXPECT_EQ(mRepository->GetDeletedDataSource(calcId), nullptr);
    EXPECT_FALSE(ZCalcExpressionHelper::RecoverCalculationDataSource(calcId));

    // Removing the null id answers false and removes nothing.
    const int count = mRepository->GetNumDataSources(DST::Calculation);
    EXPECT_FALSE(ZCalcExpressionHelper::RemoveCalculationDataSource(ExperimentUID(), true));
    EXPECT_EQ(mRepository->GetNumDataSources(DST::Calculation), count);
}

// A new source takes over the measurement kind of the one it replaces: a custom generic type
// with its unit text, a custom unit without generic type, or a standard type and unit.
TEST_F(ZCalcExpressionSourcesTest, MorphingCarriesTheMeasurementKind) {
    struct Case {
        int generic;
        bool customUnit;
        int unit;
    };
    // The first two rows set the unit as text and do not use their unit field of -1. The third
    // goes through the other setter with centimetres as base unit.
    const Case cases[] = {{ZData::GenericMeasurementType::Custom, true, -1},
                          {ZData::GenericMeasurementType::None, true, -1},
                          {40, false, ZData::UnitType::cm}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.generic << " " << c.customUnit);
        const ExperimentUID oldId = NewID();
        auto *old = new ZUserEnteredDataMeasurement(oldId, ZData::DataType::Automatic,
                                                    ZData::IndependentVariableType::Enum(2), false);
        if (c.customUnit)
            old->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum(c.generic), QStringLiteral("furlong"),
                                             false);
        else
            old->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(c.generic),
                                           ZData::UnitType::Enum(c.unit), true, false);
        // The helper looks up the old measurement by its id, so it must be in the repository
        // first.
        mRepository->_AddDataSource(old);
        auto *fresh = new ZCalculationMeasurement(NewID());
        EXPECT_TRUE(ZCalcExpressionHelper::PrepareForMorphing(oldId, fresh));
        // The expected values are read from the old measurement and not written out, so whatever
        // its setter made of the input is what the new one must have.
        EXPECT_EQ(fresh->GetGenericMeasurementType(), old->GetGenericMeasurementType());
        EXPECT_EQ(fresh->GetBaseUnit(), old->GetBaseUnit());
        EXPECT_EQ(fresh->GetDefaultUnitString(), old->GetDefaultUnitString());
        if (c.customUnit) {
            // A fixed text as well, since the comparison above would also hold if both units were
            // empty.
            EXPECT_EQ(fresh->GetDefaultUnitString(), QStringLiteral("furlong"));
        }
        // An id without a source and a null target each give false.
        EXPECT_FALSE(ZCalcExpressionHelper::PrepareForMorphing(NewID(), fresh));
        EXPECT_FALSE(ZCalcExpressionHelper::PrepareForMorphing(oldId, nullptr));
        // This one was not added to the repository, so the test deletes it itself.
        delete fresh;
    }
}

// Identifiers the repository lacks are asked of the import repositories in registration order;
// the first yes wins and the later ones are not asked.
TEST_F(ZCalcExpressionSourcesTest, ImportRepositoriesAnswerInOrder) {
    const ExperimentUID foreign = NewID(), unknown = NewID(), runSet = NewID();
    // All three know the same id, but the first is set to refuse. The last would give the same
    // answers as the second, so only the log can show that it was not asked.
    RecordingImportRepository no("no", foreign, false, runSet), yes("yes", foreign, true, runSet),
        late("late", foreign, true, runSet);
    const QVector<IImportRepository *> registered{&no, &yes, &late};
    RecordingImportRepository::log.clear();
    // Starts as a different type, so that Calculation must have come from the import repository.
    ZData::DataSourceType::Enum type = DST::Index;
    // None registered: false.
    EXPECT_FALSE(ZCalcExpressionHelper::GetDataSourceType(foreign, type));

    // Registers the address of a local list, which has to be withdrawn before the list and its
    // repositories go out of scope.
    ZCalcExpressionHelper::SetImportRepositories(&registered);
    EXPECT_TRUE(ZCalcExpressionHelper::GetDataSourceType(foreign, type));
    EXPECT_EQ(type, DST::Calculation);
    bool tracksRuns = false;
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(foreign, tracksRuns), 7u);
    EXPECT_TRUE(tracksRuns);
    // The repository's own sources are never asked about.
    EXPECT_TRUE(ZCalcExpressionHelper::GetDataSourceType(mA->dataSourceId, type));
    EXPECT_EQ(type, DST::UserEnteredData);
    // With no yes to stop the search, all three repositories are asked, which puts the first
    // "late" entry in the log.
    EXPECT_FALSE(ZCalcExpressionHelper::GetDataSourceType(unknown, type));
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(unknown, tracksRuns), 0u);
    // It was true after the earlier call, so this shows that a failed query resets the flag.
    EXPECT_FALSE(tracksRuns);

    // A run-named reference to a foreign source takes the data set the import repository gives.
    symbol *f = parser.GetContainerManager()->AddSymbol("F", ScopeType::User);
    f->stype = SymbolType::SymOtherData;
    f->isDataSource = true;
    f->dataSourceId = foreign;
    // The tree is built by hand: a reference to F, a unit of -1, and a data group node with run 3.
    // Its group number is not set here, and the recording repository ignores that argument.
    ASTNode *reference = ZCalcNodeHelper::NewCalcNode(NodeType::Reference);
    reference->left.sym = f;
    reference->right.node = ZCalcNodeHelper::NewCalcNode(NodeType::Unit);
    reference->right.node->left.integer = -1;
    reference->right.node->right.node = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup);
    reference->right.node->right.node->right.unsignedInteger = 3;
    ZCalcNodeArray nodes;
    nodes.AddNode(reference);
    QList<ZExpressionDataDependencyInfo> list;
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(nodes, list);
    ASSERT_EQ(list.size(), 1);
    // The repository cannot resolve a run of a source it does not hold, so the set must be the one
    // given by the second import repository.
    EXPECT_EQ(list[0].dataSet, runSet);
    // Withdrawn before the local list is destroyed, so that later tests do not reach a dead
    // pointer.
    ZCalcExpressionHelper::SetImportRepositories(nullptr);
    // No expression owns this hand-built tree, so the test frees it once the dependency list has
    // been read.
    ZCalcNodeHelper::DestroyCalcNode(reference, true);

    // Twelve entries in call order: two each for the type and set count of the foreign id, three
    // each for the unknown id, and two for run 3. The last repository appears only for the unknown
    // id.
    EXPECT_EQ(RecordingImportRepository::log,
              QStringList({"no type", "yes type", "no sets", "yes sets", "no type", "yes type", "late type", "no sets",
                           "yes sets", "late sets", "no set 3", "yes set 3"}));
}

} // namespace
