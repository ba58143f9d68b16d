/*
 * Exercises what the calculation manager does for callers outside the parser: it answers the
 * repository's questions from registered import repositories, builds smoothing expressions
 * straight from a data token, and adds or removes function names in other languages. The tests
 * work on the manager, parser and repository of a shared fixture. Import repositories are
 * registered by pointer and have to be taken off again while they exist. The smoothing container
 * goes with a reset, so pointers into it end there.
 */
#include "CalcDocumentFixture.h"

#include "base/locale/StringTableFiles.h"
#include "base/locale/ZResourceManager.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "data/core/ICalculationServices.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// Knows one source as an imported measurement with three runs, and delays one calculation.
class OneSourceImport : public IImportRepository {
public:
    ExperimentUID known, delayed;
    bool GetDataSourceType(const ExperimentUID &id, ZData::DataSourceType::Enum &type) override {
        if (id != known)
            return false;
        type = ZData::DataSourceType::UserEnteredData;
        return true;
    }
    bool GetUnitType(const ExperimentUID &, const QString &, ZData::UnitType::Enum &) override { return false; }
    bool GetDataSetForRunName(const ExperimentUID &, const QString &, ExperimentUID &) override { return false; }
    bool GetDataGroupAndNumber(const ExperimentUID &, const ExperimentUID &, ZData::DataParameter::DataGroup::Enum &,
                               quint32 &) override {
        return false;
    }
    bool GetDataSetForDataGroup(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, quint32,
                                ExperimentUID &) override {
        return false;
    }
    // Answers for any id, also for one that the type question refuses. When the test gets a no for
    // b, it cannot come from here.
    bool GetNumDataSets(const ExperimentUID &, qint32 &count, bool &tracksRuns) override {
        count = 3;
        tracksRuns = true;
        return true;
    }
    bool GetFunctionAliases(QList<ZCalcFunctionAlias> &) override { return false; }
    bool GetDelayComputation(const ExperimentUID &id) override { return id == delayed; }
};

} // namespace

class CalcManagerServicesTest : public CalcDocumentTest {};

// The repository reaches the import repositories through the manager's registered services.
TEST_F(CalcManagerServicesTest, ImportQuestionsThroughTheServices) {
    ZCalculationSupport::ICalculationServices *services = ZDataRepository::GetCalculationServices();
    ASSERT_NE(services, nullptr);
    const ExperimentUID a = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ExperimentUID b = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZData::DataSourceType::Enum type = ZData::DataSourceType::Enum(0);
    // The count and the flag start out different from the answers expected later, so a passing
    // comparison shows that the service wrote them.
    int count = -1;
    bool tracksRuns = false;
    EXPECT_FALSE(services->GetImportRepositoryDataSourceInfo(a, type, count, tracksRuns)); // none registered
    EXPECT_FALSE(services->GetDelayComputation(a));
    OneSourceImport import;
    import.known = a;
    import.delayed = b;
    manager->RegisterImportRepository(&import);
    EXPECT_TRUE(services->GetImportRepositoryDataSourceInfo(a, type, count, tracksRuns));
    EXPECT_EQ(type, ZData::DataSourceType::UserEnteredData);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(tracksRuns);
    EXPECT_FALSE(services->GetImportRepositoryDataSourceInfo(b, type, count, tracksRuns));
    EXPECT_TRUE(services->GetDelayComputation(b));
    EXPECT_FALSE(services->GetDelayComputation(a));
    // The manager was given a pointer to a local object, so it has to be taken off the list before
    // the test returns.
    manager->UnregisterImportRepository(&import);
    EXPECT_FALSE(services->GetDelayComputation(b));
}

