// A slope change of a solution run rewriting the concentration calculations of its 20 time runs,
// against parsing and storing the same 20 texts with the calculator's parser directly, in the same
// run: what the controller adds is building the texts and finding the calculations.
#include "BenchStaging.h"

#include "app/controller/SpectrometerController.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ICalculationScopeContainer.h"
#include "calculator/language/ICalculationParser.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

// Both benchmarks share one fixture, built on first use, that starts the services, creates a
// solution run with its time runs, and keeps the identifiers of the calculations made for them.
// The first benchmark goes through the controller's slope setter. The second asks the controller
// for names and formulas before its loop, then times only the parser and the container. Both write
// to the same calculations and alternate the slopes 2.0 and 2.5 with intercept 0.1, and both count
// 20 items per iteration, so their item rates compare directly.
constexpr int TimeRunCount = 20;
using SM = SpectrometerController::StandardMeasurement;

// The services, a solution run and 20 time runs with their calculations, made once.
struct Experiment {
    Experiment() {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "ConcentrationCalcBench";
        static char *argv[] = {name, nullptr};
        // Qt reads the platform name while QApplication is constructed, so this must come first;
        // offscreen lets the benchmark run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QApplication>(argc, argv);
        // Debug, info and warning messages are dropped here; critical and fatal ones still reach
        // stderr.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
        PrepareStaging();
        SpectrometerNameSpaceFactory::CreateInstance();
        SpectrometerNameSpaceFactory::Instance()->InitializeNamespaceNames();
        ZData::StartRepository();
        ZCalcParserLib::StartCalculationManager();
        ZCalcParserLib::CalculationManager()->Reset();
        ZExperimentControl::Instance()->Startup();
        mController = std::make_unique<SpectrometerController>();
        mController->CreateRunParameters();
        // The reading's measurements stand in as columns of the repository.
        for (int i = 0; i < SpectrometerController::StandardMeasurementCount; ++i) {
            // The loop index is cast to the enumeration, which relies on its values running from 0
            // to StandardMeasurementCount - 1.
            ZData::IUserEnteredDataMeasurement *column = ZDataRepository::Instance()->AddUserEnteredData(
                QStringLiteral("Standard %1").arg(i), ZData::DataType::Number, false);
            mController->SetStandardMeasurementID(SM(i), column->GetDataSourceID());
        }
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        mSolution = ExperimentControls::ExperimentControl()->CreateEmptyRun();
        QVariant type(int(SpectrometerTypes::AbsorbanceMeasurement)), number(1);
        manager->SetRunParameterValue(mSolution, ID(SpectrometerController::SpecMeasType), type);
        manager->SetRunParameterValue(mSolution, ID(SpectrometerController::SpecRunNum), number);
        // The line is set before any time run exists, so the calculations created below start from
        // slope 2.0 and intercept 0.1.
        mController->SetSolutionRunSlopeAndIntercept(mSolution, 2.0, 0.1, 0);
        for (int i = 0; i < TimeRunCount; ++i) {
            const unsigned run = ExperimentControls::ExperimentControl()->CreateEmptyRun();
            QVariant runNumber(i + 1);
            manager->SetRunParameterValue(run, ID(SpectrometerController::SpecRunNum), runNumber);
            // A null identifier is reported but still appended, which keeps the two lists the same
            // length.
            const ExperimentUID calculation = mController->CreateConcentrationCalculation(mSolution, run);
            if (calculation.IsNull())
                std::fprintf(stderr, "ConcentrationCalcBench: no calculation for run %u\n", run);
            mTimeRuns.append(run);
            mCalculations.append(calculation);
        }
    }
    ExperimentUID ID(SpectrometerController::RunParameter parameter) const {
        return mController->GetRunParameterID(parameter);
    }

    // Members are destroyed in reverse order, so the controller goes before the application it was
    // created under.
    std::unique_ptr<QApplication> mApplication;
    std::unique_ptr<SpectrometerController> mController;
    unsigned mSolution = 0;
    // Parallel to mCalculations: entry i of both lists belongs to the same time run.
    QList<unsigned> mTimeRuns;
    QList<ExperimentUID> mCalculations;
};

// The static is constructed on the first call. Both benchmarks call this before their loops, so
// the setup is never timed.
Experiment &Shared() {
    static Experiment experiment;
    return experiment;
}

void BM_ControllerSlopeChange(benchmark::State &state) {
    Experiment &e = Shared();
    int step = 0;
    for (auto _ : state) {
        // Two slopes in turn: an equal line would change nothing.
        e.mController->SetSolutionRunSlopeAndIntercept(e.mSolution, step++ % 2 ? 2.0 : 2.5, 0.1, 0);
    }
    state.SetItemsProcessed(state.iterations() * TimeRunCount);
}

// The same 20 texts, built once, parsed and stored in place under one transaction.
void BM_ParserStoresTheSameTexts(benchmark::State &state) {
    Experiment &e = Shared();
    using namespace ZCalcParserLib;
    ICalculationManager *manager = CalculationManager();
    ICalculationParser *parser = manager->GetCalcParser();
    ICalculationScopeContainer *container = manager->GetCalcContainer(ScopeType::User);
    // texts[0] holds the 20 expressions for slope 2.0 and texts[1] those for 2.5, each in the
    // order of mTimeRuns. Index i therefore picks matching entries of a line, of indices and of
    // mCalculations.
    QList<QStringList> texts;
    QList<int> indices;
    for (double slope : {2.0, 2.5}) {
        QStringList line;
        for (int i = 0; i < TimeRunCount; ++i) {
            const QString name = e.mController->GetConcentrationCalculationName(e.mSolution, e.mTimeRuns[i]);
            line.append(SpectrometerController::BuildConcentrationExpression(
                name, e.mController->BuildConcentrationFormula(e.mTimeRuns[i], true, slope, 0.1)));
        }
        texts.append(line);
    }
    // The container positions are looked up once, outside the timing, and passed to each save so
    // that it addresses the existing expression.
    for (const ExperimentUID &id : std::as_const(e.mCalculations))
        indices.append(container->GetDataSourceExpressionIndex(id));
    int step = 0;
    for (auto _ : state) {
        const QStringList &line = texts[step++ % 2];
        // One transaction spans the 20 saves of an iteration. It is destroyed at the end of the
        // loop body, so its creation and destruction are both part of the measured time.
        std::unique_ptr<ICalculationTransactionInfo> transaction(manager->CreateTransaction(PreferredSourceBehavior::OwnEdit));
        for (int i = 0; i < TimeRunCount; ++i) {
            // The parser belongs to the manager and is reused for every text, so its state is
            // cleared before each parse and again after the save.
            parser->ClearParseState();
            parser->ParseFromString(line[i], false);
            benchmark::DoNotOptimize(
                parser->SaveExpressionToContainer(ScopeType::User, indices[i], true, e.mCalculations[i], transaction.get()));
            parser->ClearParseState();
        }
    }
    state.SetItemsProcessed(state.iterations() * TimeRunCount);
}

}  // namespace

// The reported time is for one iteration, that is all 20 calculations: 400 microseconds would mean
// 20 per calculation.
BENCHMARK(BM_ControllerSlopeChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParserStoresTheSameTexts)->Unit(benchmark::kMicrosecond);
