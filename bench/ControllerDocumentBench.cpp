// Save and Open of the controller's "Controller" element holding 1,000 solution runs with 10
// calculation entries each, 1,000 linear-fit entries and 1,000 axis-range records, against a
// plain DOM writer and reader of the same attributes in the same run.
#include "BenchStaging.h"

#include "app/controller/SpectrometerController.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDomDocument>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr unsigned RunCount = 1000;
constexpr unsigned EntriesPerRun = 10;

struct Experiment {
    Experiment() {
        // QApplication refers to argc and argv for as long as it lives, so they must not be locals
        // that end with the constructor.
        static int argc = 1;
        static char name[] = "ControllerDocumentBench";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QApplication>(argc, argv);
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
        ZExperimentControl::Instance()->Startup();
        mController = std::make_unique<SpectrometerController>();
        mController->InitializeExperiment();
        // The fixed seed repeats the numbers from one execution to the next; the identifiers come
        // from createUuid and differ, though their text has the same length each time.
        std::mt19937_64 random(63);
        std::uniform_real_distribution<double> number(-1e3, 1e3);
        for (unsigned run = 1; run <= RunCount; ++run) {
            // The source is -1, 0 or 1: a remainder of 0 gives -1, and 2 gives 1. Braced values
            // are evaluated left to right, so the slope takes the first draw and the intercept the
            // second.
            SolutionRunInfo info{number(random), number(random), int(random() % 3) - 1, {}};
            // Entry keys are distinct within a run: run 12 gets 1200 to 1209. They have to be in
            // place before info is inserted into the map, which stores a copy.
            for (unsigned entry = 0; entry < EntriesPerRun; ++entry)
                info.mEntries.insert(run * 100 + entry, QUuid::createUuid());
            mController->SolutionRunInfoMap().insert(run, info);
            mController->LinearFitShownMap().insert(run, random() % 2 != 0);
            GraphAxisScales scales;
            // The limits are independent draws, so a minimum can lie above its maximum; they serve
            // as numbers to write and read.
            scales.mSet1 = {QUuid::createUuid(), number(random), number(random), number(random), number(random)};
            scales.mSet2 = {QUuid::createUuid(), number(random), number(random), number(random), number(random)};
            mController->GraphAxisScalesMap().insert(run, scales);
        }
        // Taken once the maps are full. Both Open benchmarks read this document, so the plain
        // reader depends on the element and attribute names that the controller writes.
        mSaved = Save();
    }
    // Builds a fresh document whose Workspace root receives what the controller writes.
    // QDomElement is a handle to a shared node, so what is added through workspace appears in the
    // returned document.
    QDomDocument Save() {
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        mController->Save(workspace);
        return document;
    }

    std::unique_ptr<QApplication> mApplication;
    std::unique_ptr<SpectrometerController> mController;
    QDomDocument mSaved;
};

// One controller with its maps serves all four benchmarks, so a benchmark that changes the maps
// has to leave them full for the next one.
Experiment &Shared() {
    static Experiment experiment;
    return experiment;
}

// The same maps as plain values.
struct PlainInfo {
    double slope = 1.0, intercept = 0.0;
    int source = -1;
    QMap<unsigned, QUuid> entries;
};
struct PlainScales {
    QUuid source1, source2;
    // Elements 0 to 3 belong to the first set and 4 to 7 to the second, each as x minimum, x
    // maximum, y minimum, y maximum; LimitNames has the same order.
    double limits[8] = {};
};
struct Plain {
    QMap<unsigned, PlainInfo> infos;
    QMap<unsigned, bool> fits;
    QMap<unsigned, PlainScales> scales;
};

