// Shows what the spectrometer controller makes of the program's services, from the command line:
//   specctl new    a new experiment: the fourteen run parameters in order, the reference line
//                  spectra as CSV, the pages' three experiment-control settings, both
//                  concentration sets and the current page and tab
//   specctl connect PRODUCT [--link] [--calibrate]
//                  a simulated spectrometer of that USB product (0x1022, 0x1002, 0x0020, 0x8866;
//                  --link: the 0x0020 over its Bluetooth link) under the running hardware layer:
//                  every signal the controller emits, the connection states, and with --calibrate
//                  the flags, the device's lamps and integration time after a dark and a reference
//   specctl record FILE.pr
//                  a simulated spectrometer records a short run on each page (page 1 after a dark
//                  and a reference calibration), then the experiment is saved with the controller's
//                  element in its workspace: unzip -p FILE.pr main.xml | grep -o '<Controller [^>]*>'
// The services start as the program starts them; data, settings and staging folders go to a
// temporary folder, the user's own are not touched.

#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/core/IExperimentControl.h"
#include "base/core/IWorkspace.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/TestPaths.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QDomElement>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Debug, info and warning messages are dropped, so what the tool prints itself is not mixed with
// Qt's chatter. Critical and fatal ones go to the standard error; after a fatal one Qt still
// aborts the process once this returns.
void Quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

QString Number(double value) {
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 600.0 as 600.
    return QString::number(value, 'g', 12);
}

// Looks the measurement up in the repository by its ID, then the set inside that measurement. A
// missing source, a source that is no measurement, or a missing set all end in "none". Call it
// between the application's Initialize and Shutdown, because the repository pointer is used
// directly.
void PrintSet(const char *what, const ExperimentUID &measurementID, const ExperimentUID &setID) {
    ZData::IRepository *repository = ZData::Repository();
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(repository->GetDataSource(measurementID));
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(setID) : nullptr;
    ZData::IDataRead *data = measurement ? measurement->GetData(setID) : nullptr;
    if (!info || !data) {
        std::printf("%s: none\n", what);
        return;
    }
    QStringList values;
    for (unsigned i = 0; i < data->GetDataSize(); ++i) {
        ZDataValue value;
        data->GetDataAtIndex(i, value);
        // An empty cell keeps its place in the list, so positions still match rows: 0.1, an empty
        // cell and 0.3 print as "0.1, (empty), 0.3".
        values << (value.IsEmpty() ? QStringLiteral("(empty)") : Number(value.GetNumber()));
    }
    std::printf("%s: set %u \"%s\" in %s, rows %s\n", what, info->GetDataGroupNumber(), qPrintable(info->GetName()),
                qPrintable(measurement->GetDefaultUnitString()), qPrintable(values.join(QStringLiteral(", "))));
}

