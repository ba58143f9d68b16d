// Experiment control over the real hardware layer and repository: a simulated spectrometer is
// found, recorded into run 1 (the spectrum set checked against numpy), monitored into the monitor
// run, run 1 played back, and a recording unplugged half-way keeps what it had.
#include "ExperimentControlTestSupport.h"
#include "hardware/interfaces/SpectrometerRig.h"
#include "hardware/support/HardwareFakes.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "data/storage/DataSetTestSupport.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "support/PollUntil.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>
#include <limits>

namespace {

using namespace ExperimentControls::State;
// The data group that run sets are filed under: SpectrumSet looks runs up with it, and
// DeleteDataRun is given the same value when a run is deleted.
constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);
constexpr unsigned kMonitorRun = 4294967292u;
constexpr int kUsb4000 = 0x1022;
// Wavelength polynomial, constant term first. Pixel 1000 gives 339.52 + 371.2 - 16.25 - 0.25 =
// 694.22. Only the numpy script gets this string, so it has to agree with the calibration the
// simulated device reports, or the wavelength check fails at its 1e-12 tolerance.
const char *kCoefficients = "339.52,0.3712,-1.625e-05,-2.5e-10";

// Fixture that puts a simulated spectrometer under the real hardware layer, repository and
// control. SetUp only starts the layers; each test then polls for connections, fills mSources,
// makes mRecorder listen, and takes dark and reference before it records. PollBursts and
// SpectrumSet rely on that, since both index the spectrum measurement at 5.
class RecordingEndToEnd : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        Namespaces::ZNumberedObjectID::Reset();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        auto simulator = std::make_unique<SpectrometerSimulator>();
        mSimulator = simulator.get();
        SpectrometerSimulator::Device &device = mSimulator->AddModel(kUsb4000, true);
        // The simulator's ownership moves on below, so later access to this device goes through
        // mSimulator with this key, by way of Change and Read.
        mKey = device.key;
        // NumpySpectra rebuilds the expected spectra from these kept transfers.
        device.keepHistory = true;
        // Counts are computed, not random, so a failure repeats. The wobble runs from 0 to 60 and
        // moves by 53 (mod 61) from one read to the next, so reads fewer than 61 apart differ at
        // every pixel and a spectrum can be matched to one read. Scene 0 gives 60 to 120 counts,
        // scene 1 3000 to 3099, scene 2 900 to 1699. Pixel 3 of read 2 in scene 2: (23757 +
        // 209458) % 61 = 12, so 900 + 60 + 3 = 963.
        device.counts = [this](int pixel, int, int read) {
            const int wobble = (pixel * 7919 + read * 104729) % 61;
            return mScene == 0 ? 60 + wobble : mScene == 1 ? 3000 + wobble + pixel % 40 : 900 + 5 * wobble + pixel % 500;
        };
        mPendingSimulator = std::move(simulator);
        // The factory has to be in place before the hardware starts. The first call moves the
        // simulator into its manager and leaves mPendingSimulator null, so a further call returns
        // an empty list instead of a second manager over the same simulator.
        UsbDriverMgrList::SetManagerFactory([this](bool) {
            std::vector<std::unique_ptr<UsbDriverMgr>> managers;
            if (mPendingSimulator)
                managers.push_back(std::make_unique<LibUsbDriverMgr>(std::move(mPendingSimulator)));
            return managers;
        });
        OrvekHardware::Start(true);
        ZData::StartRepository();
        mHardware = OrvekHardware::Instance();
        ASSERT_NE(mHardware, nullptr);
        mControl = ZExperimentControl::Instance();
        mControl->Startup();
        mSettings = ZExperimentControlTestSeam::AddCurrentSettings(*mControl, 1);
        // Subscribed last, so mEvents holds nothing from Startup or from adding the settings; the
        // test's first check expects the connection line alone.
        mEvents.Subscribe(*mControl);
    }
    void TearDown() override {
        // googletest runs TearDown even when an ASSERT ended SetUp early, so mControl may still be
        // null. The comparison also skips a control that is no longer the current one. The layers
        // then stop in the reverse of their start order: control, repository, hardware.
        if (mControl && ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        ZData::StopRepository();
        OrvekHardware::Stop();
        Namespaces::ZNumberedObjectID::Reset();
    }
    void SetScene(int scene) {
        // The scene changes inside Change, and so under the simulator's lock, because the counts
        // callback reads mScene while the device produces a spectrum.
        mSimulator->Change(mKey, [this, scene](SpectrometerSimulator::Device &) { mScene = scene; });
    }
    // Polls for data until the spectrum measurement delivered this many more bursts.
    bool PollBursts(int more) {
        // The target is relative to what was already delivered: with 2 bursts heard, PollBursts(3)
        // polls until 5. Bursts from an earlier phase of the test therefore never satisfy a later
        // wait.
        const int target = mRecorder.mBursts[5] + more;
        return StepUntil([this] { mHardware->PollForData(); }, [&] { return mRecorder.mBursts[5] >= target; });
    }
    // numpy's reading of the device's raw transfers: the wavelengths of the valid pixels from the
    // calibration, then every spectrum as it was read.
    QList<std::vector<double>> NumpySpectra(OOInterface *spectrometer) {
    const QList<QByteArray> history = mSimulator->Read<QList<QByteArray>>(
        mKey, [](const SpectrometerSimulator::Device &d) { return d.history; });
    // Argument order is fixed by the script: coefficients, pixel count, lowest and highest
    // wavelength, then one hex string per transfer, because raw bytes could not pass through a
    // command line intact.
    QStringList arguments{QString::fromLatin1(kCoefficients),
                          QString::number(spectrometer->GetDriver().GetPixelCount()),
                          QString::number(spectrometer->GetDriver().GetMinimumWavelength()),
                          QString::number(spectrometer->GetDriver().GetMaximumWavelength())};
    for (const QByteArray &raw : history)
        arguments << QString::fromLatin1(raw.toHex());
    // The valid range is searched outwards from the middle pixel and includes the first pixel
    // beyond each limit. With 100 pixels and limits 350 and 360, pixel 28 (349.90) and pixel 56
    // (360.26) are the ends, so 29 values are printed. A zero limit selects the full range, and
    // the first six pixels are dropped in either case. Of each transfer only whole little-endian
    // 16-bit words count: 7 bytes are 14 hex digits, 14 // 4 = 3 words, 6 bytes. The six oldest
    // transfers are left out, so a spectrum line needs at least seven in the history.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
c = [float(x) for x in sys.argv[1].split(',')]
n, lo, hi = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
w = np.polyval(c[::-1], np.arange(n, dtype=np.float64))
first, last = 0, 0
if lo and hi:
    above = [q for q in range(n // 2, n) if w[q] > hi]
    last = above[0] if above else 0
    below = [q for q in range(n // 2, 0, -1) if w[q] < lo]
    first = below[0] if below else 0
if last == 0: last = n - 1
first = max(first, 6)
print(','.join(repr(float(x)) for x in w[first:last + 1]))
for raw in sys.argv[5 + 6:]:
    y = np.frombuffer(bytes.fromhex(raw)[: (len(raw) // 4) * 2], '<u2').astype(np.float64)[:n] / 327.67
    print(','.join(repr(float(x)) for x in y[first:last + 1]))
)");
    QByteArray out;
    if (!RunPython(script, &out, arguments)) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns a list. The empty result then stops the test at its own check on
        // the number of lines.
        ADD_FAILURE() << out.constData();
        return {};
    }
    QList<std::vector<double>> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::vector<double> numbers;
        for (const QByteArray &text : line.split(','))
            numbers.push_back(text.toDouble());
        lines << numbers;
    }
    return lines;
    }

    ZDataSet *SpectrumSet(unsigned run) const { return mSources[5]->GetDataSet(kRun, run); }

    ShippedCatalogue mCatalogue;
    // Declared ahead of mSeams, whose initializer takes its address; members are built in
    // declaration order and destroyed in reverse, so the log also outlives the seams.
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    std::unique_ptr<SpectrometerSimulator> mPendingSimulator;
    SpectrometerSimulator *mSimulator = nullptr; // owned by the bus manager
    quint32 mKey = 0;
    int mScene = 0; // read under the simulator's lock
    OrvekHardware *mHardware = nullptr;
    ZExperimentControl *mControl = nullptr;
    ZExperimentSettings *mSettings = nullptr;
    ControlEventLog mEvents;
    DeliveryRecorder mRecorder;
    // Filled in the order of the sensor's GetAllMeasurements, the list mRecorder listens to as
    // well, so one index means the same measurement in both.
    std::vector<ZDataMeasurement *> mSources;
};

} // namespace

TEST_F(RecordingEndToEnd, RecordMonitorPlayBackAndUnplug) {
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    mHardware->PollForConnections();
    OOInterface *spectrometer = nullptr;
    for (Quorv::IInterface *interface : mHardware->GetInterfaces())
        if (auto *found = dynamic_cast<OOInterface *>(interface))
            spectrometer = found;
    ASSERT_NE(spectrometer, nullptr);
    OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    const OrvekMeasurementVector measurements = sensor->GetAllMeasurements();
    ASSERT_EQ(measurements.size(), 10);
    ZDataRepository *repository = ZDataRepository::Instance();
    for (OrvekMeasurement *measurement : measurements) {
        // The cast gives null both for a source that was not found and for one of another type,
        // and the check below catches either.
        mSources.push_back(dynamic_cast<ZDataMeasurement *>(repository->FindDataSource(measurement->GetEUID())));
        ASSERT_NE(mSources.back(), nullptr);
    }
    mRecorder.Listen(measurements);
    // The set took the spectrometer, its only sensor, as its active sensor; these runs record at
    // the common rate.
    EXPECT_EQ(mSettings->GetActiveSensorID(), sensor->GetEUID());
    EXPECT_TRUE(mSettings->GetSensorSettings().contains(sensor->GetEUID()));
    mSettings->SetActiveSensor(ExperimentUID(), false);
    ASSERT_TRUE(mSettings->SetCommonSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz)));
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    // Order matters here: the dark is taken in scene 0, the reference in scene 1, and what gets
    // recorded is scene 2, whose counts lie between the two.
    ASSERT_TRUE(settings->SaveDark());
    SetScene(1);
    ASSERT_TRUE(settings->SaveReference());
    SetScene(2);
    ASSERT_TRUE(mControl->GetCanStartRecording());
    EXPECT_EQ(mEvents.mLines, QStringList{"interface -1 -1 run 0"}); // the spectrometer connected
    EXPECT_TRUE(mControl->AnyInterfacesConnected());
    // Cleared before each phase, so that the exact list comparisons below see only the events of
    // their own step.
    mEvents.mLines.clear();

    // Record three spectra into run 1.
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_EQ(mControl->GetState(), Recording);
    EXPECT_EQ(run.GetValue(), 1u);
    EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), 1u);
    EXPECT_EQ(mEvents.mLines, QStringList({"prepared", "created 1", "current 1"}));
    // The settings' common rate (20 Hz) reached the spectrometer.
    EXPECT_NEAR(sensor->GetSamplePeriod(false), 0.05, 1e-12);
    ASSERT_TRUE(PollBursts(3));
    mControl->StopActivity();
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_FALSE(mHardware->IsSampling());
    ZDataSet *spectrum = SpectrumSet(1);
    ASSERT_NE(spectrum, nullptr);

    // The set's last complete spectrum against numpy's reading of the device's raw transfers.
    const QList<std::vector<double>> lines = NumpySpectra(spectrometer);
    ASSERT_GE(lines.size(), 2);
    std::vector<double> xs, ys;
    for (unsigned i = 0; i < spectrum->GetDataSizeCompletedBuffer(); ++i) {
        ZDataValue x, y;
        ASSERT_EQ(spectrum->GetIndependentValueAtIndexCompletedBuffer(i, x), ZData::DataError::NoError);
        ASSERT_EQ(spectrum->GetDataAtIndexCompletedBuffer(i, y), ZData::DataError::NoError);
        xs.push_back(x.GetNumber());
        ys.push_back(y.GetNumber());
    }
    // The tolerance is relative for values above 1 and absolute below: at 1e-12 a wavelength of
    // 694.22 may be off by about 6.9e-10, while a value of 0.5 may be off by 1e-12.
    const auto close = [](const std::vector<double> &a, const std::vector<double> &b, double tolerance) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > tolerance * std::max(1.0, std::fabs(b[i])))
                return false;
        return true;
    };
    EXPECT_TRUE(close(xs, lines[0], 1e-12));
    // The last spectrum the run took: the newest read that the set holds.
    int held = -1;
    // Searched from the newest read backwards, since the device may have been read again after the
    // last spectrum the set completed. Index 0 is the wavelengths, so it is never tried. With 8
    // lines, k goes from 7 down to 1 and stops at the first match.
    for (int k = int(lines.size()) - 1; k >= 1 && held < 0; --k)
        if (close(ys, lines[k], 1e-9))
            held = k;
    ASSERT_GE(held, 1) << "the run holds none of the spectra read";
    std::vector<double> lastDelivered;
    for (const ZPointEx<double> &point : mRecorder.mBlocks[5].back())
        lastDelivered.push_back(point.y);
    // Compared exactly, without a tolerance: the set has to hold the very doubles that the
    // measurement delivered in its last block.
    EXPECT_EQ(ys, lastDelivered);

    // Monitoring fills the monitor run and keeps run 1.
    mEvents.mLines.clear();
    ASSERT_TRUE(mControl->StartMonitoring());
    EXPECT_EQ(mControl->GetState(), Monitoring);
    ASSERT_TRUE(PollBursts(2));
    mControl->StopActivity();
    ASSERT_NE(SpectrumSet(kMonitorRun), nullptr);
    EXPECT_GT(SpectrumSet(kMonitorRun)->GetDataSizeCompletedBuffer(), 0u);
    // The monitor run raises created and current events like a recorded one, yet it does not
    // appear among the run IDs.
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});
    EXPECT_EQ(mEvents.mLines, QStringList({"created 4294967292", "current 4294967292"}));

    // Playback of run 1 starts at the span's start; time updates move its stored position.
    mControl->SetCurrentRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, 1));
    mSettings->SetPlaybackRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, 1));
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(mControl->PlaybackStart());
    double start = 0.0, end = 0.0;
    mControl->PlaybackGetTimeSpan(start, end);
    ASSERT_TRUE(std::isfinite(start) && std::isfinite(end));
    ASSERT_LT(start, end);
    // The replay goes to its own step nearest the time asked for; the settings keep where it went.
    const double step = 0.05;
    EXPECT_NEAR(mControl->PlaybackGetPosition(), start, step);
    // Starting playback leaves the stored entry at infinity, while GetPlaybackPosition already
    // answers with the start of the span.
    EXPECT_EQ(mSettings->GetPlaybackRunPositions().value(1), std::numeric_limits<double>::infinity());
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), start);
    const double middle = (start + end) / 2;
    mControl->PlaybackSetPosition(middle);
    EXPECT_NEAR(mControl->PlaybackGetPosition(), middle, step);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), mControl->PlaybackGetPosition());
    // Times outside the span are pulled back to its nearer end, here and in the request before the
    // start below.
    mControl->PlaybackSetPosition(end + 100.0);
    EXPECT_NEAR(mControl->PlaybackGetPosition(), end, step);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), mControl->PlaybackGetPosition());
    mControl->PlaybackSetPosition(start - 100.0);
    EXPECT_NEAR(mControl->PlaybackGetPosition(), start, step);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), mControl->PlaybackGetPosition());
    mControl->PlaybackStop();
    EXPECT_EQ(mControl->GetState(), Idle);

    // The tool mode drives the same replay: into Playback it goes to the position kept, out of it
    // the replay's position is kept, into Record the replay stops.
    int toolModeEvents = 0;
    struct ToolModeLog : ZEventHandlerHost {
        int *count = nullptr;
        void On(ExperimentControls::IExperimentSettings &, const ExperimentControls::ZExperimentSettingsEventArgs &) {
            ++*count;
        }
    } toolModeLog;
    toolModeLog.count = &toolModeEvents;
    mSettings->ToolModeChangedEvent.AddDelegate(
        ZTwoArgDelegate<ToolModeLog, ToolModeLog, ExperimentControls::IExperimentSettings &,
                        const ExperimentControls::ZExperimentSettingsEventArgs &>(&toolModeLog, &ToolModeLog::On));
    mSettings->SetPlaybackPosition(1, middle);
    mSettings->SetToolMode(ExperimentControls::ToolMode::Playback);
    EXPECT_EQ(mControl->GetState(), Playback);
    EXPECT_NEAR(mControl->PlaybackGetPosition(), middle, step);
    // Three quarters of the way through the span, so the position kept on leaving Playback can be
    // told from the one it was entered with.
    const double later = (middle + end) / 2;
    mControl->PlaybackSetPosition(later);
    mSettings->SetToolMode(ExperimentControls::ToolMode::Record);
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_NEAR(mSettings->GetPlaybackPosition(1), later, step);
    // One event for each of the two SetToolMode calls; moving the position raises none.
    EXPECT_EQ(toolModeEvents, 2);

    // A removed run set speaks for its run.
    mEvents.mLines.clear();
    // The arguments are built by hand and passed straight to the handler. Nothing leaves the
    // repository, which is why run 1 is still listed at the end of the test.
    ZData::ZDataSetDeletedEventArgs removed(spectrum->GetDataSetID(), spectrum, true);
    auto *spectrumSource = dynamic_cast<ZData::IDataMeasurement *>(mSources[5]);
    ASSERT_NE(spectrumSource, nullptr);
    mControl->OnDataSetRemoved(*spectrumSource, removed);
    EXPECT_EQ(mEvents.mLines, QStringList{"recycled 1"});

    // Unplugged half-way: the recording ends and run 2 keeps what it had.
    ASSERT_TRUE(mControl->StartRecording(run));
    // Monitoring in between used up no run number, so the second recording is run 2.
    EXPECT_EQ(run.GetValue(), 2u);
    ASSERT_TRUE(PollBursts(2));
    mSimulator->Change(mKey, [](SpectrometerSimulator::Device &d) { d.plugged = false; });
    // No StopActivity is called here: the control has to reach Idle by itself. Each pass polls
    // connections as well as data and then runs the event loop, so that the loss can be noticed
    // and any queued notification delivered.
    EXPECT_TRUE(StepUntil(
        [&] {
            LibUsbDriverMgr::sInstance->SetRescanCounter(1);
            mHardware->PollForConnections();
            mHardware->PollForData();
            QCoreApplication::processEvents();
        },
        [&] { return mControl->GetState() == Idle; }));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2}));
    ASSERT_NE(SpectrumSet(2), nullptr);
    EXPECT_GT(SpectrumSet(2)->GetDataSizeCompletedBuffer(), 0u);
    EXPECT_GT(mSources[0]->GetDataSet(kRun, 2)->GetDataSize(), 0u);
}

