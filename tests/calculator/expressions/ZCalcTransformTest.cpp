#include "SeriesRunner.h"
#include "base/support/VectorWidths.h"

#include "calculator/expressions/ZCalcHistoryTransforms.h"
#include "calculator/expressions/ZCalcSmoothTransform.h"
#include "calculator/expressions/ZCalcStatisticTransforms.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/expressions/ZCalcTransformRecords.h"
#include "calculator/expressions/ZCalcTransformResults.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcValidator.h"

#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZSmoothOperator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace ZCalcParserLib;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What a row should give: code 1 (nothing), or a point, or an empty value at a time.
struct Out {
    int code = 0;
    double x = 0.0;
    double y = 0.0;
    bool empty = false;
};
Out Pt(double x, double y) { return {0, x, y, false}; }
Out No() { return {1}; }
Out Empty(double x) { return {0, x, 0.0, true}; }

bool Near(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b || std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

ExperimentUID SetId(uint n) {
    return ExperimentUID(QUuid(n, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8));
}

} // namespace

// Every transform's worked cases, through the whole road: typed text, validation, transform
// nodes, the evaluator feeding rows of a bundle in order.
TEST(ZCalcTransform, EdgeCasesOfEveryTransform) {
    struct Case {
        const char *text;
        std::vector<double> t, a, b;
        std::set<unsigned> emptyA;
        std::vector<Out> out;
    };
    const std::vector<double> t3{0, 1, 2}, t4{0, 1, 2, 3}, t5{0, 1, 2, 3, 4};
    const Case cases[] = {
        // Running statistics.
        {"count(A)", t3, {1, 2, 3}, {}, {0, 1, 2}, {Pt(0, 1), Pt(1, 2), Pt(2, 3)}},
        {"min(A)", t3, {0, 5, 3}, {}, {0}, {Pt(0, 0), Pt(1, 5), Pt(2, 3)}},
        {"max(A)", t3, {2, NaN, 7}, {}, {}, {Pt(0, 2), Pt(1, 2), Pt(2, 7)}},
        {"sum(A)", t4, {1, 2, 0, 4}, {}, {2}, {Pt(0, 1), Pt(1, 3), Empty(2), Empty(3)}},
        {"avg(A)", {0, 1}, {2, 4}, {}, {}, {Pt(0, 2), Pt(1, 3)}},
        {"stddev(A)", t3, {1, 2, 3}, {}, {}, {Pt(0, 0), Pt(1, 0.7071067811865476), Pt(2, 1)}},
        {"stddev(A)", t3, {1, 0, 3}, {}, {1}, {Pt(0, 0), Empty(1), Empty(2)}},
        {"first(A)", t3, {4, 5, 6}, {}, {}, {Pt(0, 4), Pt(1, 4), Pt(2, 4)}},
        {"peakamp(1, A)", {0, 0.5, 1.0, 1.5, 2.0}, {0, 4, 2, 6, 1}, {}, {}, {No(), No(), Pt(1, 2), No(), Pt(2, 2.5)}},
        // A window without a number has no range (it would be -infinity).
        {"peakamp(1, A)", {0, 0.5, 1.0, 1.5, 2.0}, {NaN, NaN, NaN, 3, 1}, {}, {}, {No(), No(), No(), No(), Pt(2, 1)}},
        {"chgfilter(0.5, A)", t5, {1, 1.2, 1.6, 1.7, 2.2}, {}, {}, {Pt(0, 1), No(), Pt(2, 1.6), No(), Pt(4, 2.2)}},
        {"chgfilter(0, A)", t3, {1, 1, 2}, {}, {}, {Pt(0, 1), No(), Pt(2, 2)}},
        // An empty first row is dropped, not kept as the value every later row is compared with.
        {"chgfilter(0.5, A)", t4, {0, 1, 1.2, 3}, {}, {0}, {No(), Pt(1, 1), No(), Pt(3, 3)}},
        // Pointwise filters and lookups.
        {"limit(0, 10, A)", t3, {-3, 12, 5}, {}, {}, {Pt(0, 0), Pt(1, 10), Pt(2, 5)}},
        {"filter(0, 10, A)", t3, {-3, 12, 5}, {}, {}, {No(), No(), Pt(2, 5)}},
        {"inrange(0, 10, A)", t3, {10.0000000001, 10.1, -1}, {}, {}, {Pt(0, 1), Pt(1, 0), Pt(2, 0)}},
        {"timefilter(2, A)", {1, 2.5}, {7, 8}, {}, {}, {No(), Pt(0.5, 8)}},
        {"timeAtValue(A, 100)", {3, 4}, {100.0009, 100.002}, {}, {}, {Pt(3, 3), No()}},
        {"valueAt(3, A)", t4, {5, 6, 7, 8}, {}, {}, {No(), No(), Pt(2, 7), No()}},
        {"timeAt(2, A)", {10, 11, 12}, {5, 6, 7}, {}, {}, {No(), Pt(11, 11), No()}},
        {"timeof(A)", {10, 11}, {5, 6}, {}, {}, {Pt(10, 10), Pt(11, 11)}},
        // History-based transforms; B holds the times the calculus runs against.
        {"integral(A, B)", t3, {0, 2, 2}, t3, {}, {No(), Pt(0.5, 1), Pt(1.5, 3)}},
        {"integral(A, B)", t4, {0, 0, 2, 1}, t4, {1}, {No(), Empty(0.5), Empty(1.5), Empty(2.5)}},
        {"derivative(2, A, B)", t3, {0, 2, 6}, t3, {}, {No(), Pt(0.5, 2), Pt(1.5, 4)}},
        {"derivative(3, A, B)", t3, {0, 1, 4}, t3, {}, {No(), No(), Pt(1, 2)}},
        // A NaN row gives nothing and stays out of the window.
        {"derivative(2, A, B)", t4, {0, NaN, 2, 6}, t4, {}, {No(), No(), Pt(1, 1), Pt(2.5, 4)}},
        {"previous(2, A)", t4, {5, 6, 7, 8}, {}, {}, {No(), No(), Pt(2, 5), Pt(3, 6)}},
        {"diff(1, A)", t3, {5, 6, 8}, {}, {}, {No(), Pt(1, 1), Pt(2, 2)}},
        {"avgfilter(2, A)", t4, {1, 3, 5, 7}, {}, {}, {No(), Pt(0.5, 2), No(), Pt(2.5, 6)}},
        // Smoothing: an order-4 fit through 5 points or fewer reproduces them; short data passes.
        {"smooth(5, A)", t5, {1, -4, 9, 2, 5}, {}, {}, {Pt(0, 1), Pt(1, -4), Pt(2, 9), Pt(3, 2), Pt(4, 5)}},
        {"smooth(11, A)", {0, 1}, {3, 8}, {}, {}, {Pt(0, 3), Pt(1, 8)}},
        // Within the expression: the transform's value is the node's, its time the row's.
        {"2*sum(A) + 1", t3, {1, 2, 3}, {}, {}, {Pt(0, 3), Pt(1, 7), Pt(2, 13)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SeriesRunner runner;
        ASTNode *root = runner.Prepare(c.text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(runner.parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::Valid);
        EXPECT_EQ(runner.parser.GetStagedExpression()->GetFunctionTransformCount(), 1);
        const std::vector<SeriesRow> rows = runner.Run(root, c.t, c.a, c.b, c.emptyA);
        ASSERT_EQ(rows.size(), c.out.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i);
            EXPECT_EQ(rows[i].status, c.out[i].code);
            if (c.out[i].code != 0 || rows[i].status != 0)
                continue;
            EXPECT_PRED2(Near, rows[i].x.GetNumber(), c.out[i].x);
            EXPECT_EQ(rows[i].y.IsEmpty(), c.out[i].empty);
            if (!c.out[i].empty) {
                EXPECT_PRED2(Near, rows[i].y.GetNumber(), c.out[i].y);
            }
        }
    }
}

TEST(ZCalcTransform, SmoothingWindowsAndEmptyValues) {
    std::vector<double> t(20), a(20);
    for (int i = 0; i < 20; ++i) {
        t[i] = i;
        a[i] = std::sin(0.7 * i) * 10 + i * i * 0.05;
    }
    SeriesRunner runner;
    ASTNode *root = runner.Prepare("smooth(7, A)");
    ASSERT_NE(root, nullptr);
    std::vector<SeriesRow> rows = runner.Run(root, t, a);
    const double w[7] = {5, -30, 75, 131, 75, -30, 5};
    double centred = 0.0;
    for (int k = 0; k < 7; ++k)
        centred += w[k] * a[7 + k];
    EXPECT_NEAR(rows[10].y.GetNumber(), centred / 231.0, 1e-12);
    // The ends use the order-4 fit over rows 0-6 and 13-19, evaluated at the row.
    ZSmoothOperator op;
    double edge[7];
    op.Savgol(edge, 7, 0, 6);
    double first = 0.0;
    for (int k = 0; k < 7; ++k)
        first += edge[k] * a[k];
    EXPECT_NEAR(rows[0].y.GetNumber(), first, 1e-12);
    op.Savgol(edge, 7, 6, 0);
    double last = 0.0;
    for (int k = 0; k < 7; ++k)
        last += edge[k] * a[13 + k];
    EXPECT_NEAR(rows[19].y.GetNumber(), last, 1e-12);

    // An empty value empties every window holding it, and only those.
    rows = runner.Run(root, t, a, {}, {15});
    EXPECT_FALSE(rows[11].y.IsEmpty());
    for (int i = 12; i < 20; ++i)
        EXPECT_TRUE(rows[i].y.IsEmpty()) << i;

    // smooth(11) over 8 rows smooths with a 7-row window.
    std::vector<double> t8(t.begin(), t.begin() + 8), a8(a.begin(), a.begin() + 8);
    root = runner.Prepare("smooth(11, A)");
    rows = runner.Run(root, t8, a8);
    double sum = 0.0;
    for (int k = 0; k < 7; ++k)
        sum += w[k] * a8[static_cast<size_t>(k)];
    EXPECT_NEAR(rows[3].y.GetNumber(), sum / 231.0, 1e-12);
}

// A requested span far beyond the data allocates for the data, not for the request.
TEST(ZCalcTransform, HugeSpansAllocateForTheData) {
    std::vector<double> t(10), a(10);
    for (int i = 0; i < 10; ++i) {
        t[i] = i;
        a[i] = i * i;
    }
    SeriesRunner runner;
    ASTNode *root = runner.Prepare("smooth(2000000001, A)");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->type, NodeType::TransformCall);
    const std::vector<SeriesRow> rows = runner.Run(root, t, a);
    const auto *smooth = dynamic_cast<const ZCalcSmoothTransform *>(
        root->left.transform->GetOrCreateTransform(ExperimentUID(QUuid(0x5eb1e5u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))));
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->GetOperator().GetCurrentSpan(), 9u);
    EXPECT_LE(smooth->GetOperator().GetCentredWeights().capacity(), 10u);
    // A quadratic is smoothed exactly.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(rows[static_cast<size_t>(i)].y.GetNumber(), a[static_cast<size_t>(i)], 1e-9) << i;

    // Counts and spans saturate: a history grows with the rows only.
    root = runner.Prepare("previous(1e300, A)");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->type, NodeType::TransformCall);
    for (const SeriesRow &row : runner.Run(root, t, a))
        EXPECT_EQ(row.status, 1);
}