// smooth(span, [measurement]) built without parsing, in the manager's own container.
TEST_F(CalcManagerServicesTest, SmoothedMeasurements) {
    EXPECT_EQ(manager->CreateSmoothedMeasurementExpression(5, ZDataToken(), ExperimentUID()), nullptr);
    EXPECT_EQ(manager->GetSmoothingContainer(), nullptr) << "a null token makes no container";

    const ExperimentUID source = Column(QStringLiteral("A"), QStringLiteral("Run 2"), 2);
    ZData::IDataMeasurement *measurement = mRepository->GetDataMeasurement(source);
    ASSERT_NE(measurement, nullptr);
    // The group and number of this latest data set are compared further down with what the run's
    // node in the tree holds.
    ZData::IDataInfo *run = measurement->GetDataInfo(measurement->GetLatestDataSetID());
    ASSERT_NE(run, nullptr);

    const ExperimentUID plainId = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ICalculationExpressionAccess *plain = manager->CreateSmoothedMeasurementExpression(
        5, ZDataToken(source, ZData::NullSetID, ZData::DataSourceType::UserEnteredData, ZData::UnitType::m), plainId);
    ASSERT_NE(plain, nullptr);
    ZCalcScopeContainer *smoothing = manager->GetSmoothingContainer();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetScopeType(), ScopeType::SmoothedMeasurements);
    EXPECT_NE(manager->GetCalcContainer(ScopeType::SmoothedMeasurements), smoothing) << "never registered";
    // smooth(5, [A] in m), validated: the call runs as its transform (24).
    const auto describe = [](const ASTNode *call) {
        // Follows the tree down: the call's right side is the argument list, the list holds the
        // span on its left and the measurement reference on its right, and the reference's right
        // side is the unit. Each level is written as its type number with its contents in
        // brackets. No step checks for null, so it fits only this shape of tree.
        const ASTNode *list = call->right.node, *number = list->left.node, *reference = list->right.node;
        const ASTNode *unit = reference->right.node;
        return QStringLiteral("%1(%2, %3(%4, %5(%6, %7(%8))))")
            .arg(call->type)
            .arg(QString::fromUtf8(call->type == NodeType::TransformCall ? call->left.transform->GetFunctionName()
                                                                         : call->left.sym->name))
            .arg(list->type)
            .arg(number->left.number)
            .arg(reference->type)
            .arg(QString::fromUtf8(reference->left.sym->name))
            .arg(unit->type)
            .arg(unit->left.integer);
    };
    const QString unitText = QString::number(int(ZData::UnitType::m));
    // With a span of 5 the text shows type 24 for the call, 25 for the list, 3 for the reference
    // and 4 for the unit, which holds the id of metres.
    ASTNode *root = smoothing->GetScopedExpression(0)->GetRootNode();
    EXPECT_EQ(describe(root), QStringLiteral("24(smooth, 25(5, 3([A], 4(%1))))").arg(unitText));
    EXPECT_EQ(root->right.node->right.node->right.node->right.node, nullptr) << "no run named";

    ICalculationExpressionAccess *ofRun = manager->CreateSmoothedMeasurementExpression(
        3, ZDataToken(source, run->GetDataSetID(), ZData::DataSourceType::UserEnteredData, ZData::UnitType::m),
        ExperimentUID());
    ASSERT_NE(ofRun, nullptr);
    // Goes one step past the unit node, to the place that was null for the expression without a
    // run.
    const ASTNode *group = smoothing->GetScopedExpression(1)->GetRootNode()->right.node->right.node->right.node->right.node;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, NodeType::DataGroup);
    // The tree stores the run as its data group and its number in that group, not as a data set
    // id.
    EXPECT_EQ(group->left.integer, int(run->GetDataGroup()));
    EXPECT_EQ(group->right.unsignedInteger, run->GetDataGroupNumber());

    // A new span: same slot, and the data source it has by then.
    const ExperimentUID id = plain->GetExpressionDataSourceID();
    // The expression object stays the same while its tree now holds 9 in place of 5. If it had a
    // source before the change, that id still leads to slot 0.
    manager->SetSmoothedMeasurementExpressionSpan(plain, 9);
    EXPECT_EQ(smoothing->NumExpressions(), 2);
    EXPECT_EQ(smoothing->GetExpressionAccess(0), plain);
    if (!id.IsNull())
        EXPECT_EQ(smoothing->GetDataSourceExpressionIndex(id), 0);
    EXPECT_EQ(describe(smoothing->GetScopedExpression(0)->GetRootNode()),
              QStringLiteral("24(smooth, 25(9, 3([A], 4(%1))))").arg(unitText));

    // Released twice: removed once, and the second call asks nothing of what is gone.
    manager->ReleaseSmoothedMeasurementExpression(plain);
    // With the first expression gone, the one for the run moves up from slot 1 to slot 0.
    EXPECT_EQ(smoothing->GetExpressionAccess(0), ofRun);
    manager->ReleaseSmoothedMeasurementExpression(plain);
    EXPECT_EQ(smoothing->GetExpressionAccess(0), ofRun);
    // Read before the reset and checked after it, because the pointer to the container is no
    // longer valid by then.
    const int left = smoothing->NumExpressions();
    manager->Reset(); // frees the container with the data sources' symbols
    EXPECT_EQ(manager->GetSmoothingContainer(), nullptr);
    EXPECT_EQ(left, 1);
}

