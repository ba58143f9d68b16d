/*
 * Compares series functions such as smoothing, derivative, average and deviation across several
 * implementations of the same rule. RunTransform parses a formula, binds its references to columns
 * and evaluates it by ranges or by single rows; the plain loops and the Python statements compute
 * the counterpart. A second group applies smoothing to one synthetic spectrum, from the bare
 * operator up to the adapter chain. The last ones cover a period search that finds nothing and the
 * memory that many data sets leave in one transform. Test data is created once and shared, outside
 * the timing loops.
 */
#include "calculator/language/ColumnBundle.h"
#include "calculator/language/ParserFixture.h"

#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ZCalcEvaluator.h"

#include "BenchCheck.h"
#include "BenchStaging.h"
#include "PythonTiming.h"
#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZSmoothAdapter.h"
#include "data/bundles/ZSmoothOperator.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Series functions evaluated through the evaluator's bundle form, by ranges and row by row, each
// beside a plain loop doing the same arithmetic over std::vector<double> in the same run and the
// numpy or scipy form timed by Python; the smoothing operator as the bundles' smoothing adapter
// drives it, row by row and over a block, and the adapter itself reading a recorded spectrum,
// beside a plain centred convolution; the wave search over data in which no cycle ever completes.
namespace {

const unsigned sRows = BenchPick(1000000u, 20000u);
constexpr unsigned sRange = 4096; // rows evaluated at once

// A slow wave of amplitude 50 with unit noise on a level of a million. The large level matters for
// the deviation, where squaring the raw values would cost precision. The seed is fixed, so each
// run sees the same rows.
struct Columns {
    std::vector<double> t, a;
    Columns()
        : t(sRows)
        , a(sRows) {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (unsigned i = 0; i < sRows; ++i) {
            t[i] = 0.01 * i;
            a[i] = 1e6 + std::sin(t[i]) * 50 + noise(random);
        }
    }
};

const Columns &Data() {
    static const Columns columns;
    return columns;
}

// A validated tree over A (input 1) and T (input 2); input 0 is the time.
struct BoundTree {
    ParserSetup setup;
    ASTNode *root = nullptr;
    // Entry 0 stands for A and leads to column 1, entry 1 stands for T and leads to column 2.
    QList<ZExpressionDataDependencyInfo> inputs;