// Copies the controller's three maps into plain types, unwrapping each identifier to its QUuid, so
// that the plain writer's time holds no controller access. It needs the maps filled;
// BM_PlainDomSave calls it ahead of its timed loop.
Plain PlainCopy(SpectrometerController &controller) {
    Plain plain;
    for (auto it = controller.SolutionRunInfoMap().cbegin(); it != controller.SolutionRunInfoMap().cend(); ++it) {
        PlainInfo info{it->mSlope, it->mIntercept, it->mSource, {}};
        for (auto e = it->mEntries.cbegin(); e != it->mEntries.cend(); ++e)
            info.entries.insert(e.key(), e.value().GetUuid());
        plain.infos.insert(it.key(), info);
    }
    plain.fits = controller.LinearFitShownMap();
    for (auto it = controller.GraphAxisScalesMap().cbegin(); it != controller.GraphAxisScalesMap().cend(); ++it) {
        const auto &a = it->mSet1;
        const auto &b = it->mSet2;
        plain.scales.insert(it.key(), PlainScales{a.mDataSource.GetUuid(), b.mDataSource.GetUuid(),
                                                  {a.mXMin, a.mXMax, a.mYMin, a.mYMax, b.mXMin, b.mXMax, b.mYMin,
                                                   b.mYMax}});
    }
    return plain;
}

// Used by both the writer and the reader, with the same index as PlainScales::limits. A reordering
// here must go with one in PlainCopy, or a limit would be stored under another's name.
const char *const LimitNames[8] = {"GraphAxisScalesXMin1", "GraphAxisScalesXMax1", "GraphAxisScalesYMin1",
                                   "GraphAxisScalesYMax1", "GraphAxisScalesXMin2", "GraphAxisScalesXMax2",
                                   "GraphAxisScalesYMin2", "GraphAxisScalesYMax2"};

