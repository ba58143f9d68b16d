#include "ScopeSheet.h"

#include "calculator/language/ASTNode.h"
#include "data/bundles/IDiagramScene.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace ZCalcParserLib;

namespace {

// Slots of a container without data sources; expressions are placed as the parser staged them
// (raw: before a validation prepared them, as a document's trees are when they are repaired).
class ZCalcScopedExpressionTest : public testing::Test, public ZEventHandlerHost {
public:
    void OnValue(ZCalculationSupport::ICalculationExpression &,
                 ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &args) {
        values.push_back({args.GetOldValue().GetNumber(), args.GetNewValue().GetNumber()});
    }

protected:
    ZCalcScopedExpression *Place(const char *text, bool raw = false) {
        ZCalcExpression *expression = raw ? TakeRaw(text) : sheet.Take(text);
        int newIndex = -1;
        EXPECT_EQ(c->AssignExpression(-1, expression, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 0);
        return c->GetScopedExpression(newIndex);
    }
    ZCalcExpression *TakeRaw(const char *text) {
        sheet.Parse(text);
        ZCalcExpression *staged = sheet.parser.GetStagedExpression();
        return new ZCalcExpression(staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()),
                                   staged->GetResultInfo());
    }
    ScopeSheet sheet{false};
    ZCalcScopeContainer *c = sheet.container;
    std::vector<std::pair<double, double>> values;
};

// Smoothing spans are made odd and between 5 and 999999; once one span was corrected, later
// spans are written as integers too.
TEST_F(ZCalcScopedExpressionTest, SmoothingSpansAreRepaired) {
    struct Case {
        const char *text;
        bool corrected;
        const char *after;
    };
    const Case cases[] = {
        {"smooth(4, x)", true, "smooth(5,x)"},
        {"smooth(8, x)", true, "smooth(9,x)"},
        {"smooth(1000000, x)", true, "smooth(999999,x)"},
        {"smooth(1e300, x)", true, "smooth(999999,x)"},
        {"smooth(-1e300, x)", true, "smooth(5,x)"},
        {"smooth(7, x)", false, "smooth(7,x)"},
        {"smooth(7.5, x)", false, "smooth(7.5,x)"},
        {"smooth(6, x) + smooth(7.5, x)", true, "smooth(7,x)+smooth(7,x)"},
        {"smooth(x, 4)", false, "smooth(x,4)"},
    };
    for (const Case &test : cases) {
        ZCalcScopedExpression *slot = Place(test.text, true);
        EXPECT_EQ(slot->FixSmoothingSpanArgument(), test.corrected) << test.text;
        QString text = slot->GetExpressionString(0u);
        text.remove(QLatin1Char(' '));
        EXPECT_EQ(text, QString::fromUtf8(test.after)) << test.text;
    }
}

// A derivative or integral written with one argument fewer gets a new argument named after the
// symbol it reads: x2, then x3 once x2 exists; no name once x2 to x9999 are all taken.
TEST_F(ZCalcScopedExpressionTest, MissingArgumentsGetNewSymbols) {
    const int derivativeArgs = sheet.functions.GetFunctionArgCount(FuncType::Derivative);
    ASSERT_GE(derivativeArgs, 2);
    std::string args = "x";
    for (int k = 2; k < derivativeArgs; ++k)
        args = "t, " + args;
    const std::string text = "derivative(" + args + ")";
    ZCalcScopedExpression *first = Place(text.c_str(), true);
    QStringList oldNames, newNames;
    ASSERT_TRUE(first->FixDerivativeOrIntegralMissingArgs(oldNames, newNames));
    EXPECT_EQ(oldNames, QStringList({"x"}));
    EXPECT_EQ(newNames, QStringList({"x2"}));
    EXPECT_NE(c->LookupSymbol("x2"), nullptr);
    QString repaired = first->GetExpressionString(0u);
    repaired.remove(QLatin1Char(' '));
    EXPECT_TRUE(repaired.endsWith(QStringLiteral("x,x2)"))) << repaired.toStdString();
    EXPECT_FALSE(first->FixDerivativeOrIntegralMissingArgs(oldNames, newNames)); // now complete

    ZCalcScopedExpression *second = Place(text.c_str(), true);
    oldNames.clear();
    newNames.clear();
    ASSERT_TRUE(second->FixDerivativeOrIntegralMissingArgs(oldNames, newNames));
    EXPECT_EQ(newNames, QStringList({"x3"}));

    symbol *z = c->AddNewSymbol("z");
    for (int k = 2; k <= 9999; ++k)
        c->AddNewSymbol(("z" + std::to_string(k)).c_str());
    EXPECT_EQ(second->NewArgumentSymbol(z), nullptr);
    EXPECT_EQ(second->NewArgumentSymbol(nullptr), nullptr);
}

// The answers of a slot whose expression was removed, and of validity hints.
TEST_F(ZCalcScopedExpressionTest, QueriesOfRemovedSlotsAndHints) {
    ZCalcScopedExpression *slot = Place("q = 2*3");
    EXPECT_EQ(slot->GetOriginIndex(), -1000000);
    EXPECT_EQ(slot->GetExpressionReferenceCount(), 0);
    ZCalcScopedExpression fresh(c, nullptr);
    EXPECT_EQ(fresh.GetOriginIndex(), -1000000);
    ScopeType::Enum scope = ScopeType::Constants;
    EXPECT_EQ(fresh.GetExpressionIndex(scope), -1);
    EXPECT_EQ(scope, ScopeType::User);

    struct Hint {
        qint32 validity;
        bool answers;
    };
    for (const Hint &hint : {Hint{4, false}, Hint{5, true}, Hint{15, true}, Hint{16, false}}) {
        slot->UseLoadedValidity(hint.validity, QChar(41));
        FuncType::Enum type = FuncType::Enum(0);
        EXPECT_EQ(slot->GetFunctionTypeHint(type), hint.answers) << hint.validity;
        if (hint.answers) {
            EXPECT_EQ(type, FuncType::Derivative);
        }
    }

    ASSERT_TRUE(c->RemoveExpression(0, false, nullptr));
    ASSERT_EQ(c->NumExpressions(), 1);
    EXPECT_TRUE(c->IsExpressionEmpty(0));
    EXPECT_EQ(slot->GetExpressionValidity(), 3);
    EXPECT_EQ(slot->GetExpressionDataGroup(), 10);
    EXPECT_EQ(slot->GetExpressionResultType(), ResultType::None);
    EXPECT_EQ(slot->GetExpressionValue(), 0.0);
    EXPECT_FALSE(slot->IsExpressionValid(true));
    EXPECT_FALSE(slot->IsClassifiedAsAnEquation());
    EXPECT_FALSE(slot->PrefersToBeVisible());
    EXPECT_TRUE(slot->QueryExpressionDataSourceID().IsNull());
    ZDataValue y;
    EXPECT_EQ(slot->OnEvaluate(ZDataValue(1.0), y), 2);
    EXPECT_EQ(slot->OnEvaluate(ZDataValue(1.0), QVector<ZData::CurveFit::Params>(), y), 2);
    ZDataPoint2D point;
    EXPECT_EQ(slot->OnEvaluate(ExperimentUID(), 0, nullptr, true, point), 2);
}

// Text caches: the two cached forms are kept until cleared, each by its whole flag word; every
// other form is generated afresh.
TEST_F(ZCalcScopedExpressionTest, TextCachesAreKeyedByTheWholeFlagWord) {
    ZCalcScopedExpression *slot = Place("w = 3*4");
    const QString html = slot->GetExpressionString(true, false, true, true);
    ASSERT_FALSE(html.isEmpty());
    QString out;
    EXPECT_FALSE(slot->GetExpressionString(out, 0x1 | 0x4 | 0x8)); // from the cache
    // Change the tree behind the cache's back: the cached text stays until ClearStrings.
    ASTNode *product = slot->GetRootNode()->right.node;
    ASSERT_EQ(product->right.node->type, NodeType::Number);
    product->right.node->left.number = 5;
    delete[] product->right.node->right.text;
    product->right.node->right.text = new char[2]{'5', 0};
    EXPECT_EQ(slot->GetExpressionString(true, false, true, true), html);
    // Another flag word is another text.
    const QString plain = slot->GetExpressionString(0x8u);
    EXPECT_TRUE(plain.contains(QLatin1Char('5')));
    QString units;
    EXPECT_TRUE(slot->GetExpressionString(units, 0x8 | 0x20));
    EXPECT_FALSE(slot->GetExpressionString(units, 0x8 | 0x20));
    slot->ClearStrings();
    EXPECT_NE(slot->GetExpressionString(true, false, true, true), html);
    EXPECT_TRUE(slot->GetExpressionString(out, 0x1)); // never cached
    EXPECT_TRUE(slot->GetExpressionString(out, 0x1));
}

// Re-evaluating a single value raises the immediate-value event even when nothing changed.
TEST_F(ZCalcScopedExpressionTest, ReevaluationRaisesTheImmediateValue) {
    ZCalcScopedExpression *slot = Place("v = 2*3");
    slot->ImmediateValueChangedEvent.AddDelegate(
        ZTwoArgDelegate<ZCalcScopedExpressionTest, ZCalcScopedExpressionTest,
                        ZCalculationSupport::ICalculationExpression &,
                        ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &>(
            this, &ZCalcScopedExpressionTest::OnValue));
    EXPECT_FALSE(slot->ReevaluateExpression(false));
    EXPECT_FALSE(slot->ReevaluateExpression(false));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], std::make_pair(6.0, 6.0));
    EXPECT_EQ(values[1], std::make_pair(6.0, 6.0));
    bool valid = false;
    ZDataValue value;
    EXPECT_TRUE(slot->IsImmediateCalculation(valid, value));
    EXPECT_TRUE(valid);
    slot->ImmediateValueChangedEvent.RemoveAllDelegates();
}