TEST(ZCalcTransform, HelperArgumentsAndInstances) {
    SeriesRunner runner;
    symbol *n = runner.parser.GetContainerManager()->AddSymbol("n", ScopeType::User);
    n->stype = SymbolType::SymVariable;
    n->value = 7.0;
    struct Case {
        const char *text;
        bool transform;
        int span; // of smooth's operator, or derivative's history
    };
    const Case cases[] = {
        {"smooth(5, A)", true, 5},
        {"smooth((5), A)", true, 5},
        {"smooth(2+3, A)", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        runner.Parse(c.text);
        ASTNode *root = runner.parser.GetStagedExpression()->GetRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->type == NodeType::TransformCall, c.transform);
        if (root->type != NodeType::TransformCall)
            continue;
        const ZCalcFunctionBaseTransform *p = root->left.transform->GetPrototype();
        if (const auto *s = dynamic_cast<const ZCalcSmoothTransform *>(p))
            EXPECT_EQ(static_cast<int>(s->GetOperator().GetRequestedSpan()), c.span);
        else if (const auto *d = dynamic_cast<const ZCalcDerivativeTransform *>(p))
            EXPECT_EQ(static_cast<int>(d->GetHistory().GetHistorySpan()), c.span);
        else
            ADD_FAILURE() << "unexpected transform";
    }

    // Arguments the validator refuses still make transforms of the helper's own rules: a span
    // truncated toward zero, signs and parentheses read through.
    runner.Parse("derivative(3, A, B)");
    ASTNode *call = runner.parser.GetStagedExpression()->GetRoot();
    ZCalcValidator::ClearTransforms(call);
    ASSERT_EQ(call->type, NodeType::BuiltInCall);
    ASTNode *span = call->right.node->left.node;
    ASSERT_EQ(span->type, NodeType::Number);
    span->left.number = 3.9;
    {
        ZCalcTransformHelper helper(call);
        const auto *d = dynamic_cast<const ZCalcDerivativeTransform *>(helper.GetPrototype());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetHistory().GetHistorySpan(), 3u);
        EXPECT_EQ(helper.GetIndependentArgumentNode(), call->right.node->right.node->right.node);
    }
    // A symbol gives its value at the moment the transform is made.
    ASTNode *reference = ZCalcNodeHelper::NewCalcNode(NodeType::Reference);
    reference->left.sym = n;
    call->right.node->left.node = reference;
    {
        ZCalcTransformHelper helper(call);
        const auto *d = dynamic_cast<const ZCalcDerivativeTransform *>(helper.GetPrototype());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetHistory().GetHistorySpan(), 7u);
    }
    call->right.node->left.node = span;
    ZCalcNodeHelper::DestroyCalcNode(reference, true);
    span->left.number = 1e300;
    {
        ZCalcTransformHelper helper(call);
        const auto *d = dynamic_cast<const ZCalcDerivativeTransform *>(helper.GetPrototype());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetHistory().GetHistorySpan(), static_cast<unsigned long>(INT_MAX));
    }

    // A stateful transform keeps one instance per data set; a pointwise one serves them all.
    runner.Parse("count(A)");
    ZCalcTransformHelper *count = runner.parser.GetStagedExpression()->GetRoot()->left.transform;
    ZDataPoint2D in, out;
    for (unsigned row = 0; row < 3; ++row)
        EXPECT_EQ(count->EvaluateTransform(SetId(1), row, in, out), 0);
    EXPECT_EQ(out.y.GetNumber(), 3.0);
    EXPECT_EQ(count->EvaluateTransform(SetId(2), 0, in, out), 0);
    EXPECT_EQ(out.y.GetNumber(), 1.0);
    EXPECT_EQ(count->EvaluateTransform(SetId(1), 3, in, out), 0);
    EXPECT_EQ(out.y.GetNumber(), 4.0);
    EXPECT_EQ(count->GetNumDataSetTransforms(), 2);
    runner.Parse("inrange(0, 1, A)");
    ZCalcTransformHelper *inrange = runner.parser.GetStagedExpression()->GetRoot()->left.transform;
    EXPECT_EQ(inrange->GetOrCreateTransform(SetId(1)), inrange->GetOrCreateTransform(SetId(2)));
    EXPECT_EQ(inrange->GetNumDataSetTransforms(), 0);

    // Rows out of sequence answer 6 and change nothing; row 0 restarts.
    runner.Parse("sum(A)");
    ZCalcTransformHelper *sum = runner.parser.GetStagedExpression()->GetRoot()->left.transform;
    in.y = 2.0;
    for (unsigned row = 0; row < 3; ++row)
        sum->EvaluateTransform(SetId(1), row, in, out);
    EXPECT_EQ(sum->EvaluateTransform(SetId(1), 4, in, out), 6);
    unsigned int from = 99;
    EXPECT_TRUE(sum->TransformRequiresRecalculationFromIndex(SetId(1), 1, from));
    EXPECT_EQ(from, 0u);
    EXPECT_FALSE(sum->TransformRequiresRecalculationFromIndex(SetId(1), 3, from));
    EXPECT_EQ(sum->EvaluateTransform(SetId(1), 3, in, out), 0);
    EXPECT_EQ(out.y.GetNumber(), 8.0);
    EXPECT_EQ(sum->EvaluateTransform(SetId(1), 0, in, out), 0);
    EXPECT_EQ(out.y.GetNumber(), 2.0);

    // The plain form of a transform that needs the independent value answers 4.
    runner.Parse("integral(A, B)");
    ZCalcTransformHelper *integral = runner.parser.GetStagedExpression()->GetRoot()->left.transform;
    EXPECT_TRUE(integral->TransformAlsoRequiresIndependentData());
    EXPECT_EQ(integral->EvaluateTransform(SetId(1), 0, in, out), 4);

    // A helper on anything but a call has no transform: code 7, type -2, no name.
    ASTNode *number = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    ZCalcTransformHelper empty(number);
    EXPECT_EQ(empty.EvaluateTransform(SetId(1), 0, in, out), 7);
    EXPECT_EQ(empty.EvaluateTransform(SetId(1), 0, ZDataValue(1.0), in, out), 7);
    EXPECT_EQ(empty.EvaluateTransform(SetId(1), nullptr, nullptr, in, out), 7);
    EXPECT_EQ(static_cast<int>(empty.GetFunctionType()), -2);
    EXPECT_STREQ(empty.GetFunctionName(), "");
    EXPECT_TRUE(empty.TransformIsImmediate());
    EXPECT_EQ(empty.GetDataSourceSymbol(), nullptr);
    ZCalcNodeHelper::DestroyCalcNode(number, true);
}

