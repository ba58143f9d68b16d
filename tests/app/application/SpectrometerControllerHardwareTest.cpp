// The controller following simulated spectrometers under the running hardware layer, repository and
// experiment control: connection states, the standard measurements, page selection with its lamps
// and measurement suppression, dark and reference calibration, and devices that misbehave.
#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"
#include "app/graph/SpectrumGraphMetaTypes.h"
#include "app/dialogs/SpectrometerCalibrationWarningBox.h"
#include "app/pages/IntegrationTimeTool.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SpectrometerPageTools.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/core/IExperimentControl.h"
#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "data/core/SamplingRate.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"
#include "hardware/interfaces/OOInterface.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"
#include "hardware/sensors/ZNewDataEventArgs.h"
#include "support/AppServiceSteps.h"
#include "support/OneSensorScanner.h"
#include "support/WirelessSensorSimulator.h"
#include "support/FakeDocumentOwners.h"
#include "support/FakeSpectrometerPages.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include "base/support/EventLoopHelpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;

// A signal argument of a type registered by name only.
template <class T> T Arg(const QList<QVariant> &call, int index) {
    return *static_cast<const T *>(call.at(index).constData());
}

struct Variant {
    const char *name;
    SimulatedSpectrometerBus::Model model;
    int interfaceType;
};

const Variant kVariants[] = {
    {"USB4000", {0x1022, true, false}, 12},   {"USB2000", {0x1002, false, false}, 12},
    {"OrvekUsb", {0x0020, false, false}, 20}, {"OrvekLink", {0x0020, false, true}, 20},
    {"Brolight", {0x8866, false, false}, 27},
};

// The workspace's progress dialog and task steps, with a cancel on request.
class RecordingWorkspace : public FakeWorkspace {
public:
    explicit RecordingWorkspace(DocumentCallLog &log)
        : FakeWorkspace(QStringLiteral("workspace"), log) {}
    void TaskUpdated(ZProgressTask *) override {
        if (mCancel)
            throw ProgressCancelException();
    }
    bool mCancel = false;
};

// Counts the blocks each hardware measurement passes on.
class DataCounter : public ZEventHandlerHost {
public:
    void Listen(const Quorv::MeasurementCollection &measurements) {
        for (Quorv::IMeasurement *m : measurements) {
            Quorv::IDataStreamProvider *provider = m->GetDataStreamProvider();
            mIds[provider] = m->GetID();
            provider->NewData.AddDelegate(
                ZTwoArgDelegate<DataCounter, DataCounter, Quorv::IDataStreamProvider &,
                                Quorv::ZNewDataEventArgs &>(this, &DataCounter::OnNewData));
        }
    }
    void OnNewData(Quorv::IDataStreamProvider &provider, Quorv::ZNewDataEventArgs &) {
        const auto found = mIds.find(&provider);
        if (found != mIds.end())
            mBlocks[size_t(found->second)].fetch_add(1);
    }
    std::map<Quorv::IDataStreamProvider *, int> mIds;
    std::array<std::atomic<int>, 10> mBlocks{};
};