// Function names of the other languages of the string tables, added once and removed again.
TEST_F(CalcManagerServicesTest, OtherLanguages) {
    TemporaryResourceRoot root;
    ASSERT_TRUE(root.IsValid());
    // The first row gives the languages of the columns, so the square root is sqrt under 09,
    // wurzel under 07 and racine under 0c. The last row repeats id 9001 and adds sqr for the first
    // language only; both rows share one id, which is why the count below is 1.
    ASSERT_TRUE(WriteStringTable(root.StringsFile(QStringLiteral("CalcTest_calc_tokens.txt")),
                                 {"LanguagePairs\t09,01\t07,01\t0c,01",
                                  "STR_CALCULATOR_FUNCTION_TOKEN_SQUARE_ROOT\t 9001\tsqrt\twurzel\tracine",
                                  "STR_RB19_CALCULATOR_FUNCTION_TOKEN_SQUARE_ROOT\t 9001\tsqr\t\t"}));
    ZResourceManager &resources = ZResourceManager::sInstance;
    ASSERT_TRUE(resources.LoadCalculatorTokenResources(QStringLiteral("CalcTest")));
    ASSERT_EQ(resources.GetNumCalculatorTokenIDs(), 1);

    // Right after start nothing is added, so taking them away does nothing.
    manager->SetAllowForeignFunctionsInParser(false, true);
    EXPECT_NE(Parser()->LookupFunction("sqrt"), nullptr);

    // The calculator's own language missing from the tables: nothing.
    manager->GetFunctionInfo().SetLanguageID(0x19, 1);
    manager->SetAllowForeignFunctionsInParser(true, true);
    EXPECT_EQ(Parser()->LookupFunction("wurzel"), nullptr);
    manager->SetAllowForeignFunctionsInParser(false, true);

    manager->GetFunctionInfo().SetLanguageID(0x09, 1);
    manager->SetAllowForeignFunctionsInParser(true, true);
    // Asking twice must not add the names twice: the single removal below has to leave none of
    // them behind.
    manager->SetAllowForeignFunctionsInParser(true, true);
    // The name sqr stands in the column of the calculator's own language, yet it comes and goes
    // together with the foreign names.
    for (const char *name : {"wurzel", "racine", "sqr"}) {
        SCOPED_TRACE(name);
        const symbol *s = Parser()->LookupFunction(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ftype, FuncType::Sqrt);
    }
    // The id packs the pair from the table's first row: primary language 7 in the low bits and
    // sublanguage 1 from bit 10 up, so 7 + 1024 = 1031.
    EXPECT_EQ(Parser()->LookupFunction("wurzel")->languageId, 0x07 | (1 << 10));
    Parser()->ClearParseState();
    Parser()->ParseFromString("y = racine(16)", false);
    ASSERT_NE(Parser()->GetStagedExpression(), nullptr);

    manager->SetAllowForeignFunctionsInParser(false, true);
    EXPECT_EQ(Parser()->LookupFunction("wurzel"), nullptr);
    EXPECT_EQ(Parser()->LookupFunction("sqr"), nullptr);
    EXPECT_NE(Parser()->LookupFunction("sqrt"), nullptr) << "the current language's own name stays";
}