// One digit per lamp in the order of the device's array: on, off, on gives "101".
QString Lamps(const SpectrometerSimulator::Device &device) {
    QString text;
    for (bool on : device.lamps)
        text += on ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// Prints every signal of the controller as it comes.
void TraceSignals(SpectrometerController &controller) {
    using C = SpectrometerController;
    // These lambdas have no context object, so they run directly where the signal is emitted, and
    // their lines fall between the state lines at the moment of the signal. The connections end
    // with the controller. Signals emitted before this call, such as any during
    // InitializeExperiment, are not printed.
    QObject::connect(&controller, &C::SignalSpectrometerConnected, [] { std::printf("signal SpectrometerConnected\n"); });
    QObject::connect(&controller, &C::SignalSpectrometerDisconnected, [](bool had) {
        std::printf("signal SpectrometerDisconnected(%d)\n", int(had));
    });
    QObject::connect(&controller, &C::SignalSpectrometerCalibrated,
                     [](SpectrometerTypes::TabType::Enum tab, bool reference, bool calibrated) {
                         std::printf("signal SpectrometerCalibrated(%d, %d, %d)\n", int(tab), int(reference),
                                     int(calibrated));
                     });
    QObject::connect(&controller, &C::SignalMeasurementTypeFound,
                     [](SpectrometerTypes::MeasurementType type, const ExperimentUID &id) {
                         std::printf("signal MeasurementTypeFound(%d, %s)\n", int(type), qPrintable(id.ToString()));
                     });
    QObject::connect(&controller, &C::SignalMeasurementPairFound,
                     [](SpectrometerTypes::MeasurementType t1, const ExperimentUID &id1,
                        SpectrometerTypes::MeasurementType t2, const ExperimentUID &id2) {
                         std::printf("signal MeasurementPairFound(%d, %s, %d, %s)\n", int(t1),
                                     qPrintable(id1.ToString()), int(t2), qPrintable(id2.ToString()));
                     });
}

// Returns 2 for a product it does not know, 1 when the controller did not take the device,
// otherwise 0. Arguments 0 and 1 are the program and the command, so the product is argument 2.
int Connect(SpectrometerApp &application, const QStringList &arguments) {
    bool ok = false;
    // Base 0 follows C notation: 0x1022 and 4130 name the same product, but 0020 is octal, giving
    // 16 instead of 0x0020 (32), and is refused. Text that is no number leaves ok false.
    const int product = arguments.value(2).toInt(&ok, 0);
    const bool link = arguments.contains(QStringLiteral("--link"));
    const bool calibrate = arguments.contains(QStringLiteral("--calibrate"));
    if (!ok || !(product == 0x1022 || product == 0x1002 || product == 0x0020 || product == 0x8866) ||
        (link && product != 0x0020)) {
        std::fprintf(stderr, "specctl: unknown product %s\n", qPrintable(arguments.value(2)));
        return 2;
    }
    // Declared outside the block below, the bus outlives both the controller and the application's
    // Shutdown.
    SimulatedSpectrometerBus bus({{product, product == 0x1022, link}});
    application.Initialize();
    int result = 0;
    {
        // The block ends the controller's life before Shutdown runs. The application holds a plain
        // pointer to it meanwhile, which is why SetController(nullptr) has to come before the
        // closing brace.
        SpectrometerController controller;
        application.SetController(&controller);
        controller.InitializeExperiment();
        TraceSignals(controller);
        const auto state = [&controller](const char *when) {
            std::printf("%s: connection state %d, record %s, interface type %d, device \"%s\"\n", when,
                        controller.GetConnectionState(),
                        controller.GetRecordAction()->isEnabled() ? "enabled" : "disabled",
                        controller.GetConnectedInterfaceType(),
                        qPrintable(SpectrometerController::GetDeviceName(controller.GetConnectedInterface())));
        };
        state("before");
        // The state is read straight after Poll, with no event loop or waiting in between. A
        // device that the controller took up later than this would be reported as not adopted.
        SimulatedSpectrometerBus::Poll();
        state("plugged");
        if (!controller.GetConnectedInterface()) {
            std::fprintf(stderr, "specctl: the spectrometer was not adopted\n");
            // A failure here does not return at once: the unplugging, the release of the
            // controller and Shutdown below still run.
            result = 1;
        } else if (calibrate) {
            // Puts the integration time the simulated device really holds beside the one in the
            // program's settings, so a value that never reached the device shows as two different
            // figures. The text is built inside the bus's Read and returned as a string, so no
            // reference to the device leaves the callback.
            const auto device = [&](const char *after) {
                const QString text = bus.Read<QString>(0, [](const SpectrometerSimulator::Device &d) {
                    return QStringLiteral("lamps %1, integration %2 us").arg(Lamps(d)).arg(d.integrationUs);
                });
                std::printf("after %s: dark %d, reference %d, calibrated %d; device %s; settings %d us\n", after,
                            int(controller.GetCalibrationFlag(0)), int(controller.GetCalibrationFlag(1)),
                            int(controller.GetCalibrationFlag(2)), qPrintable(text),
                            controller.GetConnectedInterface()->GetSpectrometerSettings()->GetIntegrationTime());
            };
            // The last argument selects the calibration: false takes the dark, true the reference.
            // The printout between the two calls shows which flags and lamps the dark alone has
            // changed.
            controller.SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
            device("dark");
            controller.SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
            device("reference");
        }
        // Unplugs while the controller still exists and its signals are still traced, so the
        // disconnection is printed before the last state line.
        bus.SetPlugged(0, false);
        SimulatedSpectrometerBus::Poll();
        state("unplugged");
        application.SetController(nullptr);
    }
    application.Shutdown();
    return result;
}

// The main window's workspace as far as the document goes: the controller's element inside it.
class ControllerWorkspace : public IWorkspace {
public:
    // Holds a reference, so the controller must outlive the workspace. Record declares the
    // controller first, and locals are destroyed in reverse order.
    explicit ControllerWorkspace(SpectrometerController &controller) : mController(controller) {}
    void Save(QDomElement &element) override { mController.Save(element); }
    void Open(QDomElement &element) override { mController.Open(element); }
    void TaskStarted(ZProgressTask *) override {}
    void TaskCompleted(ZProgressTask *) override {}
    void TaskUpdated(ZProgressTask *) override {}
    // With no window there is no dialog to hand out; the task callbacks above are empty for the
    // same reason.
    QWidget *GetProgressDialog(bool, QString &, QString &) override { return nullptr; }
    void RemoveProgressDialog() override {}
    void ResetForNewDocument() override {}
    void BeforeResetSubSystems() override {}
    void AfterResetSubSystems() override {}

private:
    SpectrometerController &mController;
};

// Records the pages one after another in a single experiment and saves it if every page kept data.
// Returns 1 when the device was not adopted, a page recorded nothing or the file could not be
// saved.
int Record(SpectrometerApp &application, const QString &path) {
    SimulatedSpectrometerBus bus({{0x1022, true, false}});
    application.Initialize();
    int result = 0;
    {
        SpectrometerController controller;
        application.SetController(&controller);
        controller.InitializeExperiment();
        ControllerWorkspace workspace(controller);
        // The global points at a local object from here on. It must be cleared before the block
        // ends, or it would dangle during Shutdown.
        IWorkspace::sInstance = &workspace;
        SimulatedSpectrometerBus::Poll();
        if (!controller.GetConnectedInterface()) {
            std::fprintf(stderr, "specctl: the spectrometer was not adopted\n");
            result = 1;
        } else {
            // The single-wavelength measurements of pages 2 and 3 read at the analysis wavelength.
            controller.GetConnectedInterface()->GetSpectrometerSettings()->SetTimeAcquisitionWavelength(600.0);
        }
        const struct {
            int page, tab;
        } pages[] = {{0, 3}, {1, 0}, {2, 0}, {3, 0}};
        for (const auto &where : pages) {
            // Covers the device that was not adopted as well as an earlier page that failed: in
            // both cases no further page is recorded.
            if (result != 0)
                break;
            controller.SlotPageTabSelected(where.page, where.tab);
            if (where.page == 1) {
                controller.SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
                controller.SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
            }
            QAction *record = controller.GetRecordAction();
            // Checking the action is what starts the recording, so the run number is read after it
            // and not before.
            record->setChecked(true);
            const unsigned run = controller.GetCurrentRunNumber();
            QElapsedTimer clock;
            clock.start();
            // Asks the repository afresh at every call. The wait, the printed line and the final
            // check therefore each see the state of their own moment, including data that arrived
            // when recording stopped.
            const auto hasData = [run] {
                return ZData::RepositoryRunControl()->DoesRunDataExistInAnySet(
                    ZData::DataParameter::DataGroup::Enum(1), run);
            };
            // Three things end the wait: the recording stopped by itself, the run has data, or 20
            // seconds passed. The first data is enough, which keeps the runs short.
            while (record->isChecked() && !hasData() && clock.elapsed() < 20000) {
                if (where.page == 2)  // a manual page keeps a sample when asked
                    ExperimentControls::ExperimentControl()->KeepSample();
                // No event loop is running here, so queued signals and timers get their turn only
                // through this call. The hardware is then polled by hand, and what that queues is
                // delivered on the next round.
                QCoreApplication::processEvents();
                OrvekHardware::Instance()->PollForData();
                QThread::msleep(5); // the tool's polling pace while it waits for the run's data
            }
            if (where.page == 2) {
                // What shows so far is the live sample: keep one now that there is one.
                ExperimentControls::ExperimentControl()->KeepSample();
                // Twenty rounds of 5 ms give the sample just asked for at least 100 ms to come
                // through before recording stops.
                for (int i = 0; i < 20; ++i) {
                    QCoreApplication::processEvents();
                    OrvekHardware::Instance()->PollForData();
                    QThread::msleep(5); // a tool, not a test: records a little more for the printout
                }
            }
            // Must be read before the action is unchecked below; afterwards a run that ended by
            // itself could not be told from one stopped here.
            const bool stillRecording = record->isChecked();
            record->setChecked(false);
            std::printf("page %d tab %d: run %u%s, %s\n", where.page, where.tab, run,
                        stillRecording ? "" : " (stopped early)",
                        hasData() ? "data kept" : "no data");
            // Run number 0 counts as no run. A run that stopped early still passes if it kept
            // data.
            if (run == 0 || !hasData())
                result = 1;
        }
        // After a failed page SaveDocument is not called at all and neither message is printed;
        // the page's own line has already told the reason.
        if (result == 0 && !application.SaveDocument(path)) {
            std::fprintf(stderr, "specctl: cannot save %s\n", qPrintable(path));
            result = 1;
        } else if (result == 0) {
            std::printf("saved %s\n", qPrintable(path));
        }
        // Taken down while the controller and workspace still exist: first the global pointer,
        // then sampling, then the application's pointer to the controller.
        IWorkspace::sInstance = nullptr;
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StopSampling(false, false);
        application.SetController(nullptr);
    }
    application.Shutdown();
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    // A platform chosen by the user wins; otherwise offscreen lets the tool run without a display.
    // Qt reads this when the application object is constructed, so it has to be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so the folder is deleted after the application is gone and
    // nothing still uses it. The variables below must likewise be set before any service looks up
    // its folders.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    SpectrometerApp application(argc, argv);
    // Taken from Qt and not from argv, because Qt removes the options it handles itself, such as
    // -platform, and the counts below should not include them.
    const QStringList arguments = application.arguments();
    // Connect accepts more than three arguments because its options follow the product; record and
    // new need an exact count, so "record a.pr b" prints the usage.
    const bool connect = arguments.size() >= 3 && arguments[1] == QLatin1String("connect");
    const bool record = arguments.size() == 3 && arguments[1] == QLatin1String("record");
    if (!connect && !record && (arguments.size() != 2 || arguments[1] != QLatin1String("new"))) {
        std::fprintf(stderr,
                     "usage: specctl new | specctl connect PRODUCT [--link] [--calibrate] | specctl record FILE.pr\n");
        return 2;
    }
    qInstallMessageHandler(Quiet);
    // The datasheets as the program ships them, wherever this tool was built.
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    if (record) {
        // The name is made absolute against the folder the tool was started in before any service
        // runs, so a later change of the current folder could not move the file.
        const int result = Record(application, QDir::current().absoluteFilePath(arguments[2]));
        std::fflush(stdout);
        return result;
    }
    if (connect) {
        const int result = Connect(application, arguments);
        std::fflush(stdout);
        return result;
    }
    application.Initialize();
    int result = 0;
    {
        SpectrometerController controller;
        application.SetController(&controller);
        controller.InitializeExperiment();

        std::printf("Run parameters\n");
        for (int i = 0; i < SpectrometerController::RunParameterCount; ++i) {
            const auto parameter = SpectrometerController::RunParameter(i);
            std::printf("%2d %s %s\n", i + 1, qPrintable(SpectrometerController::GetRunParameterName(parameter)),
                        qPrintable(controller.GetRunParameterID(parameter).ToString()));
        }

        std::printf("\nRefSpectra\ntype,name,wavelength,relative intensity\n");
        // Null when the source is missing or is no measurement. The loop below then prints no
        // rows, and the error is reported after it.
        auto *spectra = dynamic_cast<ZData::IDataMeasurement *>(
            ZData::Repository()->GetDataSource(controller.GetReferenceSpectraSourceID()));
        const QMap<int, ExperimentUID> sets = controller.GetReferenceSpectra();
        // QMap iterates in ascending key order, so the rows come sorted by type. A set lacking its
        // info or data adds no rows.
        for (auto it = sets.constBegin(); spectra && it != sets.constEnd(); ++it) {
            ZData::IDataInfo *info = spectra->GetDataInfo(*it);
            ZData::IDataRead *data = spectra->GetData(*it);
            for (unsigned i = 0; info && data && i < data->GetDataSize(); ++i) {
                ZDataValue x, y;
                data->GetIndependentValueAtIndex(i, x);
                data->GetDataAtIndex(i, y);
                std::printf("%d,%s,%s,%s\n", it.key(), qPrintable(info->GetName()), qPrintable(Number(x.GetNumber())),
                            qPrintable(Number(y.GetNumber())));
            }
        }
        if (!spectra) {
            std::fprintf(stderr, "specctl: no reference spectra\n");
            result = 1;
        }

        std::printf("\nSettings\nnumber,mode,rate\n");
        ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
        for (int i = 0; i < 3; ++i) {
            const unsigned id = controller.GetExperimentSettingsID(i);
            // Without a control there are no settings either, so past the check below control can
            // be used without testing it again. Missing settings still get a row, which keeps the
            // table at three.
            ExperimentControls::IExperimentSettings *settings = control ? control->GetSettings(id) : nullptr;
            if (!settings) {
                std::printf("%u,none,none\n", id);
                continue;
            }
            const SamplingRate rate = settings->GetCommonSamplingRate();
            std::printf("%u,%d,%s %s%s\n", id, int(settings->GetRecordingMode()), qPrintable(Number(rate.GetNumber())),
                        qPrintable(ZHWResourceInfo::Instance()->GetLocalizedUnitName(rate.GetUnits())),
                        control->GetCurrentSettings() == settings ? " (current)" : "");
        }

        std::printf("\nConcentration sets\n");
        PrintSet("known", controller.GetKnownConcentrationID(), controller.GetKnownConcentrationDataToken(0).GetDataSetID());
        PrintSet("unknown", controller.GetUnknownConcentrationID(),
                 controller.GetUnknownConcentrationDataToken(SpectrometerController::FirstConcentrationSetNumber)
                     .GetDataSetID());

        // Nothing in this command selects a page, so these are the values the controller holds
        // after InitializeExperiment.
        std::printf("\nPage %d, tab %d\n", controller.GetCurrentPage(), controller.GetCurrentTab());
        application.SetController(nullptr);
    }
    application.Shutdown();
    std::fflush(stdout);  // before a sanitizer's exit report
    return result;
}