class ControllerHardwareTest : public testing::Test {
protected:
    void Start(const std::vector<SimulatedSpectrometerBus::Model> &models) {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        Controller::SetLampSettleTime(0);
        mBus = std::make_unique<SimulatedSpectrometerBus>(models);
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        mController = std::make_unique<Controller>();
        App()->SetController(mController.get());
        mController->InitializeExperiment();
        mWorkspace = std::make_unique<RecordingWorkspace>(mLog);
        IWorkspace::sInstance = mWorkspace.get();
    }
    void TearDown() override {
        MessageCapture quiet;
        IWorkspace::sInstance = nullptr;
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StopSampling(false, false);
        App()->SetController(nullptr);
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        mBus.reset();
        Namespaces::ZNumberedObjectID::Reset();
        if (!mCommonResources.isNull())
            ZModuleInstance::SetCommonResourcePath(mCommonResources);
        Controller::SetLampSettleTime(1000);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static Quorv::IQuorv *Hardware() { return Quorv::Hardware(); }

    // The spectrometer interfaces the layer lists, in order of discovery.
    static std::vector<Quorv::IInterface *> Spectrometers() {
        std::vector<Quorv::IInterface *> found;
        for (Quorv::IInterface *interface : Hardware()->GetInterfaces())
            if (interface->GetSpectrometerSettings())
                found.push_back(interface);
        return found;
    }
    static Quorv::ISensor *SensorOf(Quorv::IInterface *interface) {
        const Quorv::SensorCollection sensors =
            interface ? interface->GetSensors() : Quorv::SensorCollection();
        return sensors.isEmpty() ? nullptr : sensors.first();
    }
    // The sensor's measurements by datasheet ID.
    static std::map<int, Quorv::IMeasurement *> ById(Quorv::ISensor *sensor) {
        std::map<int, Quorv::IMeasurement *> byId;
        for (Quorv::IMeasurement *m : sensor->Measurements())
            byId[m->GetID()] = m;
        return byId;
    }
    std::array<bool, 8> DeviceLamps(size_t device) {
        return mBus->Read<std::array<bool, 8>>(device, [](const SpectrometerSimulator::Device &d) {
            std::array<bool, 8> lamps{};
            std::copy(std::begin(d.lamps), std::end(d.lamps), lamps.begin());
            return lamps;
        });
    }
    static std::array<bool, 8> WantedLamps(Quorv::ISpectrometerSettings *settings) {
        std::array<bool, 8> lamps{};
        for (int i = 0; i < 8; ++i)
            lamps[size_t(i)] = settings->GetLampState(i);
        return lamps;
    }
    static std::array<bool, 8> Lamps(std::initializer_list<int> on) {
        std::array<bool, 8> lamps{};
        for (int i : on)
            lamps[size_t(i)] = true;
        return lamps;
    }
    static constexpr std::initializer_list<int> kWhite = {0, 3, 4, 5, 6, 7};

    QString mCommonResources;
    std::unique_ptr<SimulatedSpectrometerBus> mBus;
    std::unique_ptr<Controller> mController;
    DocumentCallLog mLog;
    std::unique_ptr<RecordingWorkspace> mWorkspace;
};

class ControllerVariantTest : public ControllerHardwareTest, public testing::WithParamInterface<Variant> {};

// Plugging a spectrometer of each kind: it becomes the connected interface, its six standard
// measurements are adopted with their names and spectrum marks, the three unknowns are made beside
// them and every measurement type is announced; unplugging and plugging back follow.
TEST_P(ControllerVariantTest, AdoptsTheSpectrometerAndItsMeasurements) {
    const Variant &v = GetParam();
    Start({v.model});
    QSignalSpy connected(mController.get(), &Controller::SignalSpectrometerConnected);
    QSignalSpy disconnected(mController.get(), &Controller::SignalSpectrometerDisconnected);
    QSignalSpy found(mController.get(), &Controller::SignalMeasurementTypeFound);
    QSignalSpy pairs(mController.get(), &Controller::SignalMeasurementPairFound);
    EXPECT_FALSE(mController->GetRecordAction()->isEnabled());
    EXPECT_EQ(mController->GetConnectionState(), 1);

    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::IInterface *spectrometer = Spectrometers().front();
    EXPECT_EQ(int(spectrometer->GetInterfaceType()), v.interfaceType);
    EXPECT_EQ(mController->GetConnectedInterface(), spectrometer);
    EXPECT_EQ(mController->GetConnectionState(), 0);
    EXPECT_EQ(mController->GetStartingDeviceID(), v.interfaceType);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_TRUE(mController->GetRecordAction()->isEnabled());
    EXPECT_TRUE(mController->GetCalibrationFlag(3));
    EXPECT_EQ(mController->IsOrvekSpectrometerConnected(), v.interfaceType == 20);

    Quorv::ISensor *sensor = SensorOf(spectrometer);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(mController->GetSpectrometerSensorID(), sensor->GetEUID());
    const auto byId = ById(sensor);
    ASSERT_EQ(byId.size(), 10u);
    ZDataRepository *repository = ZDataRepository::Instance();
    const struct {
        int id;
        SM which;
        const char *shortName;
        bool spectrum;
    } standards[] = {{0, SM::WavelengthIntensity, "Intensity", false},
                     {2, SM::WavelengthAbsorbance, "Absorbance", false},
                     {3, SM::WavelengthTransmittance, "Transmittance", false},
                     {5, SM::SpectrumIntensity, "Intensity", true},
                     {7, SM::SpectrumAbsorbance, "Absorbance", true},
                     {8, SM::SpectrumTransmittance, "Transmittance", true}};
    std::set<ExperimentUID> adopted;
    for (const auto &row : standards) {
        SCOPED_TRACE(row.id);
        const ExperimentUID id = byId.at(row.id)->GetEUID();
        EXPECT_EQ(mController->GetStandardMeasurementID(row.which), id);
        adopted.insert(id);
        auto *source = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(id));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetShortName(), QString::fromLatin1(row.shortName));
        EXPECT_EQ(source->GetExpectsFramedData(), row.spectrum);
        EXPECT_EQ(source->GetNeverPreviews(), row.spectrum);
    }
    // Datasheet IDs 1, 4, 6 and 9 are no standard measurement.
    for (int ignored : {1, 4, 6, 9})
        EXPECT_EQ(adopted.count(byId.at(ignored)->GetEUID()), 0u) << ignored;

    const struct {
        SM which;
        SM source;
        const char *longName;
        const char *shortName;
    } unknowns[] = {
        {SM::UnknownIntensity, SM::WavelengthIntensity, "Unknown Fluorescence", "Intensity"},
        {SM::UnknownAbsorbance, SM::WavelengthAbsorbance, "Unknown Absorbance", "Absorbance"},
        {SM::UnknownTransmittance, SM::WavelengthTransmittance, "Unknown Transmittance", "Transmittance"}};
    for (const auto &row : unknowns) {
        SCOPED_TRACE(row.longName);
        const ExperimentUID id = mController->GetStandardMeasurementID(row.which);
        ZData::IDataSource *source = id.IsNull() ? nullptr : repository->GetDataSource(id);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetLongName(), QString::fromLatin1(row.longName));
        EXPECT_EQ(source->GetShortName(), QString::fromLatin1(row.shortName));
        EXPECT_EQ(source->GetDataSourceType(), ZData::DataSourceType::SensorMeasurement);
    }

    // Announced: the light spectrum alone, then the four pairs in order.
    const ExperimentUID spectrumIntensity = mController->GetStandardMeasurementID(SM::SpectrumIntensity);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(Arg<SpectrometerTypes::MeasurementType>(found[0], 0), SpectrometerTypes::IntensityMeasurement);
    EXPECT_EQ(found[0][1].value<ExperimentUID>(), spectrumIntensity);
    const std::vector<std::tuple<int, SM, int, SM>> expectedPairs = {
        {1, SM::SpectrumAbsorbance, 2, SM::SpectrumTransmittance},
        {6, SM::WavelengthAbsorbance, 7, SM::WavelengthTransmittance},
        {8, SM::WavelengthIntensity, 3, SM::SpectrumIntensity},
        {9, SM::WavelengthIntensity, 4, SM::SpectrumIntensity}};
    ASSERT_EQ(pairs.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto &[t1, m1, t2, m2] = expectedPairs[size_t(i)];
        EXPECT_EQ(int(Arg<SpectrometerTypes::MeasurementType>(pairs[i], 0)), t1) << i;
        EXPECT_EQ(pairs[i][1].value<ExperimentUID>(), mController->GetStandardMeasurementID(m1)) << i;
        EXPECT_EQ(int(Arg<SpectrometerTypes::MeasurementType>(pairs[i], 2)), t2) << i;
        EXPECT_EQ(pairs[i][3].value<ExperimentUID>(), mController->GetStandardMeasurementID(m2)) << i;
    }

    // Unplugged: kept by the layer, lost for the controller.
    mBus->SetPlugged(0, false);
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(disconnected.count(), 1);
    EXPECT_TRUE(disconnected[0][0].toBool());
    EXPECT_EQ(mController->GetConnectionState(), 2);
    EXPECT_EQ(mController->GetPreviousConnectionState(), 0);
    EXPECT_FALSE(mController->GetRecordAction()->isEnabled());
    EXPECT_FALSE(mController->GetCalibrationFlag(3));

    // Plugged back: the same interface connects again.
    mBus->SetPlugged(0, true);
    SimulatedSpectrometerBus::Poll();
    EXPECT_EQ(connected.count(), 2);
    EXPECT_EQ(mController->GetConnectedInterface(), spectrometer);
    EXPECT_EQ(mController->GetConnectionState(), 0);
    EXPECT_TRUE(mController->GetRecordAction()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Variants, ControllerVariantTest, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant> &info) {
                             return std::string(info.param.name);
                         });

// Each page and tab: the settings made current, the wanted lamps, and which measurements pass data
// on while the device samples.
TEST_F(ControllerHardwareTest, PageSelectionSetsLampsAndLetsThroughItsMeasurements) {
    Start({{0x1022, true, false}});
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::IInterface *spectrometer = Spectrometers().front();
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    Quorv::ISensor *sensor = SensorOf(spectrometer);
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(settings->SetTimeAcquisitionWavelength(600.0)); // the time measurements follow it
    // Absorbance and transmittance need both spectra.
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
    ASSERT_TRUE(mController->GetCalibrationFlag(2));
    const auto byId = ById(sensor);
    DataCounter counter;
    counter.Listen(sensor->Measurements());
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();

    // Through: datasheet IDs of the measurements let through (0 wavelength intensity, 2 and 3
    // wavelength absorbance and transmittance, 5 spectrum intensity, 7 and 8 its ratios). Looking
    // at a page or a tab changes no experiment: the changed flag stays clear throughout.
    const struct {
        int page, tab;
        unsigned settingsIndex;
        std::array<bool, 8> lamps;
        std::set<int> through;
    } rows[] = {
        {0, 3, 0, Lamps({}), {5}},        {1, 0, 0, Lamps(kWhite), {7, 8}},
        {1, 1, 0, Lamps({1}), {5}},       {1, 2, 0, Lamps({2}), {5}},
        {2, 2, 1, Lamps({2}), {0, 5}}, // same tab: lamps untouched
        // The Concentration and Time pages' absorbance tab: the values and the spectra of the inset.
        {2, 0, 1, Lamps(kWhite), {2, 3, 7, 8}}, {3, 0, 2, Lamps(kWhite), {2, 3, 7, 8}},
        {3, 1, 2, Lamps({1}), {0, 5}},    {0, 3, 0, Lamps({}), {5}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "page " << row.page << " tab " << row.tab);
        mController->ClearExperimentChanged();
        mController->SlotPageTabSelected(row.page, row.tab);
        EXPECT_EQ(mController->GetCurrentPage(), row.page);
        EXPECT_EQ(mController->GetCurrentTab(), row.tab);
        EXPECT_FALSE(mController->IsExperimentChanged());
        ASSERT_NE(control->GetCurrentSettings(), nullptr);
        EXPECT_EQ(control->GetCurrentSettings()->GetID(),
                  mController->GetExperimentSettingsID(int(row.settingsIndex)));
        EXPECT_EQ(WantedLamps(settings), row.lamps);
        for (const auto &[id, m] : byId)
            EXPECT_EQ(m->IsDataSuppressed(), row.through.count(id) == 0) << id;

        // The device samples: only what is let through passes blocks on.
        for (auto &blocks : counter.mBlocks)
            blocks.store(0);
        ASSERT_EQ(Hardware()->StartSampling(false), Quorv::ErrorCode::Ok);
        EXPECT_EQ(DeviceLamps(0), row.lamps); // the wanted states reach the device at the start
        const auto allThrough = [&] {
            for (int id : row.through)
                if (counter.mBlocks[size_t(id)].load() < 2)
                    return false;
            return true;
        };
        ProcessEventsUntil([&allThrough] {
            OrvekHardware::Instance()->PollForData();
            return allThrough();
        });
        Hardware()->StopSampling(false, false);
        for (int id = 0; id < 10; ++id) {
            if (row.through.count(id))
                EXPECT_GE(counter.mBlocks[size_t(id)].load(), 2) << id;
            else
                EXPECT_EQ(counter.mBlocks[size_t(id)].load(), 0) << id;
        }
    }
}