namespace {

// What a graph's bundle hears of its spectrum input.
class BundleLog : public ZData::IDataBundleOwner, public ZEventHandlerHost {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("spectrum graph"); }
    void Watch(ZData::IDataBundle &bundle) {
        using SetEvent = ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>;
        using DeletedEvent =
            ZTwoArgDelegate<BundleLog, BundleLog, ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &>;
        bundle.InputTrackedNewDataSet.AddDelegate(SetEvent(this, &BundleLog::OnTracked));
        bundle.InputDataSetRecovered.AddDelegate(SetEvent(this, &BundleLog::OnRecovered));
        bundle.InputDataSetDeleted.AddDelegate(DeletedEvent(this, &BundleLog::OnDeleted));
    }
    QStringList mLines;

private:
    void OnTracked(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
        mLines << QStringLiteral("tracked %1 %2").arg(args.GetInputIndex()).arg(Run(args.GetNewDataInfo()));
    }
    void OnRecovered(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
        mLines << QStringLiteral("recovered %1 %2").arg(args.GetInputIndex()).arg(Run(args.GetNewDataInfo()));
    }
    void OnDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &args) {
        // The last number is the recoverable flag: "deleted 1 1" means that input 1 lost a set
        // which can be brought back. In the other two kinds of line that place holds the run
        // number.
        mLines << QStringLiteral("deleted %1 %2").arg(args.GetInputIndex()).arg(int(args.IsRecoverable()));
    }
    static QString Run(ZData::IDataInfo *info) { return info ? QString::number(info->GetDataGroupNumber()) : "-"; }
};