// Transform nodes go back to text, to copies and to plain calls as the calls they stand for.
TEST(ZCalcTransform, TransformNodesReadBackAsCalls) {
    SeriesRunner runner;
    const char *text = "y = 2 * smooth( 7 ,A)  + derivative(3, A, B)";
    runner.Parse(text);
    ZCalcExpression *staged = runner.parser.GetStagedExpression();
    ASTNode *root = staged->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(staged->GetFunctionTransformCount(), 2);
    EXPECT_EQ(staged->GetAlignedTransformNode(), nullptr);
    ZCalcNodeArray transforms;
    ZCalcNodeHelper::FindDescendantNodes(root, NodeType::TransformCall, NodeType::MissingReference, transforms);
    ASSERT_EQ(transforms.GetNodeCount(), 2);
    ExpressionConfigurationInfo config;
    ZCalcStringGenerator generator(config, root, nullptr, false, false, false, false, false);
    generator.mDirectionMarks = false;
    QString infix;
    generator.GenerateInfixString(infix);
    EXPECT_EQ(infix, QString::fromUtf8(text));

    // Measurement dependencies: the non-immediate transforms themselves, not what they read.
    ZCalcNodeArray found;
    ZCalcNodeHelper::FindMeasurementDependencies(root, found);
    EXPECT_EQ(found.GetNodeCount(), 2);
    EXPECT_EQ(found.GetNodeTypeCount(NodeType::TransformCall), 2);

    ASTNode *copy = ZCalcNodeHelper::RecCloneCalcNode(root);
    EXPECT_EQ(SeriesRunner::Describe(copy), "27(y, 5(7(2, 21(smooth, 25(7, A))), 21(derivative, 25(3, 25(A, B)))))");
    ZCalcNodeHelper::DestroyCalcNode(copy, true);
    ZCalcValidator::ClearTransforms(root);
    EXPECT_EQ(SeriesRunner::Describe(root), "27(y, 5(7(2, 21(smooth, 25(7, A))), 21(derivative, 25(3, 25(A, B)))))");

    // One transform alone is the node the expression reads its data through.
    runner.Parse("smooth(7, A)");
    staged = runner.parser.GetStagedExpression();
    EXPECT_EQ(staged->GetAlignedTransformNode(), staged->GetRoot());
    // An immediate transform is walked into.
    found.ClearNodes();
    runner.Parse("inrange(0, 1, A)");
    ZCalcNodeHelper::FindMeasurementDependencies(runner.parser.GetStagedExpression()->GetRoot(), found);
    ASSERT_EQ(found.GetNodeCount(), 1);
    EXPECT_EQ(found[0]->type, NodeType::Reference);
}