// Dark and reference spectra with the lamps and integration times the device sees at each read.
TEST_F(ControllerHardwareTest, CalibrationTakesDarkAndReferenceWithTheRightLamps) {
    Start({{0x1022, true, false}});
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::IInterface *spectrometer = Spectrometers().front();
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    QSignalSpy calibrated(mController.get(), &Controller::SignalSpectrometerCalibrated);
    // What the device is set to whenever a spectrum is served.
    struct Read {
        int integrationUs;
        std::array<bool, 8> lamps;
    };
    std::mutex readsMutex;
    std::vector<Read> reads;
    SpectrometerSimulator &simulator = mBus->Simulator();
    const quint32 key = mBus->Key(0);
    simulator.mBeforeSpectrum = [&](quint32) {
        const Read read = simulator.Read<Read>(key, [](const SpectrometerSimulator::Device &d) {
            Read r{d.integrationUs, {}};
            std::copy(std::begin(d.lamps), std::end(d.lamps), r.lamps.begin());
            return r;
        });
        std::scoped_lock lock(readsMutex);
        reads.push_back(read);
        return true;
    };
    const auto takeReads = [&] {
        std::scoped_lock lock(readsMutex);
        std::vector<Read> taken;
        taken.swap(reads);
        return taken;
    };

    // Without sampling: the dark at 10 us with every lamp off; the user's time comes back.
    ASSERT_TRUE(settings->SetIntegrationTime(50000));
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
    std::vector<Read> dark = takeReads();
    ASSERT_FALSE(dark.empty());
    for (const Read &r : dark) {
        EXPECT_EQ(r.integrationUs, 10);
        EXPECT_EQ(r.lamps, Lamps({}));
    }
    EXPECT_EQ(settings->GetIntegrationTime(), 50000);
    EXPECT_TRUE(mController->GetCalibrationFlag(0));
    EXPECT_FALSE(mController->GetCalibrationFlag(2));
    ASSERT_EQ(calibrated.count(), 1);
    EXPECT_EQ(calibrated[0][1].toBool(), false);
    EXPECT_EQ(calibrated[0][2].toBool(), true);
    EXPECT_EQ(mController->GetCalibratedDeviceName(), Controller::GetDeviceName(spectrometer));
    EXPECT_EQ(mLog.mCalls, QStringList({"dialog save", "dialog removed"}));
    mLog.mCalls.clear();

    // The reference: white lamps on at once for the search and the spectrum, off afterwards.
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
    std::vector<Read> reference = takeReads();
    ASSERT_FALSE(reference.empty());
    for (const Read &r : reference)
        EXPECT_EQ(r.lamps, Lamps(kWhite));
    EXPECT_EQ(reference.back().integrationUs, settings->GetIntegrationTime());
    EXPECT_EQ(DeviceLamps(0), Lamps({}));
    EXPECT_TRUE(mController->GetCalibrationFlag(1));
    EXPECT_TRUE(mController->GetCalibrationFlag(2));
    EXPECT_EQ(mController->GetLastCalibrationIntegrationTime(), settings->GetIntegrationTime());
    ASSERT_EQ(calibrated.count(), 2);
    EXPECT_EQ(calibrated[1][1].toBool(), true);
    EXPECT_EQ(calibrated[1][2].toBool(), true);
    EXPECT_EQ(mLog.mCalls, QStringList({"dialog save", "dialog removed"}));

    // Page 1's absorbance tab brings the calibration's time back.
    const int calibrationTime = mController->GetLastCalibrationIntegrationTime();
    mController->SlotPageTabSelected(0, 3);
    ASSERT_TRUE(settings->SetIntegrationTime(calibrationTime + 1000));
    mController->SlotPageTabSelected(1, 0);
    EXPECT_EQ(settings->GetIntegrationTime(), calibrationTime);

    // A dark while sampling on the 405 nm tab: every lamp dark for the spectrum, then the tab's own
    // source back at once, no white lamp.
    mController->SlotPageTabSelected(1, 1);
    ASSERT_EQ(Hardware()->StartSampling(false), Quorv::ErrorCode::Ok);
    EXPECT_EQ(DeviceLamps(0), Lamps({1}));
    takeReads();
    mController->CalibrateCurrentTab(false);
    EXPECT_FALSE(mController->IsCalibratingFromController());
    std::vector<Read> sampledDark = takeReads();
    EXPECT_EQ(DeviceLamps(0), Lamps({1}));
    Hardware()->StopSampling(false, false);
    ASSERT_EQ(calibrated.count(), 3);
    EXPECT_EQ(Arg<SpectrometerTypes::TabType::Enum>(calibrated[2], 0),
              SpectrometerTypes::TabType::Fluorescence405Tab);
    bool sawDark = false;
    for (const Read &r : sampledDark)
        sawDark = sawDark || (r.integrationUs == 10 && r.lamps == Lamps({}));
    EXPECT_TRUE(sawDark);
    for (const Read &r : sampledDark)
        if (r.integrationUs == 10) {
            EXPECT_EQ(r.lamps, Lamps({}));
        }
    simulator.mBeforeSpectrum = nullptr;
}