// Appends a Controller element with one child per map to parent. Each element is attached before
// it is filled, which works because copies of a QDomElement refer to the same node.
void PlainSave(const Plain &plain, QDomElement &parent) {
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(QStringLiteral("Controller"));
    parent.appendChild(element);
    QDomElement infos = document.createElement(QStringLiteral("SolutionRunInfoMap"));
    element.appendChild(infos);
    for (auto it = plain.infos.cbegin(); it != plain.infos.cend(); ++it) {
        QDomElement info = document.createElement(QStringLiteral("SolutionRunInfo"));
        infos.appendChild(info);
        info.setAttribute(QStringLiteral("RunNumber"), it.key());
        // Seventeen significant digits are enough to get the same double back on reading; the
        // default of six would turn 123.456789 into 123.457.
        info.setAttribute(QStringLiteral("Slope"), QString::number(it->slope, 'g', 17));
        info.setAttribute(QStringLiteral("Intercept"), QString::number(it->intercept, 'g', 17));
        info.setAttribute(QStringLiteral("Source"), it->source);
        for (auto e = it->entries.cbegin(); e != it->entries.cend(); ++e) {
            QDomElement entry = document.createElement(QStringLiteral("Entry"));
            info.appendChild(entry);
            entry.setAttribute(QStringLiteral("RunNumber"), e.key());
            entry.setAttribute(QStringLiteral("ID"), e.value().toString());
        }
    }
    QDomElement fits = document.createElement(QStringLiteral("LinearFitShownMap"));
    element.appendChild(fits);
    for (auto it = plain.fits.cbegin(); it != plain.fits.cend(); ++it) {
        QDomElement entry = document.createElement(QStringLiteral("Entry"));
        fits.appendChild(entry);
        entry.setAttribute(QStringLiteral("RunNumber"), it.key());
        // PlainOpen takes exactly TRUE as true and any other text as false.
        entry.setAttribute(QStringLiteral("Shown"), it.value() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    QDomElement scales = document.createElement(QStringLiteral("GraphAxisScalesMap"));
    element.appendChild(scales);
    for (auto it = plain.scales.cbegin(); it != plain.scales.cend(); ++it) {
        QDomElement entry = document.createElement(QStringLiteral("GraphAxisScalesMapElement"));
        scales.appendChild(entry);
        entry.setAttribute(QStringLiteral("GraphAxisScalesRunNumber"), it.key());
        entry.setAttribute(QStringLiteral("GraphAxisScalesDataSource1"), it->source1.toString());
        entry.setAttribute(QStringLiteral("GraphAxisScalesDataSource2"), it->source2.toString());
        for (int i = 0; i < 8; ++i)
            entry.setAttribute(QString::fromLatin1(LimitNames[i]), QString::number(it->limits[i], 'g', 17));
    }
}

// The inverse of PlainSave. A missing element gives a null QDomElement, whose children are null as
// well, so the loop over it does not run and that map stays empty.
Plain PlainOpen(const QDomElement &parent) {
    Plain plain;
    const QDomElement element = parent.firstChildElement(QStringLiteral("Controller"));
    const QDomElement infos = element.firstChildElement(QStringLiteral("SolutionRunInfoMap"));
    for (QDomElement info = infos.firstChildElement(QStringLiteral("SolutionRunInfo")); !info.isNull();
         info = info.nextSiblingElement(QStringLiteral("SolutionRunInfo"))) {
        PlainInfo value;
        // An absent or unreadable attribute converts to 0 here without an error, so the struct's
        // defaults of 1.0 and -1 do not survive a read.
        value.slope = info.attribute(QStringLiteral("Slope")).toDouble();
        value.intercept = info.attribute(QStringLiteral("Intercept")).toDouble();
        value.source = info.attribute(QStringLiteral("Source")).toInt();
        for (QDomElement entry = info.firstChildElement(QStringLiteral("Entry")); !entry.isNull();
             entry = entry.nextSiblingElement(QStringLiteral("Entry")))
            value.entries.insert(entry.attribute(QStringLiteral("RunNumber")).toUInt(),
                                 QUuid(entry.attribute(QStringLiteral("ID"))));
        // A repeated run number replaces the earlier record, as QMap::insert keeps one value per
        // key.
        plain.infos.insert(info.attribute(QStringLiteral("RunNumber")).toUInt(), value);
    }
    const QDomElement fits = element.firstChildElement(QStringLiteral("LinearFitShownMap"));
    for (QDomElement entry = fits.firstChildElement(QStringLiteral("Entry")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("Entry")))
        plain.fits.insert(entry.attribute(QStringLiteral("RunNumber")).toUInt(),
                          entry.attribute(QStringLiteral("Shown")) == QLatin1String("TRUE"));
    const QDomElement scales = element.firstChildElement(QStringLiteral("GraphAxisScalesMap"));
    for (QDomElement entry = scales.firstChildElement(QStringLiteral("GraphAxisScalesMapElement")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("GraphAxisScalesMapElement"))) {
        PlainScales value;
        value.source1 = QUuid(entry.attribute(QStringLiteral("GraphAxisScalesDataSource1")));
        value.source2 = QUuid(entry.attribute(QStringLiteral("GraphAxisScalesDataSource2")));
        for (int i = 0; i < 8; ++i)
            value.limits[i] = entry.attribute(QString::fromLatin1(LimitNames[i])).toDouble();
        plain.scales.insert(entry.attribute(QStringLiteral("GraphAxisScalesRunNumber")).toUInt(), value);
    }
    return plain;
}

void BM_ControllerSave(benchmark::State &state) {
    Experiment &e = Shared();
    for (auto _ : state) {
        // The document is also destroyed inside the loop, so freeing its nodes is part of the
        // time, as it is in the plain version.
        QDomDocument document = e.Save();
        benchmark::DoNotOptimize(document);
    }
}

void BM_PlainDomSave(benchmark::State &state) {
    Experiment &e = Shared();
    const Plain plain = PlainCopy(*e.mController);
    for (auto _ : state) {
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        PlainSave(plain, workspace);
        benchmark::DoNotOptimize(document);
    }
}

void BM_ControllerOpen(benchmark::State &state) {
    Experiment &e = Shared();
    QDomElement workspace = e.mSaved.documentElement();
    for (auto _ : state) {
        // The state is reset before each Open so that no iteration builds on the one before; the
        // reset is counted in the time.
        e.mController->ResetExperimentState();
        e.mController->Open(workspace);
        benchmark::DoNotOptimize(e.mController->SolutionRunInfoMap().size());
    }
    // Looks at the result of the last iteration only: 1,000 records must be back in the map. Later
    // calls of the Save benchmarks would work on these reopened maps.
    if (e.mController->SolutionRunInfoMap().size() != int(RunCount))
        state.SkipWithError("the element did not open");
}

void BM_PlainDomOpen(benchmark::State &state) {
    Experiment &e = Shared();
    const QDomElement workspace = e.mSaved.documentElement();
    for (auto _ : state) {
        // A new Plain is filled and destroyed in each iteration, so its clean-up is timed too.
        Plain plain = PlainOpen(workspace);
        benchmark::DoNotOptimize(plain.infos.size());
    }
}

}  // namespace

BENCHMARK(BM_ControllerSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDomSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDomOpen)->Unit(benchmark::kMillisecond);