TEST(ZCalcTransform, SmoothOperatorAndDataSpan) {
    ZSmoothOperator op;
    EXPECT_FALSE(op.SetSmoothingSpanAlgorithm(1, ZSmoothOperator::SavitzkyGolay));
    EXPECT_EQ(op.GetCurrentSpan(), 5u);
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(5, ZSmoothOperator::SavitzkyGolay));
    EXPECT_EQ(op.GetCentredWeights(), (std::vector<double>{0, 0, 1, 0, 0}));
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(3, ZSmoothOperator::SavitzkyGolay));
    EXPECT_EQ(op.GetCentredWeights(), (std::vector<double>{0, 1, 0}));
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(5, ZSmoothOperator::SavitzkyGolay));
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(5, ZSmoothOperator::SimpleAverage));
    EXPECT_EQ(op.GetCentredWeights(), std::vector<double>(5, 0.2));
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(4, ZSmoothOperator::SimpleAverage));
    EXPECT_EQ(op.GetCentredWeights(), (std::vector<double>{0.125, 0.25, 0.25, 0.25, 0.125}));
    // The 7-point weights, to the last bit of the division by 231.
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(7, ZSmoothOperator::SavitzkyGolay));
    const double w7[7] = {5, -30, 75, 131, 75, -30, 5};
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(op.GetCentredWeights()[static_cast<size_t>(k)], w7[k] / 231.0, 4e-17) << k;
    // Every window of a series' ends weighs its rows exactly as the weights solved for it alone,
    // odd span and even.
    for (unsigned int span : {11u, 10u}) {
        ZSmoothOperator shifted;
        ASSERT_TRUE(shifted.SetSmoothingSpanAlgorithm(span, ZSmoothOperator::SavitzkyGolay));
        const int count = static_cast<int>(span | 1u);
        std::vector<double> solved(static_cast<size_t>(count));
        for (int left = 0; left < count; ++left) {
            ASSERT_TRUE(shifted.Savgol(solved.data(), static_cast<int>(span), left, count - 1 - left));
            for (int k = 0; k < count; ++k) {
                std::vector<ZDataValue> unit(static_cast<size_t>(count), ZDataValue(0.0));
                unit[static_cast<size_t>(k)] = ZDataValue(1.0);
                EXPECT_EQ(shifted.Smooth(left, count - 1 - left, unit.data()).GetNumber(), solved[static_cast<size_t>(k)])
                    << span << " " << left << " " << k;
            }
        }
    }

    // A window too wide for kept end weights (and a window of another width than the span's)
    // gets weights made for it: the same sum in row order as the solved weights give (an even
    // span's ends cut and the rest scaled), the reference row's attributes, and no number where a
    // value is empty. A simple average of another width weighs its rows equally.
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> number(-50.0, 50.0);
        std::vector<ZDataValue> window(301);
        for (ZDataValue &v : window)
            v = ZDataValue(number(random));
        std::vector<double> solved(301);
        struct Sides {
            int left, right;
        };
        for (const unsigned int span : {301u, 300u}) {
            ZSmoothOperator wide;
            ASSERT_TRUE(wide.SetSmoothingSpanAlgorithm(span, ZSmoothOperator::SavitzkyGolay));
            for (const Sides w : {Sides{0, 300}, {1, 299}, {7, 293}, {150, 150}, {299, 1}, {300, 0}, {4, 5}}) {
                const int count = w.left + w.right + 1;
                window[static_cast<size_t>(w.left)].SetAttributes(ZData::DataValueAttribute::Selected);
                ASSERT_TRUE(wide.Savgol(solved.data(), static_cast<int>(span), w.left, w.right));
                double expected = 0.0;
                for (int k = 0; k < count; ++k)
                    expected += window[static_cast<size_t>(k)].GetNumber() * solved[static_cast<size_t>(k)];
                const ZDataValue got = wide.Smooth(w.left, w.right, window.data());
                EXPECT_EQ(got.GetNumber(), expected) << span << " " << w.left << " " << w.right;
                EXPECT_EQ(got.GetFlags(), window[static_cast<size_t>(w.left)].GetFlags()) << w.left;
                EXPECT_EQ(wide.SmoothReal(w.left, w.right, window.data()).GetNumber(), expected) << w.left;
                window[static_cast<size_t>(w.left)].SetFlags(ZData::DataValueKind::Number);
            }
            window[200].SetEmpty();
            EXPECT_TRUE(wide.Smooth(7, 293, window.data()).IsEmpty());
            window[200] = ZDataValue(1.0);
        }
        ZSmoothOperator average;
        ASSERT_TRUE(average.SetSmoothingSpanAlgorithm(8, ZSmoothOperator::SimpleAverage));
        double expected = 0.0;
        for (int k = 0; k < 12; ++k)
            expected += window[static_cast<size_t>(k)].GetNumber() * (1.0 / 12);
        EXPECT_EQ(average.Smooth(5, 6, window.data()).GetNumber(), expected);
    }

    // Data size: shorter data narrows the span, equal even data makes it odd, longer restores it.
    EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(11, ZSmoothOperator::SavitzkyGolay));
    EXPECT_TRUE(op.NotifyDataSize(8));
    EXPECT_EQ(op.GetCurrentSpan(), 7u);
    EXPECT_FALSE(op.NotifyDataSize(2)); // too short to change anything
    EXPECT_TRUE(op.NotifyDataSize(100));
    EXPECT_EQ(op.GetCurrentSpan(), 11u);
    EXPECT_FALSE(op.NotifyDataSize(100));
    int left = 0, right = 0;
    EXPECT_FALSE(op.GetNumLeftRightSuggestion(0, 10, left, right));
    struct Window {
        int index, left, right;
    };
    for (const Window w : {Window{0, 0, 10}, {3, 3, 7}, {5, 5, 5}, {50, 5, 5}, {94, 5, 5}, {95, 6, 4}, {96, 7, 3}, {99, 10, 0}, {120, 10, 0}, {-3, 0, 10}}) {
        ASSERT_TRUE(op.GetNumLeftRightSuggestion(w.index, 100, left, right));
        EXPECT_EQ(left, w.left) << w.index;
        EXPECT_EQ(right, w.right) << w.index;
    }
    QVector<ZDataValue> values(11, ZDataValue(2.0));
    EXPECT_EQ(op.Smooth(0, 5, 4, values).GetNumber(), 0.0); // counts do not match
    EXPECT_NEAR(op.Smooth(0, 5, 5, values).GetNumber(), 2.0, 1e-14);
    values[3] = ZDataValue(ZData::DataValueAttribute::Preview, 2.0);
    values[5] = ZDataValue(ZData::DataValueAttribute::Selected | ZData::DataValueAttribute::Preview, 2.0);
    EXPECT_EQ(op.Smooth(0, 5, 5, values).GetAttributes(), values[5].GetAttributes());
    values[4].SetFlags(ZData::DataValueKind::Imaginary);
    EXPECT_TRUE(op.Smooth(0, 5, 5, values).IsEmpty());
    values[4] = ZDataValue(NaN);
    EXPECT_TRUE(std::isnan(op.Smooth(0, 5, 5, values).GetNumber()));

    ZCalcDataSpan span;
    span.SetDataSpan(5);
    EXPECT_TRUE(span.AppendDataValues(10, QVector<ZDataValue>{10, 11, 12, 13, 14}));
    EXPECT_FALSE(span.AppendDataValue(16, ZDataValue(16.0)));
    unsigned int first = 11, last = 15;
    bool needed = true;
    EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
    EXPECT_TRUE(needed);
    EXPECT_EQ(first, 15u);
    EXPECT_TRUE(span.AppendDataValue(15, ZDataValue(15.0)));
    EXPECT_EQ(span.GetFirstIndex(), 11u);
    first = 11, last = 15;
    EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
    EXPECT_FALSE(needed);
    first = 30, last = 34;
    EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
    EXPECT_TRUE(needed);
    EXPECT_EQ(first, 30u);
    EXPECT_TRUE(span.GetValues().isEmpty());
    first = 0, last = 5; // six rows do not fit
    EXPECT_FALSE(span.AdjustIndicesForAppend(first, last, needed));
    // A partly filled span: a window that goes on from its first row fetches only what follows;
    // one that starts inside it drops what went before.
    EXPECT_TRUE(span.AppendDataValues(20, QVector<ZDataValue>{20, 21, 22}));
    first = 21, last = 24;
    EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
    EXPECT_EQ(first, 23u);
    EXPECT_EQ(span.GetFirstIndex(), 21u);
    EXPECT_EQ(span.GetValues().size(), 2);
    // A window that ends inside the cache would get more values than it holds: it starts afresh.
    first = 21, last = 21;
    EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
    EXPECT_TRUE(span.GetValues().isEmpty());
    EXPECT_FALSE(span.AppendDataValues(0, QVector<ZDataValue>(6, ZDataValue(1.0))));
}