// Devices that misbehave while calibrating: each ends with the flag and signal false, the dialog
// gone, the lamps and the user's integration time back, long before the 40 s integration ends.
TEST_F(ControllerHardwareTest, CalibrationSurvivesMisbehavingDevices) {
    Start({{0x1022, true, false}});
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::ISpectrometerSettings *settings = Spectrometers().front()->GetSpectrometerSettings();
    SpectrometerSimulator &simulator = mBus->Simulator();
    const quint32 key = mBus->Key(0);
    // Lamps switched off on a device that is gone stay as they were: it is not asked about them.
    const struct {
        const char *what;
        bool reference;
        bool deviceGone;
        std::function<void()> arrange;
    } rows[] = {
        {"unplugged during the dark", false, true,
         [&] {
             simulator.mBeforeSpectrum = [&](quint32 k) {
                 simulator.Change(k, [](SpectrometerSimulator::Device &d) { d.plugged = false; });
                 return false;
             };
         }},
        {"unplugged during the reference", true, true,
         [&] {
             simulator.mBeforeSpectrum = [&](quint32 k) {
                 simulator.Change(k, [](SpectrometerSimulator::Device &d) { d.plugged = false; });
                 return false;
             };
         }},
        {"silent during the search", true, false,
         [&] { simulator.Change(key, [](SpectrometerSimulator::Device &d) { d.silent = true; }); }},
        {"cancelled from the workspace", true, false, [&] { mWorkspace->mCancel = true; }},
        {"cancelled during the dark", false, false, [&] { mWorkspace->mCancel = true; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(settings->SetIntegrationTime(40000));
        QSignalSpy calibrated(mController.get(), &Controller::SignalSpectrometerCalibrated);
        mLog.mCalls.clear();
        row.arrange();
        QElapsedTimer clock;
        clock.start();
        mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab,
                                               row.reference);
        // Not waiting out the 40 s integration: half of it is far beyond what a busy machine adds.
        EXPECT_LT(clock.elapsed(), 20000);
        ASSERT_EQ(calibrated.count(), 1);
        EXPECT_EQ(calibrated[0][1].toBool(), row.reference);
        EXPECT_FALSE(calibrated[0][2].toBool());
        EXPECT_FALSE(mController->GetCalibrationFlag(row.reference ? 1 : 0));
        EXPECT_FALSE(mController->GetCalibrationFlag(2));
        EXPECT_EQ(mLog.mCalls.count(QStringLiteral("dialog removed")),
                  mLog.mCalls.count(QStringLiteral("dialog save")));
        EXPECT_FALSE(mLog.mCalls.isEmpty());
        if (!row.deviceGone) {
            EXPECT_EQ(DeviceLamps(0), Lamps({}));
        }
        if (!row.reference) {
            EXPECT_EQ(settings->GetIntegrationTime(), 40000);
        }
        // Back to a good device for the next row.
        simulator.mBeforeSpectrum = nullptr;
        mWorkspace->mCancel = false;
        simulator.Change(key, [](SpectrometerSimulator::Device &d) {
            d.plugged = true;
            d.silent = false;
            std::fill(std::begin(d.lamps), std::end(d.lamps), false);
        });
    }
}

// Which spectrometer is "the" one: another kind after a recording, a second device while the first
// is away, and an interface removed while its connection is still on the way.
TEST_F(ControllerHardwareTest, SecondAndDifferentSpectrometers) {
    Start({{0x0020, false, false}, {0x8866, false, false}, {0x1022, true, false}});
    mBus->SetPlugged(1, false);
    mBus->SetPlugged(2, false);
    // The experiment remembers a recording with the type-20 device; a type-27 one comes.
    mController->SetRecordedDevice(QStringLiteral("elsewhere"), 20);
    mBus->SetPlugged(0, false);
    mBus->SetPlugged(1, true);
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::IInterface *kelvo = Spectrometers().front();
    EXPECT_EQ(mController->GetConnectedInterface(), kelvo);
    EXPECT_EQ(mController->GetConnectionState(), 5);

    // With nothing recorded a second device may replace the first once that one is away: pending,
    // then taken up when its sensor has its measurements.
    mController->SetRecordedDevice(QString(), 0);
    mBus->SetPlugged(1, false);
    SimulatedSpectrometerBus::Poll();
    EXPECT_EQ(mController->GetConnectionState(), 2);
    QSignalSpy pairs(mController.get(), &Controller::SignalMeasurementPairFound);
    mBus->SetPlugged(2, true);
    SimulatedSpectrometerBus::Poll();
    std::vector<Quorv::IInterface *> all = Spectrometers();
    ASSERT_EQ(all.size(), 2u);
    Quorv::IInterface *ocean = all.back();
    EXPECT_EQ(mController->GetConnectedInterface(), ocean);
    EXPECT_EQ(mController->GetPendingInterface(), nullptr);
    EXPECT_EQ(mController->GetConnectionState(), 0);
    EXPECT_EQ(mController->GetStartingDeviceID(), 12);
    EXPECT_EQ(mController->GetStandardMeasurementID(SM::SpectrumIntensity),
              ById(SensorOf(ocean)).at(5)->GetEUID());
    EXPECT_TRUE(mController->GetRecordAction()->isEnabled());
    EXPECT_EQ(pairs.count(), 4);

    // The Analyze Light page's tools reach the connected device through the application.
    ASSERT_NE(App()->GetSpectrometerSettings(), nullptr);
    EXPECT_EQ(App()->GetSpectrometerSettings(), ocean->GetSpectrometerSettings());
    {
        SpectrometerPageTools tools(0x2d, SpectrometerTypes::PageType::AnalyzeLightPage,
                                    SpectrometerTypes::IntensityMeasurement, 1);
        tools.GetIntegrationTimeTool()->SetValue(37);
        tools.GetScansTool()->SetValue(4);
        ocean->GetSpectrometerSettings()->SetIntegrationTime(5000);
        ocean->GetSpectrometerSettings()->SetAveraging(1);
        tools.ApplyToSpectrometer(0x2d);
        EXPECT_EQ(ocean->GetSpectrometerSettings()->GetIntegrationTime(), 37000);
        EXPECT_EQ(ocean->GetSpectrometerSettings()->GetAveraging(), 4);
    }

    // A connection raised on another thread waits for this one; the interface goes meanwhile and
    // the connection is dropped.
    mBus->SetPlugged(2, false);
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(mController->GetConnectionState(), 2);
    QSignalSpy connected(mController.get(), &Controller::SignalSpectrometerConnected);
    std::thread raiser([&] {
        Quorv::InterfaceEventArgs args(ocean);
        Hardware()->InterfaceConnected.Raise(*Hardware(), args);
    });
    raiser.join();
    Hardware()->RemoveInterface(ocean, true, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(mController->GetConnectedInterface(), nullptr);
    EXPECT_EQ(mController->GetSpectrometerSensorID(), ExperimentUID());
    EXPECT_EQ(App()->GetSpectrometerSettings(), nullptr);
    // Nothing reaches through the removed interface.
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
    mController->SlotPageTabSelected(2, 1);
}

// The same device back with what the document remembers: its stored calibration is taken over,
// with the integration time the document says the reference was taken at, whatever time the device
// now has; a different device clears it.
TEST_F(ControllerHardwareTest, ReturningDeviceKeepsItsCalibration) {
    Start({{0x1022, true, false}});
    SimulatedSpectrometerBus::Poll();
    ASSERT_EQ(Spectrometers().size(), 1u);
    Quorv::IInterface *spectrometer = Spectrometers().front();
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
    mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
    ASSERT_TRUE(mController->GetCalibrationFlag(2));
    const QString name = Controller::GetDeviceName(spectrometer);
    ASSERT_FALSE(name.isEmpty());
    const int calibrationTime = mController->GetLastCalibrationIntegrationTime();
    ASSERT_GT(calibrationTime, 0);
    // What a document keeps of the controller, read back as an Open reads it.
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Workspace"));
    mController->Save(saved);

    const struct {
        const char *what;
        QString recent;
        bool keeps;
    } rows[] = {{"the document's device", name, true},
                {"another device", QStringLiteral("SIM-other"), false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        mBus->SetPlugged(0, false);
        SimulatedSpectrometerBus::Poll();
        mController->ResetCalibrationState();
        mController->Open(saved);
        ASSERT_TRUE(settings->HasDark() && settings->HasReference());
        ASSERT_TRUE(settings->SetIntegrationTime(calibrationTime + 5000));  // the start's or the user's
        mController->SetRecentDeviceName(row.recent);
        QSignalSpy calibrated(mController.get(), &Controller::SignalSpectrometerCalibrated);
        mBus->SetPlugged(0, true);
        SimulatedSpectrometerBus::Poll();
        ASSERT_EQ(calibrated.count(), 2);
        EXPECT_EQ(calibrated[0][1].toBool(), row.keeps); // reference first when kept, dark first when cleared
        EXPECT_EQ(calibrated[0][2].toBool(), row.keeps);
        EXPECT_EQ(calibrated[1][1].toBool(), !row.keeps);
        EXPECT_EQ(calibrated[1][2].toBool(), row.keeps);
        EXPECT_EQ(mController->GetCalibrationFlag(2), row.keeps);
        EXPECT_EQ(mController->GetCalibratedDeviceName(), row.keeps ? name : QString());
        if (row.keeps) {
            EXPECT_EQ(mController->GetLastCalibrationIntegrationTime(), calibrationTime);
        }
    }
}

// Experiment control's activity reaches the record action: a started recording marks the
// experiment changed, its end makes Record available again.
TEST_F(ControllerHardwareTest, RecordingStateReachesTheRecordAction) {
    Start({{0x1022, true, false}});
    SimulatedSpectrometerBus::Poll();
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    mController->ClearExperimentChanged();
    mController->GetRecordAction()->setChecked(true);
    mController->GetRecordAction()->setEnabled(false);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_TRUE(mController->IsExperimentChanged());
    control->StopActivity();
    EXPECT_FALSE(mController->GetRecordAction()->isChecked());
    EXPECT_TRUE(mController->GetRecordAction()->isEnabled());
    // Set up again for an opened document: a second subscription changes nothing.
    mController->ResetCalibrationState();
    mController->ResetCalibrationState();
    mController->GetRecordAction()->setChecked(true);
    ASSERT_TRUE(control->StartRecording(run));
    control->StopActivity();
    EXPECT_FALSE(mController->GetRecordAction()->isChecked());
}

// Recording through the Record action over the real experiment control and the simulated device.
class ControllerRecordingTest : public ControllerHardwareTest {
protected:
    void StartRecordingRig() {
        Start({{0x1022, true, false}});
        SimulatedSpectrometerBus::Poll();
        ASSERT_EQ(Spectrometers().size(), 1u);
        mSettings = Spectrometers().front()->GetSpectrometerSettings();
        for (int tab = 0; tab < 3; ++tab) {
            mPages.mTabPages.insert(qMakePair(2, tab), &mConcentrationPage);
            mPages.mTabPages.insert(qMakePair(3, tab), &mTimePage);
        }
        App()->SetPageOwner(&mPages);
        SpectrometerCalibrationWarningBox::sShow = [this](SpectrometerCalibrationDialogData &data) {
            ++mWarnings;
            if (mCalibrateInWarning) {
                data.CalibrateDark();
                data.CalibrateLight();
            }
            return 0;
        };
        mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
        mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
        ASSERT_TRUE(mController->GetCalibrationFlag(2));
    }
    void TearDown() override {
        SpectrometerCalibrationWarningBox::sShow = nullptr;
        App()->SetPageOwner(nullptr);
        ControllerHardwareTest::TearDown();
    }
    static bool WaitFor(const std::function<bool()> &done, int milliseconds = WaitCeilingMs) {
        return ProcessEventsUntil(
            [&done] {
                OrvekHardware::Instance()->PollForData();
                return done();
            },
            milliseconds);
    }
    static bool HasData(unsigned run) {
        return ZData::RepositoryRunControl()->DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum(1), run);
    }
    static ExperimentControls::IExperimentControl *Control() { return ExperimentControls::ExperimentControl(); }
    // Record pressed, data (or none) taken, Record released; the run recorded, 0 when none started.
    unsigned Record(bool withData, bool manual = false) {
        QAction *record = mController->GetRecordAction();
        record->setChecked(true);
        if (!record->isChecked())
            return 0;
        const unsigned run = mController->GetCurrentRunNumber();
        if (withData) {
            EXPECT_TRUE(WaitFor([run] { return HasData(run); })) << run;
            // A manual run keeps a sample only when asked, once there is a live one.
            if (manual) {
                Control()->KeepSample();  // kept at once; its notices are posted
                QCoreApplication::processEvents();
            }
        }
        record->setChecked(false);
        return run;
    }
    QVariant Parameter(unsigned run, Controller::RunParameter parameter) {
        QVariant value;
        ZDataParameterManager::Instance()->GetRunParameterValue(value, run, mController->GetRunParameterID(parameter));
        return value;
    }
    static QString RunName(unsigned run) {
        QVariant value;
        ZDataParameterManager::Instance()->GetRunParameterValue(value, run, ZData::DataParameter::RunName);
        return value.toString();
    }

    Quorv::ISpectrometerSettings *mSettings = nullptr;
    FakeSpectrometerPage mConcentrationPage, mTimePage;
    FakeSpectrometerPageOwner mPages;
    int mWarnings = 0;
    bool mCalibrateInWarning = false;
};

// Record on each page in turn: the run each page expects, its parameters in order, its links to
// the page's solution run, the signals with their runs, and a run that recorded nothing giving
// its page number back.
TEST_F(ControllerRecordingTest, RecordStartsTheRunEachPageExpects) {
    StartRecordingRig();
    QSignalSpy requested(mController.get(), &Controller::SignalRecordRequested);
    QSignalSpy started(mController.get(), &Controller::SignalRecordingStarted);
    QSignalSpy stopped(mController.get(), &Controller::SignalRecordingStopped);
    QSignalSpy associated(mController.get(), &Controller::SignalAssociateSolutionRunWithConcentrationRun);
    ASSERT_TRUE(mSettings->SetIntegrationTime(30000));
    ASSERT_TRUE(mSettings->SetTimeAcquisitionBandwidth(4.0));
    mController->SetSmoothingLock(1, true);
    const auto signalsAre = [&](int requests, unsigned run) {
        EXPECT_EQ(requested.count(), requests);
        ASSERT_EQ(started.count(), 1);
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_EQ(started.takeFirst().at(0).value<ZData::ZRunNumber>(), run);
        EXPECT_EQ(stopped.takeFirst().at(0).value<ZData::ZRunNumber>(), run);
        requested.clear();
    };
    const std::vector<Controller::RunParameter> spectrumRows = {Controller::IntegrationTime, Controller::NumScansAvg,
                                                                Controller::SmoothAmt, Controller::SGSmoothing};

    // Page 0: a source run; then an empty one gives its number back to the next.
    mController->SlotPageTabSelected(0, 3);
    const unsigned source = Record(true);
    ASSERT_NE(source, 0u);
    signalsAre(1, source);
    EXPECT_EQ(RunName(source), QStringLiteral("Source #1"));
    EXPECT_EQ(Parameter(source, Controller::SpecMeasType).toInt(), 0);
    EXPECT_EQ(Parameter(source, Controller::SpecRunType).toInt(), 1);
    EXPECT_EQ(Parameter(source, Controller::SpecRunNum).toInt(), 1);
    EXPECT_EQ(Parameter(source, Controller::IntegrationTime).toInt(), 30000);
    for (Controller::RunParameter p : spectrumRows)
        EXPECT_TRUE(Parameter(source, p).isValid()) << p;
    EXPECT_EQ(Parameter(source, Controller::SGSmoothLock).toInt(), 0);
    EXPECT_FALSE(Parameter(source, Controller::SolnRunNum).isValid());
    const unsigned empty = Record(false);
    ASSERT_NE(empty, 0u);
    signalsAre(1, empty);
    EXPECT_FALSE(HasData(empty));
    const unsigned second = Record(true);
    signalsAre(1, second);
    EXPECT_EQ(RunName(second), QStringLiteral("Source #2"));
    EXPECT_EQ(Parameter(second, Controller::SpecRunNum).toInt(), 2);

    // Page 1: a solution run with its concentration group made at the stop.
    mController->SlotPageTabSelected(1, 0);
    const unsigned solution = Record(true);
    signalsAre(1, solution);
    EXPECT_EQ(RunName(solution), QStringLiteral("Solution #1"));
    EXPECT_EQ(Parameter(solution, Controller::SpecMeasType).toInt(), 1);
    EXPECT_EQ(Parameter(solution, Controller::SpecRunType).toInt(), 2);
    EXPECT_EQ(Parameter(solution, Controller::SpecRunNum).toInt(), 1);
    EXPECT_EQ(Parameter(solution, Controller::SGSmoothLock).toInt(), 1);  // page 1 locked
    EXPECT_EQ(Parameter(solution, Controller::ConcGroupNum).toUInt(),
              solution + Controller::FirstConcentrationSetNumber);
    EXPECT_FALSE(mController->GetKnownConcentrationDataToken(solution + Controller::FirstConcentrationSetNumber)
                     .GetDataSourceID()
                     .IsNull());

    // Page 2 with the solution run selected: a concentration run linked both ways, then the next
    // Record resumes it without a new number.
    mConcentrationPage.mSolutionRun = solution;
    mController->SlotPageTabSelected(2, 0);
    const int runsBefore = Control()->GetRunIDs().size();
    const unsigned concentration = Record(true, true);
    signalsAre(1, concentration);
    ASSERT_EQ(associated.count(), 1);
    EXPECT_EQ(associated[0][0].value<SpectrometerTypes::SolutionRunNumber>(), solution);
    EXPECT_EQ(associated[0][1].value<SpectrometerTypes::ConcentrationRunNumber>(), concentration);
    EXPECT_EQ(RunName(concentration), QStringLiteral("ConcRun%1 for Solution 1").arg(concentration));
    EXPECT_EQ(Parameter(concentration, Controller::SpecMeasType).toInt(), 6);
    EXPECT_EQ(Parameter(concentration, Controller::SpecRunType).toInt(), 3);
    EXPECT_EQ(Parameter(concentration, Controller::SpecRunNum).toInt(), 1);
    EXPECT_EQ(Parameter(concentration, Controller::SolnRunNum).toUInt(), solution);
    EXPECT_FALSE(Parameter(concentration, Controller::IntegrationTime).isValid());  // page 2 writes none
    EXPECT_EQ(Parameter(solution, Controller::ConcRunNum).toUInt(), concentration);
    EXPECT_EQ(Parameter(solution, Controller::SGSmoothLock).toInt(), 2);
    EXPECT_TRUE(HasData(concentration));
    const unsigned resumed = Record(true, true);
    signalsAre(1, concentration);
    EXPECT_EQ(resumed, concentration);
    EXPECT_EQ(Control()->GetRunIDs().size(), runsBefore + 1);
    EXPECT_EQ(associated.count(), 1);
    EXPECT_TRUE(mConcentrationPage.mClearedConcentrationRuns.isEmpty());
    // A new concentration run that kept no sample: its link goes and the page forgets it.
    mController->SetResumeRun(false, 0);
    const unsigned emptyConcentration = Record(false);
    signalsAre(1, emptyConcentration);
    EXPECT_NE(emptyConcentration, concentration);
    EXPECT_EQ(Parameter(solution, Controller::ConcRunNum).toUInt(), 0u);
    EXPECT_EQ(mConcentrationPage.mClearedConcentrationRuns, QList<unsigned>{emptyConcentration});
    unsigned resumeRun = 0;
    EXPECT_FALSE(mController->GetRecordingRun(resumeRun));
    associated.clear();

    // Page 3 with the solution run selected: a time run with its bandwidth and the concentration
    // calculation from the solution run's line, announced with its token, run and solution run.
    mTimePage.mSolutionRun = solution;
    // A line that is neither identity part, so the values show both were applied.
    const double slope = 2.5, intercept = 0.75;
    mController->SetSolutionRunSlopeAndIntercept(solution, slope, intercept, 0);
    mController->SlotPageTabSelected(3, 1);
    SpectrumGraph::RegisterMetaTypes();
    QSignalSpy calculations(mController.get(), &Controller::SignalConcentrationCalculationMeasurementAdded);
    const unsigned time = Record(true);
    signalsAre(1, time);  // no calibration check on a fluorescence tab, the request only
    ASSERT_EQ(calculations.count(), 1);
    const ExperimentUID calculation = mController->GetSolutionRunInfo(solution).mEntries.value(time);
    ASSERT_FALSE(calculation.IsNull());
    EXPECT_EQ(calculations[0][0].value<ZDataToken>().GetDataSourceID(), calculation);
    EXPECT_EQ(calculations[0][1].value<ZData::ZRunNumber>(), time);
    EXPECT_EQ(calculations[0][2].value<SpectrometerTypes::SolutionRunNumber>(), solution);
    auto *calculated = dynamic_cast<ZData::IDataMeasurement *>(ZData::Repository()->GetDataSource(calculation));
    ASSERT_NE(calculated, nullptr);
    EXPECT_EQ(calculated->GetLongName(), QStringLiteral("ConcCalcForSoln1Run1"));
    // The calculation's one set carries the time run's name and the symbol of the run's leading
    // set (the fluorescence tab's intensity), so the page draws the two alike.
    {
        QList<ExperimentUID> sets;
        calculated->GetDataSetIDList(sets, ZData::DataSetFilter::All);
        ASSERT_EQ(sets.size(), 1);
        ZData::IDataInfo *set = calculated->GetDataInfo(sets.front());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetName(), QStringLiteral("Run #1"));
        auto *intensity = dynamic_cast<ZData::IDataMeasurement *>(
            ZData::Repository()->GetDataSource(mController->GetStandardMeasurementID(SM::WavelengthIntensity)));
        ZData::IDataInfo *leading =
            intensity ? intensity->GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), time) : nullptr;
        ASSERT_NE(leading, nullptr);
        ASSERT_NE(set->GetDataSetSymbol(), nullptr);
        ASSERT_NE(leading->GetDataSetSymbol(), nullptr);
        EXPECT_FALSE(*set->GetDataSetSymbol() != *leading->GetDataSetSymbol());
    }
    EXPECT_EQ(RunName(time), QStringLiteral("Run #1"));
    EXPECT_EQ(Parameter(time, Controller::SpecMeasType).toInt(), 8);
    EXPECT_EQ(Parameter(time, Controller::SpecRunType).toInt(), 0);
    EXPECT_EQ(Parameter(time, Controller::SpecRunNum).toInt(), 1);
    EXPECT_EQ(Parameter(time, Controller::SolnRunNum).toUInt(), solution);
    EXPECT_EQ(Parameter(time, Controller::Bandwidth).toDouble(), mSettings->GetTimeAcquisitionBandwidth());
    EXPECT_EQ(mController->GetRecordedDeviceID(), int(Spectrometers().front()->GetInterfaceType()));
    EXPECT_EQ(mController->GetRecordedDeviceName(), Controller::GetDeviceName(Spectrometers().front()));
    EXPECT_FALSE(mController->GetRecordAction()->isChecked());
    EXPECT_EQ(mController->GetRecordAction()->text(), QStringLiteral("Record"));
    EXPECT_EQ(mWarnings, 0);

    // A time run on the absorbance tab: the calculation, made at Record before the run's first
    // sample, reads the solution run's kind of reading (absorbance here) and holds one value per
    // row of it, (absorbance - intercept) / slope as numpy has it.
    mController->SlotPageTabSelected(3, 0);
    const unsigned absorbanceTime = Record(true);
    signalsAre(1, absorbanceTime);
    ASSERT_EQ(calculations.count(), 2);
    auto *calculatedAbsorbance = dynamic_cast<ZData::IDataMeasurement *>(ZData::Repository()->GetDataSource(
        mController->GetSolutionRunInfo(solution).mEntries.value(absorbanceTime)));
    auto *absorbance = dynamic_cast<ZData::IDataMeasurement *>(
        ZData::Repository()->GetDataSource(mController->GetStandardMeasurementID(SM::WavelengthAbsorbance)));
    ASSERT_NE(calculatedAbsorbance, nullptr);
    ASSERT_NE(absorbance, nullptr);
    QList<ExperimentUID> computed;
    calculatedAbsorbance->GetDataSetIDList(computed, ZData::DataSetFilter::All);
    ASSERT_EQ(computed.size(), 1);
    ZData::IDataInfo *read = absorbance->GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), absorbanceTime);
    ASSERT_NE(read, nullptr);
    ZData::IDataRead *readings = absorbance->GetData(read->GetDataSetID());
    ZData::IDataRead *values = calculatedAbsorbance->GetData(computed.front());
    ASSERT_NE(readings, nullptr);
    ASSERT_NE(values, nullptr);
    const unsigned rows = readings->GetDataSize();
    ASSERT_GT(rows, 0u);
    QStringList x;
    for (unsigned i = 0; i < rows; ++i) {
        ZDataValue value;
        ASSERT_EQ(readings->GetDataAtIndex(i, value), ZData::DataError::NoError);
        x << QString::number(value.GetNumber(), 'g', 17);
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "x = np.array(sys.argv[1].split(','), dtype=float)\n"
                                         "print(' '.join(repr(float(v)) for v in "
                                         "(x - float(sys.argv[3])) / float(sys.argv[2])))"),
                          &out,
                          {x.join(QLatin1Char(',')), QString::number(slope, 'g', 17),
                           QString::number(intercept, 'g', 17)}));
    const QStringList expected = QString::fromUtf8(out).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), int(rows));
    // The calculation thread fills its rows after the run: wait until all hold their values.
    const auto computedAll = [&] {
        if (values->GetDataSize() != rows)
            return false;
        for (unsigned i = 0; i < rows; ++i) {
            ZDataValue value;
            const double want = expected[int(i)].toDouble();
            if (values->GetDataAtIndex(i, value) != ZData::DataError::NoError ||
                std::fabs(value.GetNumber() - want) > 1e-12 * std::max(1.0, std::fabs(want)))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(computedAll));
    ASSERT_EQ(values->GetDataSize(), rows);
    for (unsigned i = 0; i < rows; ++i) {
        ZDataValue value;
        ASSERT_EQ(values->GetDataAtIndex(i, value), ZData::DataError::NoError) << i;
        const double want = expected[int(i)].toDouble();
        EXPECT_NEAR(value.GetNumber(), want, 1e-12 * std::max(1.0, std::fabs(want))) << i;
    }
}

