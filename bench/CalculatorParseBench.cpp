/*
 * Generates a reproducible list of short expressions and times two parsers over it. The
 * calculator's parser works through the list in this process; Python gets the same texts through a
 * temporary file, one to a line, and prints its own elapsed seconds. Both run a single pass, and
 * both report items as the number of texts, so their rates can be compared directly.
 */
#include "BenchCheck.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcParser.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryFile>

#include <random>
#include <string>
#include <vector>

// Parsing and staging the short expressions users type, against Python's ast.parse of the same
// texts timed in the same run.
namespace {

const int sCount = BenchPick(1000000, 10000);

const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = [] {
        // Written so that Python reads every one as well.
        const char *const shapes[] = {"y = 2*%s + %d", "%s*%s+%d", "sin(%s)/%d", "(%s+%d)*(%s-%d)",
                                      "%s^2 + %s", "max(%s, %d)", "%s/%d - %s*%s", "z = (%s - %d)/%d"};
        const char *const names[] = {"x", "t", "temp", "v1", "abc", "k"};
        std::mt19937 random(11);
        std::vector<std::string> out;
        out.reserve(sCount);
        // Ample for the shapes: the longest text, such as (temp+1000)*(temp-50), has 21
        // characters. A longer shape would be cut off by snprintf, not overrun the buffer.
        char buffer[128];
        for (int i = 0; i < sCount; ++i) {
            // Four numbers are drawn for every text, even if its shape uses fewer, so changing one
            // shape leaves the other texts as they were.
            const char *a = names[random() % 6], *b = names[random() % 6];
            // The added 1 keeps both numbers above zero, as they also serve as divisors: n runs
            // from 1 to 1000, m from 1 to 50.
            const int n = static_cast<int>(random() % 1000) + 1, m = static_cast<int>(random() % 50) + 1;
            // The shapes take turns, so each makes up an eighth of the list. They differ in their
            // arguments, hence one case per shape: i = 10 gives case 2, and with temp and 7 the
            // text sin(temp)/7. A new shape needs a case and a larger modulus.
            switch (i % 8) {
            case 0: std::snprintf(buffer, sizeof buffer, shapes[0], a, n); break;
            case 1: std::snprintf(buffer, sizeof buffer, shapes[1], a, b, n); break;
            case 2: std::snprintf(buffer, sizeof buffer, shapes[2], a, n); break;
            case 3: std::snprintf(buffer, sizeof buffer, shapes[3], a, n, b, m); break;
            case 4: std::snprintf(buffer, sizeof buffer, shapes[4], a, b); break;
            case 5: std::snprintf(buffer, sizeof buffer, shapes[5], a, n); break;
            case 6: std::snprintf(buffer, sizeof buffer, shapes[6], a, n, b, a); break;
            default: std::snprintf(buffer, sizeof buffer, shapes[7], a, n, m); break;
            }
            out.emplace_back(buffer);
        }
        return out;
    }();
    return texts;
}

void BM_ParseAndStage(benchmark::State &state) {
    // Declared before the parser that is built on it, and therefore destroyed after it.
    ZCalcFunctionInfo functions;
    ZCalcParser parser(functions);
    parser.PrepareContainerManager();
    parser.GetContainerManager()->CreateCalculationContainer(ZCalcParserLib::ScopeType::Constants, false);
    parser.GetContainerManager()->CreateCalculationContainer(ZCalcParserLib::ScopeType::User, true);
    parser.SetCurrentScope(ZCalcParserLib::ScopeType::User);
    parser.AddStandardFunctions();
    const std::vector<std::string> &texts = Texts();
    for (auto _ : state) {
        for (const std::string &text : texts) {
            // Clearing what the previous text left behind is needed before each parse and is
            // counted in the time.
            parser.ClearParseState(true);
            parser.ParseFromString(text.c_str(), false);
            benchmark::DoNotOptimize(parser.GetStagedExpression());
        }
    }
    state.SetItemsProcessed(state.iterations() * sCount);
}
BENCHMARK(BM_ParseAndStage)->Unit(benchmark::kMillisecond)->Iterations(1);

// Python reports the time its own loop took; process start and file reading are not counted.
void BM_PythonAstParse(benchmark::State &state) {
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (const std::string &text : Texts()) {
        file.write(text.c_str());
        file.write("\n");
    }
    // Closing flushes the texts to disk before Python opens the file by name. The file itself
    // stays until the QTemporaryFile object is destroyed at the end of the function.
    file.close();
    const QString script = QStringLiteral("import ast, sys, time\n"
                                          "lines = open(sys.argv[1]).read().splitlines()\n"
                                          "start = time.perf_counter()\n"
                                          "for line in lines:\n"
                                          "    ast.parse(line)\n"
                                          "print(time.perf_counter() - start)\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file.fileName()});
        // Waits up to ten minutes. A missing interpreter makes the wait fail, and a text that
        // Python can't parse ends the script with a non-zero exit code; both are reported as an
        // error instead of a time.
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python failed");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
    state.SetItemsProcessed(state.iterations() * sCount);
}
BENCHMARK(BM_PythonAstParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