// The cached window as the smoothing adapter walks a series row by row, in order and with jumps:
// it always holds exactly the window's rows, knows whether one of them lacks a real number, never
// holds more than twice its capacity, and smooths bit for bit as a copy of the window does.
// Smoothing a block gives every row what Smooth gives its window, bit for bit and with its
// attributes, for both types, odd and even spans, spans with kept end weights and without,
// through empty, imaginary and NaN values; it stops at the first row whose window is not held.
TEST(ZCalcTransform, SmoothRowsEqualSmoothingRowByRow) {
    ForEachVectorWidth([&] {
        constexpr unsigned int Size = 2000;
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<ZDataValue> values(Size);
        for (unsigned int i = 0; i < Size; ++i)
            values[i] = ZDataValue(1e6 + 50 * std::sin(0.01 * i) + noise(random));
        values[7].SetAttributes(ZData::DataValueAttribute::Selected);
        values[900] = ZDataValue(ZData::DataValueAttribute::Preview, 3.0);
        values[1500].SetEmpty();
        values[1700].SetFlags(ZData::DataValueKind::Imaginary);
        values[1800] = ZDataValue(NaN);
        struct Case {
            unsigned int span;
            ZSmoothOperator::SmoothingType type;
        };
        const Case cases[] = {{5, ZSmoothOperator::SavitzkyGolay},   {11, ZSmoothOperator::SavitzkyGolay},
                              {10, ZSmoothOperator::SavitzkyGolay},  {51, ZSmoothOperator::SavitzkyGolay},
                              {301, ZSmoothOperator::SavitzkyGolay}, {7, ZSmoothOperator::SimpleAverage},
                              {4, ZSmoothOperator::SimpleAverage},   {600, ZSmoothOperator::SimpleAverage}};
        const auto same = [](const ZDataValue &a, const ZDataValue &b) {
            return a.GetFlags() == b.GetFlags() && std::memcmp(&a, &b, sizeof a) == 0;
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "span " << c.span << " type " << c.type);
            ZSmoothOperator op;
            ASSERT_TRUE(op.SetSmoothingSpanAlgorithm(c.span, c.type));
            op.NotifyDataSize(Size);
            std::vector<ZDataValue> out(Size);
            ASSERT_EQ(op.SmoothRows(values.data(), 0, Size, 0, Size, Size, out.data()), Size);
            for (unsigned int i = 0; i < Size; ++i) {
                int left = 0, right = 0;
                ASSERT_TRUE(
                    op.GetNumLeftRightSuggestion(static_cast<int>(i), static_cast<int>(Size), left, right));
                const ZDataValue expected = op.Smooth(left, right, values.data() + i - left);
                ASSERT_TRUE(same(out[i], expected))
                    << i << ": " << out[i].GetNumber() << " " << expected.GetNumber();
            }
            // Values held from row 100 to 699: rows from 150 up to the last whose window ends there.
            const unsigned int h = op.GetHalfWidth();
            std::vector<ZDataValue> part(Size);
            EXPECT_EQ(op.SmoothRows(values.data() + 100, 100, 600, 0, Size, Size, part.data()), 0u);
            if (100 + h <= 150) {
                const unsigned int expected = 700 - h - 150;
                ASSERT_EQ(op.SmoothRows(values.data() + 100, 100, 600, 150, Size, Size, part.data()),
                          expected);
                for (unsigned int i = 0; i < expected; ++i)
                    ASSERT_TRUE(same(part[i], out[150 + i])) << i;
            }
            EXPECT_EQ(op.SmoothRows(values.data(), 0, Size, Size, 1, Size, part.data()), 0u); // past the data
        }
        // Data shorter than a window: nothing smoothed, nothing written.
        ZSmoothOperator op;
        ASSERT_TRUE(op.SetSmoothingSpanAlgorithm(11, ZSmoothOperator::SavitzkyGolay));
        ZDataValue untouched[2] = {ZDataValue(7.0), ZDataValue(7.0)};
        EXPECT_EQ(op.SmoothRows(values.data(), 0, 2, 0, 2, 2, untouched), 0u);
        EXPECT_EQ(untouched[0].GetNumber(), 7.0);
    });
}

TEST(ZCalcTransform, CachedWindowFollowsTheRows) {
    constexpr int Rows = 400;
    struct Case {
        unsigned int span;
        ZSmoothOperator::SmoothingType type;
        int unrealEvery; // every so many rows empty or imaginary; 0 for none
        bool jumps;      // revisit and skip rows as a reader moving about would
    };
    const Case cases[] = {{5, ZSmoothOperator::SavitzkyGolay, 0, false},
                          {11, ZSmoothOperator::SavitzkyGolay, 37, false},
                          {51, ZSmoothOperator::SavitzkyGolay, 97, true},
                          {10, ZSmoothOperator::SavitzkyGolay, 13, true},
                          {8, ZSmoothOperator::SimpleAverage, 29, false}};
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    auto same = [](const ZDataValue &a, const ZDataValue &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span << " type " << c.type);
        std::vector<ZDataValue> rows(Rows);
        for (int i = 0; i < Rows; ++i) {
            rows[static_cast<size_t>(i)] = ZDataValue(i % 7 == 0 ? ZData::DataValueAttribute::Selected : 0u, noise(random));
            if (c.unrealEvery != 0 && i % c.unrealEvery == 3)
                rows[static_cast<size_t>(i)].SetFlags(i % 2 != 0 ? ZData::DataValueKind::Imaginary : ZData::DataValueKind::Empty);
        }
        ZSmoothOperator op;
        ASSERT_TRUE(op.SetSmoothingSpanAlgorithm(c.span, c.type));
        op.NotifyDataSize(Rows);
        ZCalcDataSpan span;
        span.SetDataSpan(c.span | 1u);
        int visited = 0;
        for (int i = 0; i < Rows; ++i, ++visited) {
            if (c.jumps && visited % 41 == 40)
                i = std::max(0, i - 7); // back over rows already passed
            else if (c.jumps && visited % 67 == 66)
                i = std::min(Rows - 1, i + 19); // past rows never read
            int left = 0, right = 0;
            ASSERT_TRUE(op.GetNumLeftRightSuggestion(i, Rows, left, right));
            unsigned int first = static_cast<unsigned int>(i - left), last = static_cast<unsigned int>(i + right);
            bool needed = true;
            ASSERT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
            for (unsigned int r = first; needed && r <= last; ++r)
                ASSERT_TRUE(span.AppendDataValue(r, rows[r]));
            const ZDataValueWindow window = span.GetValues();
            ASSERT_EQ(window.size(), left + right + 1) << i;
            ASSERT_EQ(span.GetFirstIndex(), static_cast<unsigned int>(i - left)) << i;
            QVector<ZDataValue> copy;
            bool real = true;
            for (int k = 0; k < window.size(); ++k) {
                const ZDataValue &v = rows[static_cast<size_t>(i - left + k)];
                ASSERT_TRUE(same(window[k], v)) << i << " " << k;
                real &= !v.IsEmpty() && !v.IsImaginary();
                copy.append(v);
            }
            EXPECT_EQ(window.IsReal(), real) << i;
            EXPECT_TRUE(same(op.Smooth(i, left, right, window), op.Smooth(i, left, right, copy))) << i;
            EXPECT_LE(span.GetHeldCapacity(), 2 * static_cast<size_t>(c.span | 1u));
        }
    }
    // A value appended from the span itself survives the storage moving under it, while it grows
    // and once it is full.
    ZCalcDataSpan span;
    span.SetDataSpan(40);
    ASSERT_TRUE(span.AppendDataValue(0, ZDataValue(0.5)));
    for (unsigned int r = 1; r < 200; ++r) {
        const ZDataValue oldest = span.GetValues()[0];
        ASSERT_TRUE(span.AppendDataValue(r, span.GetValues()[0]));
        ASSERT_TRUE(same(span.GetValues()[span.GetValues().size() - 1], oldest)) << r;
        ASSERT_EQ(span.GetValues().size(), static_cast<int>(std::min(r + 1, 40u)));
    }
    EXPECT_LE(span.GetHeldCapacity(), 80u);
    span.SetDataSpan(5); // a narrower span gives back what it no longer uses
    EXPECT_LE(span.GetHeldCapacity(), 10u);
    EXPECT_TRUE(span.GetValues().isEmpty());
}