// Starts that do not happen leave Record released and experiment control idle: an uncalibrated
// absorbance tab (the warning, closed or used to calibrate), a recording mode or state that does not
// record, experiment control refusing; page 0 never warns.
TEST_F(ControllerRecordingTest, StartsThatDoNotHappenLeaveRecordReleased) {
    StartRecordingRig();
    QSignalSpy requested(mController.get(), &Controller::SignalRecordRequested);
    QSignalSpy started(mController.get(), &Controller::SignalRecordingStarted);
    QSignalSpy stopped(mController.get(), &Controller::SignalRecordingStopped);
    QAction *record = mController->GetRecordAction();
    const auto idle = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(record->isChecked());
        EXPECT_EQ(int(Control()->GetState()), 0);
        EXPECT_EQ(mController->GetCurrentRunNumber(), 0u);
        unsigned run = 0;
        EXPECT_FALSE(mController->GetRecordingRun(run));
        EXPECT_EQ(started.count(), 0);
        EXPECT_EQ(stopped.count(), 0);
    };
    // A recorded run first: a later refusal must not touch it or announce its stop again.
    mController->SlotPageTabSelected(0, 3);
    const unsigned earlier = Record(true);
    ASSERT_NE(earlier, 0u);
    started.clear();
    stopped.clear();
    const QVariant earlierTime = Parameter(earlier, Controller::IntegrationTime);
    ASSERT_TRUE(mSettings->SetIntegrationTime(12345));

    mController->ResetCalibrationState();
    for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        mController->SlotPageTabSelected(page, 0);
        requested.clear();
        const int warnings = mWarnings;
        record->setChecked(true);
        EXPECT_EQ(mWarnings, warnings + 1);
        EXPECT_EQ(requested.count(), 1);
        idle("warning closed");
    }
    mController->SlotPageTabSelected(0, 3);
    ExperimentControls::IExperimentSettings *settings = Control()->GetCurrentSettings();
    settings->SetRecordingMode(ZData::RecordingMode::None);
    record->setChecked(true);
    idle("recording mode none");
    settings->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    record->setChecked(true);
    idle("recording mode fast monitor");
    settings->SetRecordingMode(ZData::RecordingMode::Continuous);
    ASSERT_TRUE(Control()->StartMonitoring());
    record->setChecked(true);
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(stopped.count(), 0);
    Control()->StopActivity();
    idle("monitoring");
    EXPECT_EQ(mWarnings, 3);  // page 0 never warns
    EXPECT_EQ(Parameter(earlier, Controller::IntegrationTime), earlierTime);

    // The warning's buttons calibrate: the recording then starts.
    mCalibrateInWarning = true;
    mController->SlotPageTabSelected(1, 0);
    const unsigned calibrated = Record(true);
    EXPECT_NE(calibrated, 0u);
    EXPECT_EQ(mWarnings, 4);
    EXPECT_TRUE(mController->GetCalibrationFlag(2));
    EXPECT_EQ(started.count(), 1);
    started.clear();
    stopped.clear();

    // Experiment control refusing (no sensor any more): the request, then idle again.
    mBus->SetPlugged(0, false);
    SimulatedSpectrometerBus::Poll();
    WaitFor([&] { return Spectrometers().empty(); });
    mController->SlotPageTabSelected(0, 3);
    requested.clear();
    record->setChecked(true);
    EXPECT_EQ(requested.count(), 1);
    idle("refused");
}

