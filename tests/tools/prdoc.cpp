// Saves and opens experiment documents from the command line, to look at them with other tools:
//   prdoc demo x.pr    an experiment recorded by the program from a simulated spectrometer, saved:
//                      a light source's spectrum, a solution's absorbance spectrum with its analysis
//                      wavelength, a reaction of that solution followed over time and four standards
//                      of it kept on the Concentration page; prints its runs and the standards
//   prdoc open x.pr    opened; prints the header and the parts it held, or the reason it was refused
// Staging folders and settings go to a temporary folder; the user's own are not touched.

#include "app/application/DemoDocument.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/document/SpectrometerDocument.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/document/SpectrometerNameSpaceFactory.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"

#include "documents/FileException.h"
#include "documents/ZAppDocumentModel.h"

#include "base/core/IExperimentControl.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataRead.h"
#include "data/storage/ZDataSet.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include "base/core/ProgressCancelException.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"

#include "support/SimulatedSpectrometerBus.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

void Quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// What the simulated spectrometer looks at, set by the demo between its steps.
enum class Scene { LightSource, Dark, Blank, Solution, Reaction };

// The light the simulated spectrometer sees: a white LED (a blue peak and a broad phosphor band)
// on the Analyze Light page; on the other pages its own lamp through a cuvette, dark with the lamp
// covered, the blank, a dye of concentration c (absorbance 1.2 c at 520 nm, a band 45 nm wide:
// DemoDocument.h) and a reaction that bleaches the dye from 0.9 towards 0.1 as spectra are read.
struct Light {
    std::atomic<int> scene{int(Scene::LightSource)};
    std::atomic<double> concentration{0.5};
    std::atomic<int> reactionStart{0};
    double coefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};

    double Nanometres(int pixel) const {
        double nm = 0.0, power = 1.0;
        for (double c : coefficients) {
            nm += c * power;
            power *= pixel;
        }
        return nm;
    }
    static double Band(double nm, double centre, double width) {
        const double d = (nm - centre) / width;
        return std::exp(-0.5 * d * d);
    }
    int Counts(int pixel, int us, int read) const {
        constexpr double dark = 600.0, fullScale = 32767.0;
        const double nm = Nanometres(pixel);
        const double exposure = std::clamp(us / 20000.0, 0.05, 1.0);
        double level = 0.0;
        switch (Scene(scene.load())) {
        case Scene::LightSource:
            level = 0.75 * Band(nm, 452, 11) + 0.45 * Band(nm, 565, 55);
            break;
        case Scene::Dark:
            break;
        case Scene::Blank:
        case Scene::Solution:
        case Scene::Reaction: {
            const double lamp = 0.15 + 0.6 * Band(nm, 600, 160);
            double absorbance = 0.0;
            if (Scene(scene.load()) == Scene::Solution) {
                absorbance = DemoDocument::AbsorbancePerConcentration * concentration.load() *
                             Band(nm, DemoDocument::BandNm, DemoDocument::BandWidthNm);
            } else if (Scene(scene.load()) == Scene::Reaction) {
                const double c = 0.1 + 0.8 * std::exp(-(read - reactionStart.load()) / 12.0);
                absorbance = DemoDocument::AbsorbancePerConcentration * c *
                             Band(nm, DemoDocument::BandNm, DemoDocument::BandWidthNm);
            }
            level = lamp * std::pow(10.0, -absorbance);
            break;
        }
        }
        return int(std::lround(std::clamp(dark + (fullScale - dark) * level * exposure, 0.0, fullScale)));
    }
};

bool Wait(const std::function<bool()> &done, int milliseconds = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

bool HasRunData(unsigned run) {
    ZData::IRepositoryRunControl *runs = ZData::RepositoryRunControl();
    return run != 0 && runs && runs->DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum(1), run);
}

class Demo {
public:
    Demo(SimulatedSpectrometerBus &bus, std::shared_ptr<Light> light) : mBus(bus), mLight(std::move(light)) {}