// Per-data-set instances live as long as their helper: what 1,000 runs through one helper leave
// behind is one small instance each, sized by the window, not by the runs' rows. (The resident
// figure without the sanitizers is recorded by the transform benchmark.)
TEST(ZCalcTransform, InstancesOfAThousandRuns) {
    SeriesRunner runner;
    ASTNode *root = runner.Prepare("smooth(51, A)");
    ASSERT_NE(root, nullptr);
    std::vector<double> t(200), a(200);
    for (int i = 0; i < 200; ++i) {
        t[static_cast<size_t>(i)] = i;
        a[static_cast<size_t>(i)] = std::cos(i * 0.1);
    }
    ZCalcTransformHelper *helper = root->left.transform;
    size_t bytes = 0;
    for (uint run = 0; run < 1000; ++run) {
        runner.Run(root, t, a, {}, {}, {}, SetId(1000 + run));
        const auto *smooth = dynamic_cast<const ZCalcSmoothTransform *>(helper->GetOrCreateTransform(SetId(1000 + run)));
        ASSERT_NE(smooth, nullptr);
        EXPECT_LE(smooth->GetDataSpan().GetHeldCapacity(), 2 * 51);
        EXPECT_LE(smooth->GetOperator().GetCentredWeights().capacity(), 51u);
        bytes += sizeof(ZCalcSmoothTransform) + smooth->GetDataSpan().GetHeldCapacity() * sizeof(ZDataValue)
            + smooth->GetOperator().GetCentredWeights().capacity() * sizeof(double);
    }
    EXPECT_EQ(helper->GetNumDataSetTransforms(), 1000);
    std::printf("smooth(51) helper after 1,000 runs: %d instances holding %zu bytes\n",
                helper->GetNumDataSetTransforms(), bytes);
    helper->FreeDataSetTransforms();
    EXPECT_EQ(helper->GetNumDataSetTransforms(), 0);
}

namespace {

// Columns over two blocks and a little, with empty and NaN cells, and calls of every transform:
// plain, nested, and over arguments that are no plain column (which the evaluator reads itself).
struct BlockSeries {
    static constexpr unsigned n = 1300;
    std::vector<double> t, a, b;
    const std::set<unsigned> emptyA{3, 511, 512, 1030}, emptyB{600};
    BlockSeries()
        : t(n)
        , a(n)
        , b(n) {
        for (unsigned i = 0; i < n; ++i) {
            t[i] = 0.5 * i + 0.01 * std::sin(i);
            a[i] = 1e6 + 40 * std::sin(0.05 * i) + std::cos(7.3 * i);
            b[i] = 0.25 * i + 0.5 * std::sin(1.7 * i);
        }
        a[700] = NaN;
        b[900] = NaN;
    }
    static constexpr const char *texts[] = {
        "count(A)", "sum(A)", "avg(A)", "min(A)", "max(A)", "first(A)", "stddev(A)",
        "smooth(7, A)", "smooth(4, A)", "smooth(51, B)", "smooth(0, A)", "smooth(5000, A)",
        "derivative(5, A, B)", "integral(A, B)", "previous(2, A)", "diff(1, B)", "avgfilter(3, A)",
        "chgfilter(0.5, B)", "peakamp(20, B)", "period(10, 10, 0, A)", "limit(-5, 5, B)",
        "filter(0, 100, B)", "inrange(0, 100, B)", "timefilter(30, A)", "valueAt(600, B)",
        "timeAtValue(0, 150, B)", "2 * avg(A)", "avg(A) + smooth(5, B)", "smooth(5, 2 * B)", "derivative(3, B, 2 * A)"};
};

bool SameRow(const SeriesRow &x, const SeriesRow &y) {
    const double p[] = {x.x.GetNumber(), x.y.GetNumber()}, q[] = {y.x.GetNumber(), y.y.GetNumber()};
    return x.status == y.status && x.x.GetFlags() == y.x.GetFlags() && x.y.GetFlags() == y.y.GetFlags() &&
           std::memcmp(p, q, sizeof p) == 0;
}

void ExpectSameRows(const std::vector<SeriesRow> &x, const std::vector<SeriesRow> &y) {
    ASSERT_EQ(x.size(), y.size());
    // Rows are compared plainly up to the first that differs, which the assertions then tell in
    // full: an assertion per value made the comparison a large part of the tests' time.
    size_t first = 0;
    while (first < x.size() && SameRow(x[first], y[first]))
        ++first;
    for (size_t i = first; i < x.size(); ++i) {
        ASSERT_EQ(x[i].status, y[i].status) << i;
        ASSERT_EQ(x[i].x.GetFlags(), y[i].x.GetFlags()) << i;
        ASSERT_EQ(x[i].y.GetFlags(), y[i].y.GetFlags()) << i;
        const double p[] = {x[i].x.GetNumber(), x[i].y.GetNumber()}, q[] = {y[i].x.GetNumber(), y[i].y.GetNumber()};
        ASSERT_EQ(std::memcmp(p, q, sizeof p), 0) << i << ": " << p[1] << " vs " << q[1];
    }
}

} // namespace

// Rows read in blocks give what rows read one by one give, bit for bit.
TEST(ZCalcTransform, BlockReadsMatchRowReads) {
    const BlockSeries series;
    const std::vector<double> &t = series.t, &a = series.a, &b = series.b;
    const std::set<unsigned> &emptyA = series.emptyA, &emptyB = series.emptyB;
    for (const char *text : BlockSeries::texts) {
        SCOPED_TRACE(text);
        SeriesRunner blocks, single;
        single.rangeReads = false;
        ASTNode *rootBlocks = blocks.Prepare(text);
        ASTNode *rootSingle = single.Prepare(text);
        ASSERT_NE(rootBlocks, nullptr);
        ASSERT_NE(rootSingle, nullptr);
        const std::vector<SeriesRow> x = blocks.Run(rootBlocks, t, a, b, emptyA, emptyB);
        const std::vector<SeriesRow> y = single.Run(rootSingle, t, a, b, emptyA, emptyB);
        ExpectSameRows(x, y);
        EXPECT_GT(std::count_if(x.begin(), x.end(), [](const SeriesRow &r) { return r.status == 0; }), 0);
    }
}