// A run is never lost: stopped by the user, by an unplugged device or after the device failed,
// it keeps the data it took, its parameters and its number, and Record is released.
TEST_F(ControllerRecordingTest, RecordingNeverLosesARun) {
    StartRecordingRig();
    QSignalSpy stopped(mController.get(), &Controller::SignalRecordingStopped);
    QAction *record = mController->GetRecordAction();
    SpectrometerSimulator &simulator = mBus->Simulator();
    const quint32 key = mBus->Key(0);
    // Spectrum reads the device let time out since it fell silent.
    std::atomic<int> timedOut{0};
    const struct {
        const char *what;
        std::function<void()> fault;
        bool stopsItself;
        std::function<bool()> felt;  // the recording has met the fault
    } rows[] = {
        {"stopped", [] {}, false, [] { return true; }},
        {"device silent",
         [&] {
             timedOut = 0;
             simulator.Change(key, [&](SpectrometerSimulator::Device &d) {
                 d.silent = true;
                 // Asked before the silent device times out: counts the reads that go unanswered.
                 simulator.mBeforeSpectrum = [&timedOut](quint32) { return ++timedOut, true; };
             });
         },
         // Met either at a spectrum read that times out, or earlier at the request before it,
         // whose failure ends the recording as a device error.
         false, [&] { return timedOut.load() >= 1 || !record->isChecked(); }},
        {"unplugged", [&] { mBus->SetPlugged(0, false); SimulatedSpectrometerBus::Poll(); }, true,
         [&] { return !record->isChecked(); }},
    };
    mController->SlotPageTabSelected(1, 0);
    unsigned number = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        stopped.clear();
        record->setChecked(true);
        ASSERT_TRUE(record->isChecked());
        const unsigned run = mController->GetCurrentRunNumber();
        ASSERT_TRUE(WaitFor([run] { return HasData(run); }));
        ++number;
        row.fault();
        // The device's fault may end the recording by itself; the user stops it otherwise.
        EXPECT_TRUE(WaitFor(row.felt));
        if (row.stopsItself)
            EXPECT_FALSE(record->isChecked());
        record->setChecked(false);
        WaitFor([] { return int(Control()->GetState()) == 0; });
        EXPECT_EQ(int(Control()->GetState()), 0);
        EXPECT_FALSE(record->isChecked());
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_EQ(stopped[0][0].value<ZData::ZRunNumber>(), run);
        if (row.stopsItself) {
            // The runs of a sensor that went are set aside until it comes back.
            mBus->SetPlugged(0, true);
            SimulatedSpectrometerBus::Poll();
            EXPECT_TRUE(WaitFor([run] { return HasData(run); }));
        }
        EXPECT_TRUE(HasData(run));
        EXPECT_TRUE(ZData::RepositoryRunControl()->DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum(1), run));
        EXPECT_EQ(RunName(run), QStringLiteral("Solution #%1").arg(number));
        EXPECT_EQ(Parameter(run, Controller::SpecRunType).toInt(), 2);
        EXPECT_EQ(Parameter(run, Controller::ConcGroupNum).toUInt(), run + Controller::FirstConcentrationSetNumber);
        EXPECT_TRUE(Control()->GetRunIDs().contains(run));
        simulator.Change(key, [&simulator](SpectrometerSimulator::Device &d) {
            d.silent = false;
            simulator.mBeforeSpectrum = nullptr;
        });
    }
}

} // namespace

