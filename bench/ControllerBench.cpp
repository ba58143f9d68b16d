// The controller's run queries over 1,000 runs (the run list with and without the wavelength
// filter, the use of a solution run) against the same queries written directly on the run
// parameter manager in the same run.
#include "BenchStaging.h"

#include "app/controller/SpectrometerController.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZNumberedObjectID.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int RunCount = 1000;
// Both run-list benchmarks ask for this measurement type, which about half of the staged runs get;
// the others are transmittance runs.
constexpr auto Type = SpectrometerTypes::AbsorbanceMeasurement;

// The services and 1,000 runs, made once: runs of four run types and two measurement types, half
// with a wavelength, most linked to one of 40 solution runs.
struct Experiment {
    Experiment() {
        // QApplication takes argc by reference and keeps using it and argv while it lives, so
        // these are static rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "ControllerBench";
        static char *argv[] = {name, nullptr};
        // The platform plugin is chosen when QApplication is constructed, so the variable has to
        // be set before that; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        // Run names come from the string table, as in the program.
        ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
        PrepareStaging();
        SpectrometerNameSpaceFactory::CreateInstance();
        SpectrometerNameSpaceFactory::Instance()->InitializeNamespaceNames();
        ZData::StartRepository();
        ZExperimentControl::Instance()->Startup();
        mController = std::make_unique<SpectrometerController>();
        mController->CreateRunParameters();
        // The fixed seed gives the same draws in every execution. They are taken in order from one
        // generator, so adding or moving one changes all the data staged after it.
        std::mt19937 random(61);
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        for (int i = 0; i < RunCount; ++i) {
            const unsigned run = ExperimentControls::ExperimentControl()->CreateEmptyRun();
            // Run types are 0 to 3 and equally likely. Both values go in as int, the form in which
            // the manager benchmark's query gives them.
            QVariant runType(int(random() % 4)), type(int(random() % 2 ? Type : SpectrometerTypes::TransmittanceMeasurement));
            manager->SetRunParameterValue(run, ID(SpectrometerController::SpecRunType), runType);
            manager->SetRunParameterValue(run, ID(SpectrometerController::SpecMeasType), type);
            if (random() % 2) {
                // Whole numbers from 350 to 999; the other half of the runs get no value at all,
                // and those are the ones the filter leaves out.
                QVariant wavelength(350.0 + random() % 650);
                manager->SetRunParameterValue(run, ID(SpectrometerController::Wavelength), wavelength);
            }
            if (random() % 10 < 8) {
                // About 800 runs point at a number from 1 to 40, some 20 runs per number and so
                // about 5 of each run type. The range has to agree with the % 40 + 1 in the usage
                // benchmarks.
                QVariant solution(unsigned(1 + random() % 40));
                manager->SetRunParameterValue(run, ID(SpectrometerController::SolnRunNum), solution);
            }
        }
    }
    ExperimentUID ID(SpectrometerController::RunParameter parameter) const {
        return mController->GetRunParameterID(parameter);
    }

    std::unique_ptr<QApplication> mApplication;
    std::unique_ptr<SpectrometerController> mController;
};

// Built on the first call, by whichever benchmark runs first. The benchmarks call it before their
// timed loop, which keeps the set-up out of the figures.
Experiment &Shared() {
    static Experiment experiment;
    return experiment;
}

void BM_ControllerRunList(benchmark::State &state) {
    Experiment &e = Shared();
    const bool filter = state.range(0) != 0;
    size_t found = 0;
    for (auto _ : state) {
        QList<unsigned> runs;
        QStringList names;
        e.mController->GetRunList(Type, SpectrometerController::SolutionRun, filter, runs, names);
        found = size_t(runs.size());
        benchmark::DoNotOptimize(names);
    }
    state.counters["runs"] = double(found);
}

// The same query and reads on the manager: runs of the type, with a wavelength when asked, and
// their names.
void BM_ManagerRunList(benchmark::State &state) {
    Experiment &e = Shared();
    const bool filter = state.range(0) != 0;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    // Run type 2 has to be the value of SolutionRun, which the controller benchmark passes, for
    // the two to count the same runs. Half of the runs have the measurement type and a quarter of
    // those the run type, so about 125 of 1,000 match, and about 62 with the filter on.
    const QList<ZData::QueryParameter> query = {{e.ID(SpectrometerController::SpecMeasType), QVariant(int(Type))},
                                                {e.ID(SpectrometerController::SpecRunType), QVariant(2)}};
    const ExperimentUID wavelengthID = e.ID(SpectrometerController::Wavelength);
    size_t found = 0;
    for (auto _ : state) {
        QList<unsigned> runs;
        QStringList names;
        for (unsigned run : manager->SimpleANDQuery(query)) {
            QVariant value;
            // Without the filter each run passes and no wavelength is read. With it, ok turns true
            // only when the read returns 0, the value is valid and it converts to a number.
            bool ok = !filter;
            if (filter && manager->GetRunParameterValue(value, run, wavelengthID) == 0 && value.isValid())
                value.toDouble(&ok);
            if (!ok)
                continue;
            QVariant name;
            manager->GetRunParameterValue(name, run, ZData::DataParameter::RunName);
            names.append(name.toString());
            runs.append(run);
        }
        found = size_t(runs.size());
        benchmark::DoNotOptimize(names);
    }
    state.counters["runs"] = double(found);
}

void BM_ControllerSolutionRunUsage(benchmark::State &state) {
    Experiment &e = Shared();
    unsigned solution = 0;
    for (auto _ : state) {
        bool concentration = false, time = false;
        // Cycles through 1 to 40: counter 0 asks for run 1, 39 for run 40 and 40 for run 1 again.
        // The manager benchmark follows the same sequence.
        benchmark::DoNotOptimize(e.mController->GetSolutionRunUsage(solution % 40 + 1, concentration, time));
        ++solution;
    }
}

// Every run of experiment control read on the manager: its solution run, then its run type.
void BM_ManagerSolutionRunUsage(benchmark::State &state) {
    Experiment &e = Shared();
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    const ExperimentUID solutionID = e.ID(SpectrometerController::SolnRunNum);
    const ExperimentUID runTypeID = e.ID(SpectrometerController::SpecRunType);
    unsigned solution = 0;
    for (auto _ : state) {
        const unsigned wanted = solution % 40 + 1;
        bool concentration = false, time = false;
        const auto runs = ExperimentControls::ExperimentControl()->GetRuns();
        for (auto it = runs.constBegin(); it != runs.constEnd() && !(concentration && time); ++it) {
            QVariant value;
            bool ok = false;
            // The order of the tests matters: toInt sets ok, so !ok has to come after the
            // comparison. A run with no solution link is skipped at the invalid value.
            if (manager->GetRunParameterValue(value, it.key(), solutionID) != 0 || !value.isValid() ||
                unsigned(value.toInt(&ok)) != wanted || !ok)
                continue;
            if (manager->GetRunParameterValue(value, it.key(), runTypeID) == 0 && value.isValid()) {
                const int runType = value.toInt(&ok);
                // Run type 3 counts as concentration use and 0 as time use; a linked run of type 1
                // or 2 changes neither flag.
                concentration = concentration || (ok && runType == 3);
                time = time || (ok && runType == 0);
            }
        }
        benchmark::DoNotOptimize(concentration || time);
        ++solution;
    }
}

}  // namespace

BENCHMARK(BM_ControllerRunList)->Arg(0)->Arg(1);
BENCHMARK(BM_ManagerRunList)->Arg(0)->Arg(1);
BENCHMARK(BM_ControllerSolutionRunUsage);
BENCHMARK(BM_ManagerSolutionRunUsage);