// Ranges of rows evaluated at once answer what the same rows evaluated one by one answer, bit for
// bit, through blocks (read straight into the reader's storage or through the bundle's vector form and
// a copy) and without range reads: ranges across block boundaries and past the data's
// end, a range that skips rows (out of sequence), a series started again from row 0, data sets taken
// in turn, and named calculations, which keep the last row's value.
// The rows one by one are read once per text and partition, cell by cell without range reads, and
// every other reading is held to them. Only the ranges' loops over a block are chosen by vector
// width: the row forms (single rows through blocks, and ranges without range reads, which go row by
// row) take none, and the bundle's vector form changes only how a block is filled, not what it
// holds. So the ranges through direct blocks are read at every width and the other readings once,
// at the widest, which keeps this test from taking minutes.
TEST(ZCalcTransform, RangesMatchRowByRow) {
    const BlockSeries series;
    const unsigned n = BlockSeries::n;
    const std::vector<std::vector<std::pair<unsigned, unsigned>>> partitions = {
        {{0, n + 3}},
        {{0, 1}, {1, 511}, {512, 1}, {513, 700}, {1213, 90}},
        {{0, 600}, {650, 100}, {0, 40}, {40, 1000}},
        {{5, 10}, {0, 3}, {2, 5}},
    };
    std::vector<std::string> texts(std::begin(BlockSeries::texts), std::end(BlockSeries::texts));
    for (const char *named : {"N = smooth(11, A)", "N = avg(A)", "N = derivative(5, A, B)"})
        texts.emplace_back(named);
    // The partition twice, over two data sets in turn, so that each instance resumes.
    const auto run = [&](SeriesRunner &runner, ASTNode *root, size_t p, bool asRanges) {
        std::vector<SeriesRow> rows;
        rows.reserve(3 * size_t(n + 3) * partitions[p].size());
        for (uint set : {1u, 2u, 1u}) {
            const std::vector<SeriesRow> part = runner.RunRanges(root, series.t, series.a, series.b, series.emptyA,
                                                                 series.emptyB, partitions[p], asRanges, SetId(set));
            rows.insert(rows.end(), part.begin(), part.end());
        }
        return rows;
    };
    // By text and partition: the rows one by one, and a named calculation's last value.
    std::map<std::pair<size_t, size_t>, std::pair<std::vector<SeriesRow>, double>> reference;
    for (size_t k = 0; k < texts.size(); ++k) {
        for (size_t p = 0; p < partitions.size(); ++p) {
            SCOPED_TRACE(texts[k] + " row by row, partition " + std::to_string(p));
            SeriesRunner rows;
            rows.rangeReads = false;
            ASTNode *rootRows = rows.Prepare(texts[k].c_str());
            ASSERT_NE(rootRows, nullptr);
            std::vector<SeriesRow> y = run(rows, rootRows, p, false);
            const double last = texts[k][0] == 'N' ? ZCalcParserLib::SymbolValue(rootRows->left.sym) : 0.0;
            // Single rows through blocks, ranges without range reads (row by row inside) and ranges
            // through the bundle's vector form read the same rows.
            const struct {
                const char *name;
                bool rangeReads, directReads, asRanges;
            } readings[] = {{"single rows through blocks", true, true, false},
                            {"ranges without range reads", false, true, true},
                            {"ranges through the vector form", true, false, true}};
            for (const auto &reads : readings) {
                SCOPED_TRACE(reads.name);
                SeriesRunner other;
                other.rangeReads = reads.rangeReads;
                other.directReads = reads.directReads;
                ASTNode *rootOther = other.Prepare(texts[k].c_str());
                ASSERT_NE(rootOther, nullptr);
                ExpectSameRows(run(other, rootOther, p, reads.asRanges), y);
                if (texts[k][0] == 'N') {
                    const double value = ZCalcParserLib::SymbolValue(rootOther->left.sym);
                    EXPECT_EQ(std::memcmp(&value, &last, sizeof value), 0) << value << " vs " << last;
                }
            }
            reference[{k, p}] = {std::move(y), last};
        }
    }
    ForEachVectorWidth([&] {
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string &text = texts[k];
            // Blocks read into the reader's storage.
            for (size_t p = 0; p < partitions.size(); ++p) {
                SCOPED_TRACE(text + " by direct blocks, partition " + std::to_string(p));
                SeriesRunner ranges;
                ASTNode *rootRanges = ranges.Prepare(text.c_str());
                ASSERT_NE(rootRanges, nullptr);
                const auto &[y, last] = reference.at({k, p});
                ExpectSameRows(run(ranges, rootRanges, p, true), y);
                if (text[0] == 'N') {
                    const symbol *target = rootRanges->left.sym;
                    ASSERT_NE(target, nullptr);
                    const double value = ZCalcParserLib::SymbolValue(target);
                    EXPECT_EQ(std::memcmp(&value, &last, sizeof value), 0) << value << " vs " << last;
                }
            }
        }
    });
}

// derivative over ranges equals derivative row by row, bit for bit, for spans short and long, odd
// and even (steps a power of two or not): over all-real blocks, blocks with infinite and huge
// numbers in y or in t (bounded, as the row form bounds them) or an empty cell (a block of each),
// and ranges that start with a history still filling.
TEST(ZCalcTransform, DerivativeRangesMatchRowByRowOverSpans) {
    ForEachVectorWidth([&] {
        constexpr unsigned n = 8400;
        std::vector<double> t(n), a(n), b(n);
        for (unsigned i = 0; i < n; ++i) {
            t[i] = 0.3 * i + 0.05 * std::sin(1.3 * i);
            a[i] = 1e6 + 30 * std::sin(0.02 * i) + std::cos(5.1 * i);
            b[i] = t[i];
        }
        const double inf = std::numeric_limits<double>::infinity();
        a[2500] = inf;
        a[2600] = -inf;
        b[4500] = inf;
        a[2800] = 1e308;
        a[2801] = -1e308;
        a[3000] = -0.0;
        const std::set<unsigned> emptyA{7000};
        const std::vector<std::vector<std::pair<unsigned, unsigned>>> partitions = {
            {{0, n}},
            {{0, 1}, {1, 2}, {3, 2045}, {2048, 7}, {2055, n - 2055}},
        };
        for (int span : {2, 3, 4, 5, 6, 9, 16, 17, 40, 128}) {
            const std::string text = "derivative(" + std::to_string(span) + ", A, B)";
            for (size_t p = 0; p < partitions.size(); ++p) {
                SCOPED_TRACE(text + ", partition " + std::to_string(p));
                SeriesRunner ranges, rows;
                rows.rangeReads = false;
                ASTNode *rootRanges = ranges.Prepare(text.c_str());
                ASTNode *rootRows = rows.Prepare(text.c_str());
                ASSERT_NE(rootRanges, nullptr);
                ASSERT_NE(rootRows, nullptr);
                const std::vector<SeriesRow> x =
                    ranges.RunRanges(rootRanges, t, a, b, emptyA, {}, partitions[p], true);
                const std::vector<SeriesRow> y =
                    rows.RunRanges(rootRows, t, a, b, emptyA, {}, partitions[p], false);
                ExpectSameRows(x, y);
                EXPECT_GT(std::count_if(x.begin(), x.end(), [](const SeriesRow &r) { return r.status == 0; }),
                          n / 2);
            }
        }
        // Without an independent input each row's own value is its number, row + 1.
        for (const char *text : {"derivative(5, A, B)", "derivative(4, A, B)"}) {
            SCOPED_TRACE(std::string(text) + " without an independent input");
            SeriesRunner ranges, rows;
            ASTNode *rootRanges = ranges.Prepare(text);
            ASTNode *rootRows = rows.Prepare(text);
            ASSERT_NE(rootRanges, nullptr);
            ASSERT_NE(rootRows, nullptr);
            ColumnBundle bundles[2];
            bundles[1].SetRangeReads(false);
            for (ColumnBundle &bundle : bundles) {
                bundle.AddColumn(&t);
                bundle.AddColumn(&a);
                bundle.AddColumn(&b);
            }
            const ExperimentUID set = SetId(5);
            std::vector<ZCalcResultData> results(n);
            for (unsigned first = 0; first < n; first += 3000) {
                const unsigned count = std::min(3000u, n - first);
                ASSERT_EQ(ranges.evaluator.Evaluate(rootRanges, set, first, count, ZCalcEvaluator::NoInput,
                                                    ranges.Inputs(), &bundles[0], results.data() + first),
                          count);
            }
            std::vector<SeriesRow> x, y;
            for (unsigned row = 0; row < n; ++row) {
                const ZCalcResultData r = rows.evaluator.Evaluate(rootRows, set, row, ZCalcEvaluator::NoInput,
                                                                  rows.Inputs(), &bundles[1]);
                x.push_back({results[row].status, results[row].independent, results[row].result});
                y.push_back({r.status, r.independent, r.result});
            }
            ExpectSameRows(x, y);
        }
    });
}