// Every placing operation and query refuses the indices -1, count, count + 1 and INT_MAX as the
// container's rules say, and leaves the lines as they were when it refuses.
TEST_F(ZCalcScopedExpressionTest, BadIndicesChangeNothing) {
    Place("a1 = 1");
    Place("a2 = 2");
    Place("a3 = 3");
    const QStringList lines = sheet.Texts();
    for (int bad : {-1, 3, 4, INT_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(c->GetScopedExpression(bad), nullptr);
        EXPECT_EQ(c->GetExpression(bad), nullptr);
        EXPECT_EQ(c->GetExpressionAccess(bad), nullptr);
        EXPECT_TRUE(c->IsExpressionEmpty(bad));
        EXPECT_EQ(c->GetModifiedExpressionIndex(bad), -1);
        EXPECT_FALSE(c->SetExpressionConfiguration(bad, ExpressionConfigurationInfo(), false));
        EXPECT_FALSE(c->RemoveExpression(bad, true, nullptr));
        EXPECT_EQ(c->MoveExpression(bad, 0), -1);
        EXPECT_EQ(c->MoveExpression(0, bad == 3 ? 4 : bad), -1);
        int newIndex = -7;
        if (bad != -1) {
            // A new name past the end, an insertion past the end, an empty line past the end.
            ZCalcExpression *e = sheet.Take("b = 1");
            EXPECT_EQ(c->AssignExpression(bad, e, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 1);
            delete e;
            e = sheet.Take("b = 1");
            EXPECT_EQ(c->InsertExpression(bad, e, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 1);
            delete e;
            EXPECT_EQ(c->InsertEmptyExpression(bad), 1);
            // Redefining a1 past the end with move: no slot there to move it to.
            e = sheet.Take("a1 = 9");
            EXPECT_EQ(c->AssignExpression(bad, e, nullptr, true, ZData::NullDataSourceID, nullptr, newIndex), 1);
            delete e;
        } else {
            ZCalcExpression *e = sheet.Take("a1 = 9");
            EXPECT_EQ(c->AssignExpression(bad, e, nullptr, true, ZData::NullDataSourceID, nullptr, newIndex), 1);
            delete e;
            e = sheet.Take("a2 = 9");
            EXPECT_EQ(c->InsertExpression(bad, e, nullptr, true, ZData::NullDataSourceID, nullptr, newIndex), 1);
            delete e;
        }
        EXPECT_EQ(sheet.Texts(), lines);
    }
    int unused = -1;
    EXPECT_EQ(c->AssignExpression(0, nullptr, nullptr, false, ZData::NullDataSourceID, nullptr, unused), 1);
}

// A duplicate query whose handler changes the container: the definition is looked up again after
// the query, so nothing is placed half and no slot is left dangling.
TEST_F(ZCalcScopedExpressionTest, QueryHandlersThatChangeTheContainer) {
    Place("d = 1");
    Place("e = 2");
    Place("f = 3");
    sheet.AnswerDuplicates(true);
    int newIndex = -1;

    // The handler removes d's own line: nothing defines d any more, so nothing moves.
    sheet.insideQuery = [&] { c->RemoveExpression(0, false, nullptr); };
    ZCalcExpression *e = sheet.Take("d = 4");
    EXPECT_EQ(c->AssignExpression(1, e, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 1);
    delete e;
    EXPECT_EQ(sheet.Texts(), QStringList({"e=2", "f=3"}));

    // The handler inserts a line before e's: e is found one further down and moves.
    sheet.insideQuery = [&] { c->InsertEmptyExpression(0); };
    e = sheet.Take("e = 5");
    EXPECT_EQ(c->AssignExpression(2, e, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 0);
    EXPECT_EQ(sheet.Texts(), QStringList({"", "", "e=5"}));
    EXPECT_EQ(c->GetScopedExpression(2)->GetAssignedSymbol(false), c->LookupSymbol("e"));

    // The handler moves e's line onto the requested slot: e is redefined in place.
    sheet.insideQuery = [&] { c->MoveExpression(2, 0); };
    e = sheet.Take("e = 6");
    EXPECT_EQ(c->AssignExpression(0, e, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 0);
    EXPECT_EQ(sheet.Texts(), QStringList({"e=6", "", ""}));
    sheet.insideQuery = nullptr;
}

} // namespace

// The number-format hint: a single value or a model range is shown with the precision of its
// literals (three decimals at least for a fraction that is not whole); an empty slot answers false
// and leaves the caller's formatter as it was.
TEST_F(ZCalcScopedExpressionTest, NumberFormatterHintFollowsTheLiterals) {
    struct Case {
        const char *text;
        bool answers;
        NumericOutputFormatMode::Enum mode;
        int precision;
    };
    const Case cases[] = {
        {"k = 2.50", true, NumericOutputFormatMode::FixedDecimals, 2},
        {"k = 2*3", true, NumericOutputFormatMode::FixedDecimals, 0},
        {"k = 1/3", true, NumericOutputFormatMode::FixedDecimals, 3},
        {"k = 6/3", true, NumericOutputFormatMode::FixedDecimals, 0},
        {"k = 1.5e3", true, NumericOutputFormatMode::ScientificNotation, 0},
        {"m = {0 .. 1; 4}", true, NumericOutputFormatMode::FixedDecimals, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZCalcScopedExpression *slot = Place(c.text);
        ZNumberFormatter formatter;
        formatter.SetFixedPrecision(7);
        EXPECT_EQ(slot->GetNumberFormatterHint(formatter), c.answers);
        EXPECT_EQ(formatter.GetNumericOutputFormatMode(), c.mode);
        EXPECT_EQ(formatter.GetFixedPrecision(), c.precision);
    }
    ZCalcScopedExpression empty(c, nullptr);
    ZNumberFormatter untouched;
    untouched.SetFixedPrecision(5);
    EXPECT_FALSE(empty.GetNumberFormatterHint(untouched));
    EXPECT_EQ(untouched.GetFixedPrecision(), 5);
}

namespace {

// The labels of a diagram, level by level, in drawing order.
class LabelScene : public IDiagramScene {
public:
    IDiagramItem *AddItem(int level, ItemKind kind, const QString &text, IDiagramItem *) override {
        labels << QStringLiteral("%1:%2:%3").arg(level).arg(int(kind)).arg(text);
        items.push_back(std::make_unique<IDiagramItem>());
        return items.back().get();
    }
    void SetItemColour(IDiagramItem *, unsigned) override {}
    QStringList labels;
    std::vector<std::unique_ptr<IDiagramItem>> items;
};

} // namespace

// The parser's diagnostic entries: a negative index draws the staged tree, any other a line of the
// scope's container; false for a missing tree, line or container, or no scene.
TEST_F(ZCalcScopedExpressionTest, TesterDrawsStagedTreesAndLines) {
    ZCalcScopedExpression *w = Place("w = 3*k + 1");
    Place("v = sqrt(w)");
    ZCalcParserLib::ICalculationParserTester &tester = sheet.parser;

    sheet.Parse("u = 2*w");
    LabelScene staged, direct;
    EXPECT_TRUE(tester.ShowExpressionDiagram(&staged, ScopeType::User, -1));
    ZCalcNodeHelper::DiagramCalcNode(&direct, sheet.parser.GetStagedExpression()->GetRoot());
    EXPECT_EQ(staged.labels, direct.labels);
    EXPECT_TRUE(staged.labels.first().section(QLatin1Char(':'), 2).startsWith(QStringLiteral("u = "))) << staged.labels.join(' ').toStdString();

    LabelScene line;
    EXPECT_TRUE(tester.ShowExpressionDiagram(&line, ScopeType::User, 0));
    LabelScene own;
    EXPECT_TRUE(w->ShowExpressionDiagram(&own));
    EXPECT_EQ(line.labels, own.labels);
    EXPECT_NE(line.labels, staged.labels);
    EXPECT_TRUE(line.labels.first().section(QLatin1Char(':'), 2).startsWith(QStringLiteral("w = "))) << line.labels.join(' ').toStdString();

    struct Case {
        ScopeType::Enum scope;
        int index;
    };
    const Case nothing[] = {{ScopeType::User, 2}, {ScopeType::User, INT_MAX}, {ScopeType::UserCurveFit, 0},
                            {ScopeType::Sandbox, 0}};
    for (const Case &c : nothing) {
        LabelScene scene;
        EXPECT_FALSE(tester.ShowExpressionDiagram(&scene, c.scope, c.index)) << c.index;
        EXPECT_FALSE(tester.ShowExpressionDataDiagram(&scene, c.scope, c.index)) << c.index;
        EXPECT_TRUE(scene.labels.isEmpty());
    }
    EXPECT_FALSE(tester.ShowExpressionDiagram(nullptr, ScopeType::User, 0));
    EXPECT_TRUE(tester.ShowContainerDependenciesDiagram(&line, ScopeType::User));
    EXPECT_FALSE(tester.ShowContainerDependenciesDiagram(&line, ScopeType::UserCurveFit));

    // A line emptied of its tree draws nothing; so does a cleared parse.
    ASSERT_EQ(c->InsertEmptyExpression(-1), 0);
    LabelScene empty;
    EXPECT_FALSE(tester.ShowExpressionDiagram(&empty, ScopeType::User, 2));
    sheet.parser.ClearParseState(true);
    EXPECT_FALSE(tester.ShowExpressionDiagram(&empty, ScopeType::User, -1));
    EXPECT_FALSE(tester.ShowExpressionDataDiagram(&empty, ScopeType::User, -1));
    EXPECT_TRUE(empty.labels.isEmpty());
}

// The calculator side reads MathML through the access interface, cached by the flag bits as the
// slot's own forms are.
TEST_F(ZCalcScopedExpressionTest, MathMLThroughTheAccessInterface) {
    ZCalcScopedExpression *slot = Place("y = a/b");
    ICalculationExpressionAccess *access = c->GetExpressionAccess(0);
    ASSERT_EQ(access, static_cast<ICalculationExpressionAccess *>(slot));
    const QString plain = access->GetExpressionMMLString(false, false, false);
    EXPECT_TRUE(plain.contains(QStringLiteral("<mfrac>"))) << plain.toStdString();
    EXPECT_EQ(access->GetExpressionMMLString(0u), plain);
    EXPECT_TRUE(access->GetExpressionMMLString(true, false, false).startsWith(QStringLiteral("<mtr>")));
    EXPECT_EQ(access->GetExpressionMMLString(0x1000u), access->GetExpressionMMLString(true, false, false));
    EXPECT_TRUE(access->GetExpressionMMLString(0x4000u).startsWith(QStringLiteral("<math xmlns:mml=")));
}