// A wireless temperature sensor (sensor 2001 on a type-1025 interface) beside the spectrometer,
// through the hardware layer's real wireless interface over the simulated sensor: its interface,
// sensor and measurements come with the same events as a spectrometer's.
class ControllerOtherSensorTest : public ControllerHardwareTest {
protected:
    void SetUp() override {
        OrvekBLEDriver::SetTimeoutScale(0.2);
        mSensor->mRecordRegion = true;
        mSensor->mLogStatus = QByteArray::fromHex("00000000"); // nothing logged: no question asked
        PrismTest::InstallOneSensorScanner(mSensor.get());
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
    }
    void TearDown() override {
        ControllerHardwareTest::TearDown(); // the layer stops and lets go of the sensor first
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory(nullptr);
        OrvekBLEDriver::SetTimeoutScale(1.0);
        mSensor.reset();
    }
    // The sensor's interface, connected and polled until its sensor has its measurements.
    Quorv::IInterface *PlugTemperatureSensor() {
        Quorv::IInterface *interface = Hardware()->AddInterface(ZData::InterfaceType::Enum(1025), ZData::InterfaceSubType::None);
        if (!interface || !interface->ConnectToHardware(mSensor->mName))
            return nullptr;
        Hardware()->PollForConnections();
        mSensor->Drain();
        QCoreApplication::processEvents();
        return interface;
    }
    static Quorv::ISensor *TemperatureSensorOf(Quorv::IInterface *interface) {
        Quorv::ISensor *sensor = SensorOf(interface);
        return sensor && sensor->GetID() == 2001 ? sensor : nullptr;
    }
    // What the controller holds of the spectrometer, to compare before and after.
    struct Held {
        Quorv::IInterface *connected;
        int state, startingDevice;
        ExperimentUID sensor;
        std::array<ExperimentUID, Controller::StandardMeasurementCount> standards;
        bool recordEnabled, recordChecked;
        std::array<bool, 4> calibration; // dark, reference, calibrated, connected
        bool operator==(const Held &o) const {
            return connected == o.connected && state == o.state && startingDevice == o.startingDevice &&
                   sensor == o.sensor && standards == o.standards && recordEnabled == o.recordEnabled &&
                   recordChecked == o.recordChecked && calibration == o.calibration;
        }
    };
    Held Holding() const {
        Held held{mController->GetConnectedInterface(), mController->GetConnectionState(),
                  mController->GetStartingDeviceID(), mController->GetSpectrometerSensorID(), {},
                  mController->GetRecordAction()->isEnabled(), mController->GetRecordAction()->isChecked(), {}};
        for (int i = 0; i < Controller::StandardMeasurementCount; ++i)
            held.standards[size_t(i)] = mController->GetStandardMeasurementID(SM(i));
        for (int i = 0; i < 4; ++i)
            held.calibration[size_t(i)] = mController->GetCalibrationFlag(i);
        return held;
    }