    explicit BoundTree(const char *text) {
        for (const char *name : {"A", "T"})
            setup.parser.GetContainerManager()->AddSymbol(name, ZCalcParserLib::ScopeType::User)->stype =
                ZCalcParserLib::SymbolType::SymSensorData;
        setup.Parse(text);
        root = setup.parser.GetStagedExpression()->GetRoot();
        // Done before the references are marked below, so that the states set there are the ones
        // the evaluator meets.
        ZCalcEvaluator::Unevaluate(root);
        // Both entries are made whether or not the text uses them, so the positions stay fixed:
        // smooth(11, A) simply leaves entry 1 unread.
        for (int k = 0; k < 2; ++k) {
            ZExpressionDataDependencyInfo info;
            info.inputIndex = k + 1;
            inputs << info;
        }
        const ZCalcNodeArray &refs = setup.parser.GetStagedExpression()->GetReferenceNodes();
        for (int i = 0; i < refs.GetNodeCount(); ++i) {
            refs[i]->state = ZCalcParserLib::EvaluationState::MeasurementData;
            // Stores the position in inputs, which is one less than the bundle column.
            ZCalcParserLib::SetLowBits(refs[i]->value, refs[i]->left.sym->name[0] == 'A' ? 0u : 1u);
        }
    }
};

void RunTransform(benchmark::State &state, const char *text, bool rowByRow = false) {
    const Columns &data = Data();
    ColumnBundle bundle;
    // The order fixes the column numbers: 0 is the time passed to the evaluator as its time input,
    // 1 is A, and 2 is the same time vector again, now as the formula's T.
    bundle.AddColumn(&data.t);
    bundle.AddColumn(&data.a);
    bundle.AddColumn(&data.t);
    BoundTree tree(text);
    // A text that failed to parse has no root, and one whose outermost node is something else
    // would time more than the series function; neither is measured.
    if (tree.root == nullptr || tree.root->type != ZCalcParserLib::NodeType::TransformCall) {
        state.SkipWithError("no transform");
        return;
    }
    ZCalcEvaluator evaluator;
    // One id for all rows and iterations, so the evaluator sees them as rows of a single data set.
    const ExperimentUID set(QUuid(1u, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
    if (rowByRow) {
        for (auto _ : state) {
            double sum = 0.0;
            for (unsigned row = 0; row < sRows; ++row) {
                const ZCalcResultData r = evaluator.Evaluate(tree.root, set, row, 0, &tree.inputs, &bundle);
                // Rows with another status have no result to add, but they have been evaluated and
                // still count as items.
                if (r.status == 0)
                    sum += r.result.GetNumber();
            }
            benchmark::DoNotOptimize(sum);
        }
    } else {
        // Ranges of rows as the calculation thread hands them over: every row answered all the same.
        std::vector<ZCalcResultData> results(sRange);
        for (auto _ : state) {
            double sum = 0.0;
            for (unsigned first = 0; first < sRows; first += sRange) {
                // The last range is shorter: 1,000,000 rows make 244 full ranges and one of 576.
                // The loop below must stop at count too, because the rest of results still holds
                // the range before.
                const unsigned count = std::min(sRange, sRows - first);
                evaluator.Evaluate(tree.root, set, first, count, 0, &tree.inputs, &bundle, results.data());
                for (unsigned i = 0; i < count; ++i) {
                    if (results[i].status == 0)
                        sum += results[i].result.GetNumber();
                }
            }
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_Smooth11(benchmark::State &state) {
    RunTransform(state, "smooth(11, A)");
}

void BM_Smooth11RowByRow(benchmark::State &state) {
    RunTransform(state, "smooth(11, A)", true);
}

void BM_PlainSmooth11(benchmark::State &state) {
    const Columns &data = Data();
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(11, ZSmoothOperator::SavitzkyGolay);
    // The weights come from the operator itself, so the plain loop multiplies by the same
    // coefficients and differs only in how it gets to the data. Computing them is not timed.
    const std::vector<double> w = op.GetCentredWeights();
    for (auto _ : state) {
        double sum = 0.0;
        // Only rows with a full window are covered: row 5 reads rows 0 to 10, and the first and
        // last five rows are left out.
        for (unsigned i = 5; i + 5 < sRows; ++i) {
            double s = 0.0;
            for (int k = 0; k < 11; ++k)
                s += w[static_cast<size_t>(k)] * data.a[i - 5 + static_cast<unsigned>(k)];
            sum += s;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_Derivative5(benchmark::State &state) {
    RunTransform(state, "derivative(5, A, T)");
}

void BM_Derivative5RowByRow(benchmark::State &state) {
    RunTransform(state, "derivative(5, A, T)", true);
}

void BM_PlainDerivative5(benchmark::State &state) {
    const Columns &data = Data();
    for (auto _ : state) {
        double sum = 0.0;
        // Starts at 4 because the window is row i and the four before it.
        for (unsigned i = 4; i < sRows; ++i) {
            const double *y = &data.a[i - 4];
            const double *x = &data.t[i - 4];
            const double h = (x[4] - x[0]) / 4;
            // The two means lie two steps apart, hence the division by 2h, and the middle value is
            // part of both. For 0, 1, 4, 9, 16 at unit steps they are 29/3 and 5/3; their
            // difference 8 over 2 gives 4, the slope of the square at the middle point.
            sum += ((y[2] + y[3] + y[4]) / 3 - (y[0] + y[1] + y[2]) / 3) / (2 * h);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_Avg(benchmark::State &state) {
    RunTransform(state, "avg(A)");
}

void BM_AvgRowByRow(benchmark::State &state) {
    RunTransform(state, "avg(A)", true);
}

void BM_PlainAvg(benchmark::State &state) {
    const Columns &data = Data();
    for (auto _ : state) {
        double sum = 0.0, total = 0.0;
        for (unsigned i = 0; i < sRows; ++i) {
            total += data.a[i];
            // Each row's result is the mean of all rows so far, got from the running total: 2, 4,
            // 9 gives 2, 3, 5.
            sum += total / (i + 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_StdDev(benchmark::State &state) {
    RunTransform(state, "stddev(A)");
}

void BM_StdDevRowByRow(benchmark::State &state) {
    RunTransform(state, "stddev(A)", true);
}

void BM_PlainStdDev(benchmark::State &state) {
    const Columns &data = Data();
    for (auto _ : state) {
        double sum = 0.0, mean = 0.0, squares = 0.0;
        // Subtracting the first value keeps the working numbers small next to the level of a
        // million, and a shift doesn't change the deviation.
        const double shift = data.a[0];
        for (unsigned i = 0; i < sRows; ++i) {
            const double x = data.a[i] - shift;
            const double delta = x - mean;
            mean += delta / (i + 1);
            // Uses the distance to the old mean times the distance to the new one, so the mean has
            // to be updated between the two. For 10, 12, 14 the shifted values are 0, 2, 4;
            // squares goes 0, 2, 8, and the deviations are the root of 2/1 and of 8/2, which is 2.
            squares += delta * (x - mean);
            // Row 0 has no sample deviation, and its divisor would be zero; for later rows i is
            // the number of values less one.
            if (i > 0)
                sum += std::sqrt(squares / i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

// ---- the same series functions in numpy and scipy, timed by Python over a million rows like A's ----

// The time of one call, as Python's timeit reports it, in the benchmark's time column.
void RunPython(benchmark::State &state, const char *statement) {
    // The arrays are created in the setup text, apart from the statement to be timed. They follow
    // the same recipe as Columns but come from numpy's generator, so the noise differs in detail.
    const QString setup = QStringLiteral("import numpy as np\n"
                                         "from numpy.lib.stride_tricks import sliding_window_view\n"
                                         "from scipy.signal import savgol_filter\n"
                                         "n = %1\n"
                                         "t = 0.01 * np.arange(n)\n"
                                         "a = 1e6 + np.sin(t) * 50 + np.random.default_rng(3).normal(0, 1, n)\n")
                              .arg(sRows);
    for (auto _ : state) {
        const double seconds = PythonSeconds(setup, QString::fromLatin1(statement));
        // A negative time signals failure. SkipWithError does not leave the loop by itself, hence
        // the break.
        if (seconds < 0) {
            state.SkipWithError("python3 with numpy and scipy did not run");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_PythonSmooth11(benchmark::State &state) {
    // The arguments are the window length, 11, and the order of the fitted polynomial, 4.
    RunPython(state, "savgol_filter(a, 11, 4)");
}

// The averaging rule: the mean of the newer three less the mean of the older three, over twice
// the mean step.
void BM_PythonDerivative5(benchmark::State &state) {
    // A million rows give 999,996 windows of five, as many as the plain loop visits from row 4 on.
    RunPython(state, "w = sliding_window_view(a, 5); tw = sliding_window_view(t, 5); "
                     "(w[:, 2:].sum(axis=1) / 3 - w[:, :3].sum(axis=1) / 3) / (2 * (tw[:, -1] - tw[:, 0]) / 4)");
}

void BM_PythonAvg(benchmark::State &state) {
    RunPython(state, "np.cumsum(a) / np.arange(1, n + 1)");
}

// Every prefix's sample deviation from shifted running sums.
void BM_PythonStdDev(benchmark::State &state) {
    // The slices line up the counts: k[1:] is the number of values and k[:-1] that number less
    // one, with the first row dropped. For 10, 12, 14 the last row has s1 = 6 and s2 = 20, so (20
    // - 36/3) / 2 = 4 and the deviation is 2.
    RunPython(state, "d = a - a[0]; s1 = np.cumsum(d); s2 = np.cumsum(d * d); k = np.arange(1, n + 1); "
                     "np.sqrt((s2[1:] - s1[1:] ** 2 / k[1:]) / k[:-1])");
}

// ---- the smoothing adapter's use: 3,648-point spectra -------------------------------------------

constexpr int sSpectrum = 3648;

// A bell-shaped peak of height 1000 at row 1800 on a zero base, with noise of deviation 20. Three
// hundred rows from the centre it has dropped to about 368.
const std::vector<double> &Spectrum() {
    static const std::vector<double> spectrum = [] {
        std::vector<double> s(sSpectrum);
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 20.0);
        for (int i = 0; i < sSpectrum; ++i)
            s[static_cast<size_t>(i)] = 1000 * std::exp(-std::pow((i - 1800) / 300.0, 2)) + noise(random);
        return s;
    }();
    return spectrum;
}

// The operator as the adapter sets it up for a spectrum, of the benchmark's span.
ZSmoothOperator SpectrumOperator(unsigned span) {
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(span, ZSmoothOperator::SavitzkyGolay);
    op.NotifyDataSize(sSpectrum);
    return op;
}

void BM_SmoothOperatorSpectrum(benchmark::State &state) {
    const std::vector<double> &s = Spectrum();
    const unsigned span = static_cast<unsigned>(state.range(0));
    const ZSmoothOperator op = SpectrumOperator(span);
    ZCalcDataSpan cache;
    for (auto _ : state) {
        // Starts each iteration with the span set anew. The lowest bit is forced on so that the
        // width is odd and a window has a middle row: 11 stays 11, 12 would become 13.
        cache.SetDataSpan(span | 1u);
        double sum = 0.0;
        for (int i = 0; i < sSpectrum; ++i) {
            int left = 0, right = 0;
            // The operator decides how many rows to take on either side of row i, which differs
            // near the ends; rows it declines are passed over.
            if (!op.GetNumLeftRightSuggestion(i, sSpectrum, left, right))
                continue;
            unsigned first = static_cast<unsigned>(i - left), last = static_cast<unsigned>(i + right);
            bool needed = true;
            // The call can change first and last, and only what remains of the range is appended.
            // Neighbouring windows overlap almost wholly: with five rows on each side, row 100
            // reads 95 to 105 and row 101 reads 96 to 106, so a single row is new.
            if (cache.AdjustIndicesForAppend(first, last, needed) && needed) {
                for (unsigned r = first; r <= last; ++r)
                    cache.AppendDataValue(r, ZDataValue(s[r]));
            }
            sum += op.Smooth(i, left, right, cache.GetValues()).GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sSpectrum);
}

// The adapter's range read: the spectrum's values as the upstream read hands them over, every row
// smoothed from them, the shifted windows at the ends included.
void BM_SmoothOperatorSpectrumRows(benchmark::State &state) {
    const std::vector<double> &s = Spectrum();
    const ZSmoothOperator op = SpectrumOperator(static_cast<unsigned>(state.range(0)));
    std::vector<ZDataValue> block(sSpectrum), out(sSpectrum);
    for (auto _ : state) {
        // The block is filled again in every iteration on purpose, so that the cost of receiving
        // the values is in the time.
        for (int i = 0; i < sSpectrum; ++i)
            block[static_cast<size_t>(i)] = ZDataValue(s[static_cast<size_t>(i)]);
        // Returns how many rows were smoothed; only that many entries of out are summed.
        const unsigned done = op.SmoothRows(block.data(), 0, sSpectrum, 0, sSpectrum, sSpectrum, out.data());
        double sum = 0.0;
        for (unsigned i = 0; i < done; ++i)
            sum += out[i].GetNumber();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sSpectrum);
}

// The adapter itself, as a graph reads a smoothed spectrum: one range read of every row through a
// smoothing adapter over the recorded spectrum, the upstream read of the cache included.
ZDataSet &RecordedSpectrum() {
    // Created at the first call and kept for the rest of the process, so adapters may hold its
    // address. Both adapter benchmarks make that call before their timing loops.
    static const std::unique_ptr<ZDataSet> run =
        MakeMillisecondRun(0x5c, sSpectrum, [](unsigned i) { return Spectrum()[i]; });
    return *run;
}

void BM_SmoothAdapterSpectrum(benchmark::State &state) {
    ZDataSetAdapter end(&RecordedSpectrum());
    ZSmoothAdapter smooth(49);
    smooth.InsertAdapter(&end);
    // The span under test is set here, from the benchmark's argument, and replaces whatever the
    // adapter was constructed with.
    smooth.SetSpan(static_cast<unsigned>(state.range(0)));
    QVector<ZDataValue> values;
    for (auto _ : state) {
        unsigned count = sSpectrum;
        smooth.GetDataRangeAtIndex(0, count, values);
        // Reading through constData avoids the check for shared data that QVector's non-const
        // operator makes on each access.
        const ZDataValue *read = values.constData();
        double sum = 0.0;
        for (unsigned i = 0; i < count; ++i)
            sum += read[i].GetNumber();
        benchmark::DoNotOptimize(sum);
    }
    // A shorter read would look faster than it is, so it is reported as an error. Checking after
    // the loop keeps the test out of the time.
    if (values.size() != sSpectrum)
        state.SkipWithError("the adapter did not read the whole spectrum");
    // The link is undone while both adapters still exist.
    smooth.DisconnectFromUpstreamAdapter();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sSpectrum);
}

void BM_PlainConvolutionSpectrum(benchmark::State &state) {
    const std::vector<double> &s = Spectrum();
    const unsigned span = static_cast<unsigned>(state.range(0));
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(span, ZSmoothOperator::SavitzkyGolay);
    const std::vector<double> w = op.GetCentredWeights();
    // Half the width without the middle: 11 weights give 5, and the weights then run from 0 to 2h
    // inclusive.
    const int h = static_cast<int>(w.size() / 2);
    for (auto _ : state) {
        double sum = 0.0;
        // The ends are skipped here, so a wide span handles fewer rows: 51 weights leave 3,598 of
        // the 3,648.
        for (int i = h; i + h < sSpectrum; ++i) {
            double v = 0.0;
            for (int k = 0; k <= 2 * h; ++k)
                v += w[static_cast<size_t>(k)] * s[static_cast<size_t>(i - h + k)];
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sSpectrum);
}

// Reference for the adapter: the same read of the recorded spectrum, then the plain centred
// convolution over its numbers, the rows at the ends kept as read.
void BM_ReadAndConvolveSpectrum(benchmark::State &state) {
    ZDataSetAdapter end(&RecordedSpectrum());
    const unsigned span = static_cast<unsigned>(state.range(0));
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(span, ZSmoothOperator::SavitzkyGolay);
    const std::vector<double> w = op.GetCentredWeights();
    const int h = static_cast<int>(w.size() / 2);
    QVector<ZDataValue> values;
    std::vector<double> out(sSpectrum);
    for (auto _ : state) {
        unsigned count = sSpectrum;
        end.GetDataRangeAtIndex(0, count, values);
        const ZDataValue *read = values.constData();
        const int n = static_cast<int>(count);
        for (int i = 0; i < n; ++i) {
            // With 11 weights and 3,648 rows this copies rows 0 to 4 and 3643 to 3647, whose
            // windows would reach past the data.
            if (i < h || i + h >= n) {
                out[static_cast<size_t>(i)] = read[i].GetNumber();
                continue;
            }
            double v = 0.0;
            for (int k = 0; k <= 2 * h; ++k)
                v += w[static_cast<size_t>(k)] * read[i - h + k].GetNumber();
            // Written to a separate vector, since later rows still need the unsmoothed values of
            // this one.
            out[static_cast<size_t>(i)] = v;
        }
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += out[static_cast<size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sSpectrum);
}

// ---- period where no cycle completes -----------------------------------------------------------

void RunPeriod(benchmark::State &state, bool ramp) {
    const unsigned rows = static_cast<unsigned>(state.range(0));
    std::vector<double> t(rows), a(rows);
    for (unsigned i = 0; i < rows; ++i) {
        t[i] = 0.01 * i;
        // Neither form ever turns round: the ramp climbs by 0.001 a row and the other stays at 5,
        // so the search has no cycle to find.
        a[i] = ramp ? 1e-3 * i : 5.0;
    }
    ColumnBundle bundle;
    bundle.AddColumn(&t);
    bundle.AddColumn(&a);
    bundle.AddColumn(&t);
    BoundTree tree("period(10, 10, 0, A)");
    ZCalcEvaluator evaluator;
    const ExperimentUID set(QUuid(2u, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
    for (auto _ : state) {
        int reported = 0;
        // Adds one for each row that reports a result, and uses up the status so that the calls
        // can't be optimised away.
        for (unsigned row = 0; row < rows; ++row)
            reported += evaluator.Evaluate(tree.root, set, row, 0, &tree.inputs, &bundle).status == 0;
        benchmark::DoNotOptimize(reported);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}

void BM_PeriodConstant(benchmark::State &state) {
    RunPeriod(state, false);
}

void BM_PeriodRamp(benchmark::State &state) {
    RunPeriod(state, true);
}

// ---- what 1,000 runs leave behind in one helper ---------------------------------------------------

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

const uint sHelperRuns = BenchPick(1000u, 20u);

void BM_ThousandRunsOneHelper(benchmark::State &state) {
    std::vector<double> t(500), a(500);
    for (unsigned i = 0; i < 500; ++i) {
        t[i] = i;
        a[i] = std::cos(i * 0.1);
    }
    ColumnBundle bundle;
    bundle.AddColumn(&t);
    bundle.AddColumn(&a);
    bundle.AddColumn(&t);
    for (auto _ : state) {
        // The argument picks the formula, 0 for smoothing and 1 for the derivative. Tree and
        // evaluator are new in each iteration, so the transform starts without data sets.
        BoundTree tree(state.range(0) == 0 ? "smooth(51, A)" : "derivative(5, A, T)");
        ZCalcEvaluator evaluator;
        // Taken after the tree is built, so the difference shows what the runs add and not the
        // parser's own memory.
        const long before = ResidentKiB();
        for (uint run = 0; run < sHelperRuns; ++run) {
            // Every run gets an id of its own, from 100 upwards, so the one transform meets each
            // as a new data set.
            const ExperimentUID set(QUuid(100u + run, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
            for (unsigned row = 0; row < 500; ++row)
                evaluator.Evaluate(tree.root, set, row, 0, &tree.inputs, &bundle);
        }
        state.counters["KiBAfter1000Runs"] = static_cast<double>(ResidentKiB() - before);
        // left.transform may be read because both formulas have a transform call as their root.
        state.counters["Instances"] = tree.root->left.transform->GetNumDataSetTransforms();
    }
}

} // namespace

// Each function is registered as ranges, single rows and plain loop in turn, so the figures to
// compare stand together in the output.
BENCHMARK(BM_Smooth11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smooth11RowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSmooth11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Derivative5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Derivative5RowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDerivative5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvgRowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdDev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdDevRowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainStdDev)->Unit(benchmark::kMillisecond);
// The time column shows the seconds handed to SetIterationTime; with wall or CPU time, starting
// the interpreter and building the arrays would count as well.
BENCHMARK(BM_PythonSmooth11)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonDerivative5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonAvg)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonStdDev)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The argument is the span. The same four are used for all the spectrum benchmarks, so rows of the
// output can be compared span by span; a pass over 3,648 rows is short enough for microseconds.
BENCHMARK(BM_SmoothOperatorSpectrum)->Arg(5)->Arg(11)->Arg(25)->Arg(51)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothOperatorSpectrumRows)->Arg(5)->Arg(11)->Arg(25)->Arg(51)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothAdapterSpectrum)->Arg(5)->Arg(11)->Arg(25)->Arg(51)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndConvolveSpectrum)->Arg(5)->Arg(11)->Arg(25)->Arg(51)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainConvolutionSpectrum)->Arg(5)->Arg(11)->Arg(25)->Arg(51)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeriodConstant)->Arg(BenchPick(100000, 2000))->Unit(benchmark::kMillisecond)->Iterations(1);
// The sizes are there to show growth: if the cost per row is constant, items per second stay level
// as the rows increase.
BENCHMARK(BM_PeriodRamp)->Apply(BenchCheckOr<2000, 20000, 100000>)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ThousandRunsOneHelper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