    int Record(const QString &path) {
        SpectrometerApp *app = SpectrometerApp::Instance();
        app->Initialize();
        mWindow = qobject_cast<MainWindow *>(app->GetMainWindow());
        mController = mWindow ? mWindow->GetController() : nullptr;
        if (!mController)
            return Fail("no main window");
        SimulatedSpectrometerBus::Poll();
        if (!Wait([this] { return mController->GetConnectedInterface() != nullptr; }))
            return Fail("the spectrometer was not adopted");

        // Analyze Light: the LED's spectrum.
        Show(SpectrometerTypes::PageType::AnalyzeLightPage, SpectrometerTypes::TabType::LightTab);
        mLight->scene = int(Scene::LightSource);
        const unsigned source = RecordSpectra(3);
        // Analyze Solution: dark and blank, then the dye's spectrum and its analysis wavelength.
        Show(SpectrometerTypes::PageType::AnalyzeSolutionPage, SpectrometerTypes::TabType::AbsorbanceTransmittanceTab);
        mLight->scene = int(Scene::Dark);
        mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
        mLight->scene = int(Scene::Blank);
        mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
        mLight->scene = int(Scene::Solution);
        mLight->concentration = 0.5;
        const unsigned solution = RecordSpectra(3);
        // As the page's wavelength tool stores it, and the spectrometer follows it on the next pages.
        if (!solution || !mController->SetRunWavelengthText(solution, QString::number(DemoDocument::BandNm)) ||
            !mController->SetRunWavelength(solution, DemoDocument::BandNm))
            return Fail("the analysis wavelength was not taken");
        mController->GetConnectedInterface()->GetSpectrometerSettings()->SetTimeAcquisitionWavelength(DemoDocument::BandNm);
        // Time: the reaction, a sample a second.
        Show(SpectrometerTypes::PageType::TimePage, SpectrometerTypes::TabType::AbsorbanceTransmittanceTab);
        mLight->reactionStart = Reads();
        mLight->scene = int(Scene::Reaction);
        const unsigned reaction = RecordSamples(12);
        if (!source || !solution || !reaction)
            return Fail("a run recorded nothing");
        // Concentration: four standards of the dye, each kept in its row of the standards table.
        if (!KeepStandards(solution, DemoDocument::StandardConcentrations()))
            return Fail("the standards were not kept");

        if (!app->SaveDocument(path))
            return Fail("cannot save " + path);
        for (unsigned run : {source, solution, reaction, mStandardsRun})
            PrintRun(run);
        // The standards, one line a row: the concentration as the table shows it and the absorbance
        // kept, in full.
        SpectrometerTable *table = StandardsTable();
        const QVector<double> absorbances = DemoDocument::KeptValues(KeptSet(mStandardsRun));
        for (int row = 0; table && row < mStandards && row < absorbances.size(); ++row)
            std::fputs(DemoDocument::StandardLine(row, table->GetSpectrometerContent()->GetCellText(row, 0),
                                                  absorbances.at(row)).constData(), stdout);
        std::printf("saved %s\n", qPrintable(path));
        mController->ClearExperimentChanged();
        return 0;
    }

private:
    int Fail(const QString &why) {
        std::fprintf(stderr, "prdoc: %s\n", qPrintable(why));
        return 1;
    }
    int Reads() {
        return mBus.Read<int>(0, [](const SpectrometerSimulator::Device &d) { return d.reads; });
    }
    void Show(int page, int tab) {
        mWindow->GetPageManager()->SelectPageAndTab(page, tab);
        QCoreApplication::processEvents();
    }
    bool Start() {
        QAction *record = mController->GetRecordAction();
        record->setChecked(true);
        return record->isChecked();
    }
    void Stop() {
        mController->GetRecordAction()->setChecked(false);
        QCoreApplication::processEvents();
    }
    // Records until the device has sent `spectra` more; the run's number, 0 when it kept nothing.
    unsigned RecordSpectra(int spectra) {
        if (!Start())
            return 0;
        const unsigned run = mController->GetCurrentRunNumber();
        const int before = Reads();
        Wait([&] { return Reads() >= before + spectra && HasRunData(run); });
        Stop();
        return HasRunData(run) ? run : 0;
    }
    unsigned RecordSamples(int samples) {
        if (!Start())
            return 0;
        const unsigned run = mController->GetCurrentRunNumber();
        const int before = Reads();
        Wait([&] { return Reads() >= before + samples; }, 60000);
        Stop();
        return HasRunData(run) ? run : 0;
    }
    SpectrometerTable *StandardsTable() const {
        auto *page = dynamic_cast<SpectrometerTabPage *>(mWindow->GetPageManager()->GetTabPage(
            SpectrometerTypes::PageType::ConcentrationPage, SpectrometerTypes::TabType::AbsorbanceTransmittanceTab));
        return page && page->GetView() ? page->GetView()->GetStandardsTable() : nullptr;
    }
    // The concentration run's absorbances kept so far.
    ZDataSet *KeptSet(unsigned run) const {
        const ExperimentUID id = mController->GetStandardMeasurementID(SpectrometerController::WavelengthAbsorbance);
        auto *measurement = dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(id));
        return measurement ? measurement->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) : nullptr;
    }
    // The value the run shows now, not yet kept; NaN without one.
    double LiveValue(unsigned run) const {
        ZDataSet *set = KeptSet(run);
        ZDataValue value;
        if (!set || set->GetCurrentPreviewDataValue(value) != ZData::DataError::NoError || value.IsEmpty())
            return std::nan("");
        return value.GetNumber();
    }
    unsigned Kept(unsigned run) const {
        ZDataSet *set = KeptSet(run);
        return set ? set->GetNonPreviewDataSize() : 0u;
    }
    // Records a concentration run of the solution and keeps, row by row, the dye at each
    // concentration, as the Keep button beside a selected cell does.
    bool KeepStandards(unsigned solution, const QVector<double> &concentrations) {
        Show(SpectrometerTypes::PageType::ConcentrationPage, SpectrometerTypes::TabType::AbsorbanceTransmittanceTab);
        auto *page = dynamic_cast<SpectrometerTabPage *>(mWindow->GetPageManager()->GetTabPage(
            SpectrometerTypes::PageType::ConcentrationPage, SpectrometerTypes::TabType::AbsorbanceTransmittanceTab));
        SpectrometerTable *table = StandardsTable();
        if (!page || !table)
            return false;
        page->SelectSolutionRun(solution);
        mLight->scene = int(Scene::Solution);
        mLight->concentration = concentrations.value(0);
        if (!Start())
            return false;
        mStandardsRun = mController->GetCurrentRunNumber();
        for (int row = 0; row < concentrations.size(); ++row) {
            mLight->concentration = concentrations.at(row);
            const int before = Reads();
            Wait([&] { return Reads() >= before + 4; });
            // The reading shown has settled on the new standard: on a busy machine the program
            // shows the spectra read a while after the device read them, and a Keep before then
            // would keep the previous standard's value.
            const double expected = DemoDocument::AbsorbancePerConcentration * concentrations.at(row);
            if (!Wait([&] { return std::abs(LiveValue(mStandardsRun) - expected) < 0.1 * expected; }))
                break;
            table->SelectCell(row, 1);
            mController->UpdateManualSamplingTargets();
            const unsigned kept = Kept(mStandardsRun);
            if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
                control->KeepSample();
            page->GetView()->OnKeepValue(table, row);
            if (!Wait([&] { return Kept(mStandardsRun) > kept; }))
                break;
            mStandards = row + 1;
        }
        Stop();
        return mStandards == concentrations.size();
    }
    void PrintRun(unsigned run) {
        QString name;
        SpectrometerTypes::MeasurementType type = SpectrometerTypes::MeasurementType(0);
        int runType = -1;
        mController->GetRunTypes(run, type, runType);
        mController->GetRunName(run, type, runType, name);
        std::printf("run %u \"%s\": measurement type %d, run type %d\n", run, qPrintable(name), int(type), runType);
    }

    SimulatedSpectrometerBus &mBus;
    std::shared_ptr<Light> mLight;
    MainWindow *mWindow = nullptr;
    SpectrometerController *mController = nullptr;
    unsigned mStandardsRun = 0;
    int mStandards = 0;
};