    std::unique_ptr<WirelessSensorSimulator> mSensor = std::make_unique<WirelessSensorSimulator>();
};

// Another sensor's interface, sensor and measurements change nothing the controller holds of the
// spectrometer, before a spectrometer came and beside a calibrated one; its measurements are never
// suppressed by page selection; only the sampling rate of the three settings follows any new sensor.
TEST_F(ControllerOtherSensorTest, AnotherSensorIsIgnored) {
    Start({{0x1022, true, false}});
    mBus->SetPlugged(0, false);
    SimulatedSpectrometerBus::Poll();
    ASSERT_TRUE(Spectrometers().empty());
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    const auto setRates = [&](double hz) {
        for (int i = 0; i < 3; ++i)
            control->GetSettings(mController->GetExperimentSettingsID(i))
                ->SetCommonSamplingRate(SamplingRate(hz, ZData::UnitType::Hertz));
    };
    const auto ratesAre = [&](double hz) {
        for (int i = 0; i < 3; ++i)
            if (!(control->GetSettings(mController->GetExperimentSettingsID(i))->GetCommonSamplingRate() ==
                  SamplingRate(hz, ZData::UnitType::Hertz)))
                return false;
        return true;
    };
    QSignalSpy connected(mController.get(), &Controller::SignalSpectrometerConnected);
    QSignalSpy disconnected(mController.get(), &Controller::SignalSpectrometerDisconnected);
    QSignalSpy calibrated(mController.get(), &Controller::SignalSpectrometerCalibrated);
    QSignalSpy found(mController.get(), &Controller::SignalMeasurementTypeFound);
    QSignalSpy pairs(mController.get(), &Controller::SignalMeasurementPairFound);
    const auto signalsSeen = [&] {
        return connected.count() + disconnected.count() + calibrated.count() + found.count() + pairs.count();
    };

    struct Row {
        const char *name;
        bool withSpectrometer;
    };
    for (const Row &row : {Row{"alone", false}, Row{"beside a calibrated spectrometer", true}}) {
        SCOPED_TRACE(row.name);
        if (row.withSpectrometer) {
            mBus->SetPlugged(0, true);
            SimulatedSpectrometerBus::Poll();
            ASSERT_EQ(Spectrometers().size(), 1u);
            ASSERT_EQ(mController->GetConnectedInterface(), Spectrometers().front());
            mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
            mController->SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true);
            ASSERT_TRUE(mController->GetCalibrationFlag(2));
            connected.clear();
            calibrated.clear();
            found.clear();
            pairs.clear();
        }
        const Held before = Holding();
        setRates(1.0);
        Quorv::IInterface *wireless = PlugTemperatureSensor();
        ASSERT_NE(wireless, nullptr);
        Quorv::ISensor *temperature = TemperatureSensorOf(wireless);
        ASSERT_NE(temperature, nullptr);
        ASSERT_FALSE(temperature->Measurements().isEmpty());
        EXPECT_TRUE(wireless->IsConnectedToHardware());
        EXPECT_TRUE(Holding() == before);
        EXPECT_EQ(signalsSeen(), 0);
        EXPECT_EQ(mController->GetRecordAction()->isEnabled(), row.withSpectrometer);
        EXPECT_TRUE(ratesAre(5.0)); // a new sensor of any kind sets 5 Hz

        // Every page and tab: the spectrometer's measurements follow the page, the other sensor's
        // all pass their data on.
        for (const auto &[page, tab] : {std::pair{0, 3}, {1, 0}, {1, 1}, {2, 0}, {2, 2}, {3, 0}, {3, 1}}) {
            mController->SlotPageTabSelected(page, tab);
            for (Quorv::IMeasurement *m : temperature->Measurements())
                EXPECT_FALSE(m->IsDataSuppressed()) << "page " << page << " tab " << tab << " id " << m->GetID();
        }
        if (row.withSpectrometer) {
            // The spectrometer's own were set: page 3 tab 1 lets through only 0 and 5.
            for (const auto &[id, m] : ById(SensorOf(Spectrometers().front())))
                EXPECT_EQ(m->IsDataSuppressed(), id != 0 && id != 5) << id;
        }

        // Taken away again: nothing disconnects.
        const Held plugged = Holding();
        Hardware()->RemoveInterface(wireless, true, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(Holding() == plugged);
        EXPECT_EQ(signalsSeen(), 0);
    }
}