// Adds nothing to the fixture; googletest names the suite after the class, so this test gets a
// suite of its own.
class SpectrumThroughBundle : public RecordingEndToEnd {};

} // namespace

// A recorded spectrum reaches a graph's bundle: the y input follows the new run, its natural
// independent puts the run's wavelengths on x, and the pair read back is numpy's; deleting the run for recovery empties the
// bundle and recovering it brings the same points back.
TEST_F(SpectrumThroughBundle, RecordedSpectrumReadsBackAndSurvivesUndoneDeletion) {
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    mHardware->PollForConnections();
    OOInterface *spectrometer = nullptr;
    for (Quorv::IInterface *interface : mHardware->GetInterfaces())
        if (auto *found = dynamic_cast<OOInterface *>(interface))
            spectrometer = found;
    ASSERT_NE(spectrometer, nullptr);
    OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    const OrvekMeasurementVector measurements = sensor->GetAllMeasurements();
    ZDataRepository *repository = ZDataRepository::Instance();
    for (OrvekMeasurement *measurement : measurements)
        mSources.push_back(dynamic_cast<ZDataMeasurement *>(repository->FindDataSource(measurement->GetEUID())));
    ASSERT_GT(mSources.size(), 5u);
    ASSERT_NE(mSources[5], nullptr);
    mRecorder.Listen(measurements);
    mSettings->SetActiveSensor(ExperimentUID(), false);
    ASSERT_TRUE(mSettings->SetCommonSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz)));
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->SaveDark());
    SetScene(1);
    ASSERT_TRUE(settings->SaveReference());
    SetScene(2);

    // The graph's bundle shows the spectrum measurement before any run exists.
    BundleLog log;
    // The log is the bundle's owner as well as its listener, so it is declared first and stays
    // alive until the bundle is released at the end.
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(repository->CreateDataBundle2D(&log));
    ASSERT_NE(bundle, nullptr);
    log.Watch(*bundle);
    // Connected with no set, as no run exists yet. The bundle has to pick up the new run's set by
    // itself, which the single "tracked 1 1" line after the recording confirms.
    bundle->ConnectInputToData(1, ZDataToken(mSources[5]->GetDataSourceID(), ZData::NullSetID,
                                             mSources[5]->GetDataSourceType(), ZData::UnitType::None));
    ASSERT_TRUE(bundle->IsInputConnectedToDataSource(1));

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(run.GetValue(), 1u);
    ASSERT_TRUE(PollBursts(3));
    mControl->StopActivity();
    ASSERT_EQ(mControl->GetState(), Idle);
    ZDataSet *spectrum = SpectrumSet(1);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(log.mLines, QStringList{"tracked 1 1"});
    EXPECT_EQ(bundle->GetDataTokenForInput(1).GetDataSetID(), spectrum->GetDataSetID());

    EXPECT_EQ(bundle->ConnectToNaturalIndependent(), 0);
    EXPECT_EQ(bundle->GetSourceTypeOfInput(0), ZData::DataSourceType::Wavelength);
    const unsigned pixels = spectrum->GetDataSizeCompletedBuffer();
    ASSERT_GT(pixels, 100u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == pixels; }, GenerousWaitMs))
        << bundle->GetAlignedDataSize() << " of " << pixels;
    const auto readAll = [&](QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
        // The count goes in as the number of points wanted and comes back as the number delivered,
        // hence a local copy and the second check.
        unsigned count = pixels;
        EXPECT_EQ(bundle->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::NoError);
        EXPECT_EQ(count, pixels);
    };
    QVector<ZDataValue> xs, ys;
    readAll(xs, ys);

    // numpy: the wavelengths of the valid pixels from the calibration, the spectra as read.
    const QList<std::vector<double>> lines = NumpySpectra(spectrometer);
    ASSERT_GE(lines.size(), 2);
    const auto numbers = [](const QVector<ZDataValue> &values) {
        std::vector<double> plain;
        for (const ZDataValue &value : values)
            plain.push_back(value.GetNumber());
        return plain;
    };
    const auto close = [](const std::vector<double> &a, const std::vector<double> &b, double tolerance) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > tolerance * std::max(1.0, std::fabs(b[i])))
                return false;
        return true;
    };
    const std::vector<double> x = numbers(xs), y = numbers(ys);
    EXPECT_TRUE(close(x, lines[0], 1e-12));
    // The last spectrum the run holds, which is one numpy read from the device's transfers.
    std::vector<double> held;
    for (unsigned i = 0; i < pixels; ++i) {
        ZDataValue value;
        ASSERT_EQ(spectrum->GetDataAtIndexCompletedBuffer(i, value), ZData::DataError::NoError);
        held.push_back(value.GetNumber());
    }
    // The bundle must pass the set's values through unchanged, so this comparison is exact; only
    // the one with numpy below allows for rounding.
    EXPECT_EQ(y, held);
    bool read = false;
    for (int k = 1; k < lines.size() && !read; ++k)
        read = close(y, lines[k], 1e-9);
    EXPECT_TRUE(read) << "the bundle shows none of the spectra read";

    // Deleted for recovery: the bundle empties and its input names the run it comes back to.
    const ExperimentUID runID = spectrum->GetDataSetID();
    log.mLines.clear();
    repository->DeleteDataRun(kRun, 1, true, ZData::DeleteRunReason::Enum(0));
    // Looks for the line among others rather than as the whole list, since input 0 is connected by
    // now and may report its own deletion.
    EXPECT_TRUE(log.mLines.contains(QStringLiteral("deleted 1 1"))) << log.mLines.join(';').toStdString();
    EXPECT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 0; }, GenerousWaitMs));
    // With true the token still names the deleted set; with false the input reads as having none.
    EXPECT_EQ(bundle->GetDataTokenForInput(1, true).GetDataSetID(), runID);
    EXPECT_EQ(bundle->GetDataTokenForInput(1, false).GetDataSetID(), ZData::NullSetID);

    log.mLines.clear();
    repository->RecoverDataRun(runID);
    EXPECT_TRUE(log.mLines.contains(QStringLiteral("recovered 1 1"))) << log.mLines.join(';').toStdString();
    EXPECT_EQ(bundle->GetDataTokenForInput(1).GetDataSetID(), runID);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == pixels; }, GenerousWaitMs))
        << bundle->GetAlignedDataSize() << " of " << pixels;
    QVector<ZDataValue> xsBack, ysBack;
    readAll(xsBack, ysBack);
    // The recovered points have to equal the first reading exactly, not merely within a tolerance.
    EXPECT_EQ(numbers(xsBack), x);
    EXPECT_EQ(numbers(ysBack), y);
    repository->ReleaseBundleInterface(bundle);
}
