#include "BenchCheck.h"
#include "BenchStaging.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcParser.h"
#include "data/core/ZDataRepository.h"

#include <QDomDocument>
#include <QStringList>

#include <benchmark/benchmark.h>

// Opening and saving a document's calculations: 1,000 lines stored in reverse dependency order,
// each waiting for the line after it, so the last line opened lets all the others be prepared.
// The reference in the same run reads the same element with QDomDocument::setContent and parses
// the same 1,000 texts: what any opening must do at least.
namespace {

const int sLines = BenchPick(1000, 50);

struct SavedSheet {
    QByteArray data;         // the repository's element, with the calculations' sources
    QByteArray calculations; // the calculation manager's element
    QStringList texts;
};

ZCalcScopeContainer *User() {
    return ZCalcManager::Instance()->GetCalcParserObject()->GetContainerManager()->GetCalculationContainer(
        ZCalcParserLib::ScopeType::User);
}

QByteArray SaveElement(const QString &name, ISavable *part) {
    QDomDocument document;
    QDomElement element = document.createElement(name);
    document.appendChild(element);
    part->Save(element);
    return document.toByteArray(-1);
}

const SavedSheet &Sheet() {
    static const SavedSheet sheet = [] {
        SavedSheet saved;
        ZCalcParser *parser = ZCalcManager::Instance()->GetCalcParserObject();
        for (int k = 0; k < sLines; ++k) {
            saved.texts << (k + 1 < sLines ? QStringLiteral("x%1 = x%2 + 1").arg(k).arg(k + 1)
                                           : QStringLiteral("x%1 = 1").arg(k));
            parser->SaveParsedExpressionString(saved.texts.last(), ZCalcParserLib::ScopeType::User, -1, false,
                                               ExperimentUID(), nullptr);
        }
        saved.data = SaveElement(QStringLiteral("DataRepository"), ZDataRepository::Instance());
        saved.calculations = SaveElement(QStringLiteral("CalculationManager"), ZCalcManager::Instance());
        return saved;
    }();
    return sheet;
}

// As a document opens, untimed: both reset, the repository read with the calculations' sources.
void ResetAndOpenRepository(const SavedSheet &sheet) {
    ZDataRepository::Instance()->Reset();
    ZCalcManager::Instance()->Reset();
    QDomDocument document;
    document.setContent(sheet.data);
    QDomElement element = document.documentElement();
    ZDataRepository::Instance()->Open(element);
}

void BM_OpenAndSaveCalculations(benchmark::State &state) {
    const SavedSheet &sheet = Sheet();
    for (auto _ : state) {
        state.PauseTiming();
        ResetAndOpenRepository(sheet);
        state.ResumeTiming();
        QDomDocument document;
        document.setContent(sheet.calculations);
        QDomElement element = document.documentElement();
        ZCalcManager::Instance()->Open(element);
        benchmark::DoNotOptimize(SaveElement(QStringLiteral("CalculationManager"), ZCalcManager::Instance()));
    }
    // Every line prepared: the first, which waited for all the others, has its value.
    state.counters["first"] = User()->GetScopedExpression(0)->GetExpressionValue();
    state.SetItemsProcessed(state.iterations() * sLines);
}

void BM_ReadElementAndParseTexts(benchmark::State &state) {
    const SavedSheet &sheet = Sheet();
    ZCalcParser *parser = ZCalcManager::Instance()->GetCalcParserObject();
    for (auto _ : state) {
        QDomDocument document;
        document.setContent(sheet.calculations);
        benchmark::DoNotOptimize(document.documentElement());
        for (const QString &text : sheet.texts) {
            parser->ClearParseState();
            parser->ParseFromString(text, false);
        }
    }
    state.SetItemsProcessed(state.iterations() * sLines);
}

struct Started {
    Started() {
        PrepareStaging();
        ZData::StartRepository();
        ZCalcParserLib::StartCalculationManager();
        ZCalcManager::Instance()->Reset();
    }
    ~Started() {
        ZCalcParserLib::StopCalculationManager();
        ZData::StopRepository();
    }
};

void BM_Setup(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Sheet().calculations.size());
}

} // namespace

BENCHMARK(BM_Setup)->Iterations(1);
BENCHMARK(BM_OpenAndSaveCalculations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadElementAndParseTexts)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Started started;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