// A row's own independent value that is no number (an empty time cell) takes the general midpoint
// in the ranges' outputs, as row by row: at a block's start and end, inside one, and at a window's
// oldest and newest ends alike.
TEST(ZCalcTransform, DerivativeRangesTakeEmptyIndependentValuesAsRows) {
    ForEachVectorWidth([&] {
        constexpr unsigned n = 5000;
        std::vector<double> t(n), a(n);
        for (unsigned i = 0; i < n; ++i) {
            t[i] = 0.25 * i;
            a[i] = 3.0 * std::sin(0.01 * i) + 1e3;
        }
        for (const char *text : {"derivative(5, A, B)", "derivative(16, A, B)"}) {
            SCOPED_TRACE(text);
            SeriesRunner ranges, rows;
            rows.rangeReads = false;
            ranges.emptyTimes = rows.emptyTimes = {0u, 9u, 700u, 2047u, 2048u, 2049u, 4999u};
            ASTNode *rootRanges = ranges.Prepare(text);
            ASTNode *rootRows = rows.Prepare(text);
            ASSERT_NE(rootRanges, nullptr);
            ASSERT_NE(rootRows, nullptr);
            const std::vector<std::pair<unsigned, unsigned>> partition = {{0, 2500}, {2500, 2500}};
            const std::vector<SeriesRow> x = ranges.RunRanges(rootRanges, t, a, t, {}, {}, partition, true);
            const std::vector<SeriesRow> y = rows.RunRanges(rootRows, t, a, t, {}, {}, partition, false);
            ExpectSameRows(x, y);
            // The windows ending at an empty time cell have an empty midpoint, the others a number.
            EXPECT_EQ(x[700].status, 0);
            EXPECT_TRUE(x[700].x.IsEmpty());
            EXPECT_FALSE(x[1500].x.IsEmpty());
        }
    });
}

// Attributes the cells carry reach each row's result as the node walk over single rows gives
// them: the preview bit through every running value and window, the rest of the data's bits
// dropped, the rows' own independent values as read.
TEST(ZCalcTransform, RangesKeepCellAttributes) {
    ForEachVectorWidth([&] {
        const BlockSeries series;
        namespace Attr = ZData::DataValueAttribute;
        const std::map<std::pair<unsigned, unsigned>, unsigned> marks = {
            {{1, 10}, Attr::Preview},
            {{1, 11}, Attr::Selected},
            {{1, 520}, Attr::Preview | Attr::Interpolated},
            {{1, 900}, Attr::NotComparable},
            {{2, 40}, Attr::Preview},
            {{2, 1299}, Attr::Excluded | Attr::Preview},
            {{0, 14}, Attr::Preview | Attr::Selected},
            {{0, 600}, Attr::Interpolated}};
        const std::vector<std::pair<unsigned, unsigned>> partition = {{0, 700}, {700, 600}};
        for (const char *text : {"avg(A)", "stddev(A)", "smooth(11, A)", "smooth(7, B)",
                                 "derivative(5, A, B)", "derivative(4, B, A)", "N = stddev(A)"}) {
            SCOPED_TRACE(text);
            SeriesRunner ranges, rows;
            rows.rangeReads = false;
            ranges.attributes = rows.attributes = marks;
            ASTNode *rootRanges = ranges.Prepare(text);
            ASTNode *rootRows = rows.Prepare(text);
            ASSERT_NE(rootRanges, nullptr);
            ASSERT_NE(rootRows, nullptr);
            // No empty cell: one would leave the running values empty from there on.
            const std::vector<SeriesRow> x =
                ranges.RunRanges(rootRanges, series.t, series.a, series.b, {}, {}, partition, true);
            const std::vector<SeriesRow> y =
                rows.RunRanges(rootRows, series.t, series.a, series.b, {}, {}, partition, false);
            ExpectSameRows(x, y);
            EXPECT_TRUE(std::any_of(x.begin(), x.end(), [](const SeriesRow &r) {
                return r.status == 0 && r.y.HasAttributes(Attr::Preview);
            }));
        }
    });
}

// Records written sixteen at a time are SetOutput's, byte for byte, whatever bits the values'
// flags carry; the rows past the last sixteen and those past count are left to the caller.
TEST(ZCalcTransform, RecordsBySixteenAreSetOutputs) {
    ForEachVectorWidth([&] {
        std::mt19937 random(11);
        std::uniform_int_distribution<quint32> bits;
        std::normal_distribution<double> number(0.0, 1e3);
        constexpr unsigned n = 53;
        std::vector<ZDataValue> xs(n), values(n);
        std::vector<double> ys(n);
        for (unsigned i = 0; i < n; ++i) {
            xs[i] = ZDataValue(number(random));
            xs[i].SetFlags(bits(random));
            values[i] = ZDataValue(number(random));
            values[i].SetFlags(bits(random));
            ys[i] = number(random);
        }
        ys[5] = -0.0;
        ys[6] = std::numeric_limits<double>::quiet_NaN();
        for (unsigned count : {0u, 15u, 16u, 47u, 50u}) {
            SCOPED_TRACE(count);
            std::vector<ZCalcResultData> expected(n + 1), written(n + 1);
            std::memset(static_cast<void *>(expected.data()), 0x5A,
                        expected.size() * sizeof(ZCalcResultData));
            std::memset(static_cast<void *>(written.data()), 0x5A, written.size() * sizeof(ZCalcResultData));
            const unsigned done = ZCalcTransformUtil::SetOutputsKeepingAttributes(
                written.data(), count, xs.data(), values.data(), ys.data());
            EXPECT_EQ(done % 16, 0u);
            EXPECT_LE(done, count);
            for (unsigned i = 0; i < done; ++i) {
                ZCalcTransformUtil::SetOutput(
                    expected[i], xs[i], values[i].GetAttributes() | ZData::DataValueKind::Number, ys[i]);
            }
            EXPECT_EQ(std::memcmp(expected.data(), written.data(), expected.size() * sizeof(ZCalcResultData)),
                      0);
        }
    });
}

// A run that grows row by row reads each new row as it comes, and a series evaluated again from
// row 0 reads the data as it is then, not the blocks read before.
TEST(ZCalcTransform, BlockReadsFollowGrowingAndChangedData) {
    for (const char *text : {"smooth(7, A)", "avg(A)", "derivative(5, A, B)"}) {
        SCOPED_TRACE(text);
        SeriesRunner blocks, single;
        single.rangeReads = false;
        ASTNode *roots[2] = {blocks.Prepare(text), single.Prepare(text)};
        SeriesRunner *runners[2] = {&blocks, &single};
        std::vector<double> t, a;
        ColumnBundle bundles[2];
        for (int k = 0; k < 2; ++k) {
            bundles[k].SetRangeReads(k == 0);
            bundles[k].AddColumn(&t);
            bundles[k].AddColumn(&a);
            bundles[k].AddColumn(&t);
        }
        const ExperimentUID set = SetId(77);
        const bool smooth = std::strncmp(text, "smooth", 6) == 0;
        const auto evaluate = [&](int k, unsigned r) {
            const ZCalcResultData d = runners[k]->evaluator.Evaluate(roots[k], set, r, 0, runners[k]->Inputs(), &bundles[k]);
            return d.status == 0 ? d.result.GetNumber() : -1.0 * d.status;
        };
        std::vector<double> results[2];
        for (unsigned row = 0; row < 40; ++row) {
            t.push_back(row);
            a.push_back(std::sin(0.3 * row) * 10 + row);
            // A smoothed series evaluates its last rows again as it grows: their windows change.
            const unsigned from = smooth && row >= 4 ? row - 4 : row;
            for (int k = 0; k < 2; ++k) {
                for (unsigned r = from; r <= row; ++r)
                    results[k].push_back(evaluate(k, r));
            }
        }
        EXPECT_EQ(results[0], results[1]);

        // Row 0 again after a change: every row sees the new value.
        std::vector<double> before, again[2];
        for (unsigned r = 0; r < 40; ++r)
            before.push_back(evaluate(0, r));
        a[20] += 1000;
        for (int k = 0; k < 2; ++k) {
            for (unsigned r = 0; r < 40; ++r)
                again[k].push_back(evaluate(k, r));
        }
        EXPECT_NE(again[0][22], before[22]);
        EXPECT_EQ(again[0], again[1]);
    }
}