int RunDemo(char **argv, const QString &path) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto light = std::make_shared<Light>();
    SimulatedSpectrometerBus bus({{0x1022, true, false}});
    bus.Change(0, [light](SpectrometerSimulator::Device &d) {
        d.counts = [light](int pixel, int us, int read) { return light->Counts(pixel, us, read); };
    });
    // The application reads no command line of its own: only the program's name.
    int count = 1;
    SpectrometerApp application(count, argv);
    qInstallMessageHandler(Quiet);
    // The datasheets as the program ships them, wherever this tool was built.
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    // Nobody answers questions: the run goes on without them.
    MainWindow::sShowConnectionWarning = [](bool, const QString &) { return -1; };
    SpectrometerWarningBox::sShow = [](const QString &) { return 1; };
    SpectrometerSaveWarningBox::sShow = [] { return 0; };
    SpectrometerController::SetLampSettleTime(0);
    int result = 0;
    {
        Demo demo(bus, light);
        result = demo.Record(QDir::current().absoluteFilePath(path));
    }
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->StopSampling(false, false);
    application.Shutdown();
    std::fflush(stdout);
    return result;
}

int Open(int argc, char **argv, const QString &path) {
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(Quiet);
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
    ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
    SpectrometerNameSpaceFactory::CreateInstance();
    ZData::StartRepository();
    int result = 0;
    {
        SpectrometerDocumentManager manager(false, false, nullptr);
        manager.Initialize();
        try {
            if (manager.OpenDocument(path)) {
                QDomDocument dom;
                QString problem;
                ZAppDocument::ParseMainFile(ZModuleInstance::GetAbsoluteStagingFilePath("main.xml"), dom, &problem);
                const QDomElement root = dom.documentElement();
                std::printf("opened %s, written by version %s\n", qPrintable(path),
                            qPrintable(manager.GetCurrentSpectrometerDocument()->GetAppVersion()));
                for (QDomElement part = root.firstChildElement(); !part.isNull(); part = part.nextSiblingElement())
                    std::printf("  %s (%d children)\n", qPrintable(part.tagName()), part.childNodes().size());
                std::printf("next run: %u\n", Namespaces::ZNumberedObjectID::GetNextObjectNumber("Run"));
            } else {
                std::printf("not opened (declined)\n");
            }
        } catch (const FileException &e) {
            std::fprintf(stderr, "prdoc: %s\n", e.what());
            result = 1;
        } catch (const ProgressCancelException &) {
            result = 1;
        }
    }
    ZData::StopRepository();
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "demo") != 0 && std::strcmp(argv[1], "open") != 0)) {
        std::fprintf(stderr, "usage: prdoc demo|open file.pr\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    const QString path = QString::fromLocal8Bit(argv[2]);
    return std::strcmp(argv[1], "demo") == 0 ? RunDemo(argv, path) : Open(argc, argv, path);
}
