// The hardware layer's data poll as a run records it: 10 eight-port interfaces, each port holding the
// voltage probe of the test catalogue (2-byte counts, two-point calibration) sampling at 1 kHz. Each
// poll drains 50 ms of samples from every interface's byte queue and hands each probe its samples
// through ProcessData; the probes' measurements feed the data sets of a repository run. The
// reference hands the same bytes to the same sensors' ProcessData directly, without the layer's poll
// (main mutex, byte queues, splitting by port), into the data sets of a run of its own.
//
// Reported beside the time per poll: the longest poll, which holds the layer's main mutex for its
// whole run (timed around the call), and the longest hold of a data set's write lock, timed from the
// outside: from a stream subscriber ahead of the data set to the first change notice the data set
// raises, right after it releases the lock. Both include a little more than the hold itself.
#include "BenchCheck.h"

#include "hardware/support/ModelFakes.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/io/CQueue.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "BenchStaging.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kInterfaces = 10;
constexpr int kPorts = 8;
constexpr int kSamples = 50; // 50 ms at 1 kHz
constexpr int kFrameBytes = kPorts * 2;
constexpr int kPollBytes = kSamples * kFrameBytes;
constexpr int kProbe = 4010;
constexpr int kPolls = 2000; // 100 s of data per data set
constexpr auto kEightPorts = ZData::InterfaceType::ZyronTBS;
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Copies one port's 2-byte samples out of frames of all ports.
void TakePort(const unsigned char *frames, int count, int port, unsigned char *samples) {
    for (int f = 0; f < count; ++f) {
        samples[2 * f] = frames[f * kFrameBytes + port * 2];
        samples[2 * f + 1] = frames[f * kFrameBytes + port * 2 + 1];
    }
}

// A device that scans its eight ports once a millisecond and queues a frame of one 2-byte sample per
// port; its poll takes the whole frames queued and gives each port's probe its samples.
class EightPortInterface : public TestInterface {
public:
    EightPortInterface() : TestInterface(kEightPorts), mDevice(0x0945, 8, 1), mQueue(1 << 16) {
        SetUsbDriver(&mDevice);
    }
    // The driver's receive side.
    void Receive(const std::vector<unsigned char> &frames) {
        std::scoped_lock lock(mQueueMutex);
        mQueue.Add(const_cast<unsigned char *>(frames.data()), long(frames.size()), nullptr);
    }
    bool StartSampling(int) override {
        for (OrvekSensor *sensor : Sensors())
            sensor->StartSampling();
        return true;
    }
    void PollForData() override {
        long taken = 0;
        {
            std::scoped_lock lock(mQueueMutex);
            mQueue.Remove(mFrames.data(), long(mFrames.size()), &taken, kFrameBytes);
        }
        const int frames = int(taken / kFrameBytes);
        for (int port = 0; port < kPorts; ++port) {
            OrvekSensor *sensor = GetChannelList().at(port)->GetOrvekSensor();
            if (!sensor)
                continue;
            TakePort(mFrames.data(), frames, port, mPort.data());
            sensor->ProcessData(mPort.data(), frames * 2, false);
        }
    }
    std::vector<OrvekSensor *> Sensors() const {
        std::vector<OrvekSensor *> sensors;
        for (OrvekInterfaceChannel *channel : GetChannelList())
            if (OrvekSensor *sensor = channel->GetOrvekSensor())
                sensors.push_back(sensor);
        return sensors;
    }

private:
    FakeUsbDriver mDevice;
    std::mutex mQueueMutex;
    CQueue mQueue;
    std::vector<unsigned char> mFrames = std::vector<unsigned char>(size_t(1 << 16));
    std::vector<unsigned char> mPort = std::vector<unsigned char>(size_t(1 << 16));
};

// Times each data set's handling of a block: stamped by a stream subscriber ahead of the data set,
// read by the data set's first change subscriber. Everything runs on the polling thread.
class WriteLockTimer : public ZEventHandlerHost {
public:
    void Before(Quorv::IDataStreamProvider &stream) {
        stream.NewData.AddDelegate(
            ZTwoArgDelegate<WriteLockTimer, WriteLockTimer, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
                this, &WriteLockTimer::OnNewData));
    }
    void After(ZDataSet &set) {
        set.DataValuesChanged.AddDelegate(
            ZTwoArgDelegate<WriteLockTimer, WriteLockTimer, ZDataSet &, ZData::ZDataChangedEventArgs &>(
                this, &WriteLockTimer::OnChanged));
    }
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &) { mStart = Clock::now(); }
    void OnChanged(ZDataSet &, ZData::ZDataChangedEventArgs &) {
        mLongest = std::max(mLongest, Microseconds(Clock::now() - mStart));
    }

    Clock::time_point mStart;
    double mLongest = 0.0;
};

// The layer and the repository running, the interfaces with their probes announced, and a run
// collecting into a data set per probe; torn down in reverse.
class Rig {
public:
    explicit Rig(unsigned run) : mRun(run) {
        PrepareStaging();
        DatasheetManager::ReleaseInstance();
        mOk = DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/endtoend/")))
              && DatasheetManager::instance()->SummarizeSensors() == 1;
        // The tests' strings name the ports.
        ZHWResourceInfo::Instance()->BuildStringMaps(PrismTest::TestDataPath(QStringLiteral("/datasheets/DatasheetStrings_enu.txt")));
        // Timer mode: the timers fire only in an event loop, which the benchmark does not run, so
        // the polls measured are the only ones.
        OrvekHardware::Start(true);
        ZData::StartRepository();
        mHardware = OrvekHardware::Instance();
        mOk = mOk && mHardware;
        for (int i = 0; i < kInterfaces && mOk; ++i) {
            auto *interface = new EightPortInterface;
            if (!interface->mBuilt || interface->GetChannelList().size() != kPorts
                || !mHardware->AddInterface(interface)) { // owns it once added
                delete interface;
                mOk = false;
                break;
            }
            mInterfaces.push_back(interface);
            for (int port = 0; port < kPorts && mOk; ++port)
                mOk = interface->AddSensor(interface->GetChannelList().at(port), kProbe, false) != nullptr;
        }
        mOk = mOk && mHardware->SetSamplePeriod(0.001);
        ZDataRepository *repository = ZDataRepository::Instance();
        std::vector<ZDataMeasurement *> sources;
        for (EightPortInterface *interface : mInterfaces) {
            for (OrvekSensor *sensor : interface->Sensors()) {
                OrvekMeasurement *volts = sensor->FindMeasurement(1);
                auto *source = volts ? dynamic_cast<ZDataMeasurement *>(repository->FindDataSource(volts->GetEUID()))
                                     : nullptr;
                mOk = mOk && source;
                if (!source)
                    continue;
                mTimer.Before(*volts);
                sources.push_back(source);
            }
        }
        if (!mOk)
            return;
        repository->StartCollectingRunData(kRunGroup, mRun, QString(), ZData::RecordingMode::Continuous, 0.0, false,
                                           ZData::MaxTimeValue);
        for (ZDataMeasurement *source : sources) {
            ZDataSet *set = source->GetDataSet(kRunGroup, mRun);
            mOk = mOk && set;
            if (!set)
                continue;
            mTimer.After(*set);
            mSets.push_back(set);
        }
        mOk = mOk && mSets.size() == size_t(kInterfaces * kPorts) && mHardware->StartSampling(false) == 0;
    }
    ~Rig() {
        if (mHardware)
            mHardware->StopSampling(false, false);
        if (ZDataRepository *repository = ZDataRepository::Instance())
            repository->StopCollectingRunData();
        ZData::StopRepository();
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Points in the run's data sets; every poll must have added kSamples to each.
    long Recorded(benchmark::State &state) const {
        long points = 0;
        for (const ZDataSet *set : mSets) {
            if (set->GetDataSize() != unsigned(state.iterations()) * kSamples)
                state.SkipWithError("a data set missed samples");
            points += long(set->GetDataSize());
        }
        return points;
    }
    void Report(benchmark::State &state) {
        state.SetItemsProcessed(Recorded(state));
        state.counters["longest_write_lock_us"] = mTimer.mLongest;
    }

    unsigned mRun;
    bool mOk = false;
    OrvekHardware *mHardware = nullptr;
    std::vector<EightPortInterface *> mInterfaces; // the layer's
    std::vector<ZDataSet *> mSets;                  // the repository's
    WriteLockTimer mTimer;
};

// 50 frames of eight ports, each sample a distinct count.
std::vector<unsigned char> Frames() {
    std::vector<unsigned char> frames(kPollBytes);
    for (int i = 0; i < kPollBytes / 2; ++i) {
        const quint16 count = quint16(i * 37);
        frames[size_t(i) * 2] = static_cast<unsigned char>(count & 0xff);
        frames[size_t(i) * 2 + 1] = static_cast<unsigned char>(count >> 8);
    }
    return frames;
}

// The samples of one port, as the poll hands them to its probe.
std::vector<unsigned char> PortSamples(const std::vector<unsigned char> &frames, int port) {
    std::vector<unsigned char> samples(size_t(kSamples) * 2);
    TakePort(frames.data(), kSamples, port, samples.data());
    return samples;
}

void BM_PollForData(benchmark::State &state) {
    Rig rig(1);
    if (!rig.mOk) {
        state.SkipWithError("the rig could not be built");
        return;
    }
    const std::vector<unsigned char> frames = Frames();
    double longest = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (EightPortInterface *interface : rig.mInterfaces)
            interface->Receive(frames);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        rig.mHardware->PollForData();
        longest = std::max(longest, Microseconds(Clock::now() - start));
    }
    state.counters["longest_main_mutex_us"] = longest;
    rig.Report(state);
}

void BM_ProcessDataDirectly(benchmark::State &state) {
    Rig rig(2);
    if (!rig.mOk) {
        state.SkipWithError("the rig could not be built");
        return;
    }
    const std::vector<unsigned char> frames = Frames();
    std::vector<std::vector<unsigned char>> ports;
    for (int port = 0; port < kPorts; ++port)
        ports.push_back(PortSamples(frames, port));
    std::vector<OrvekSensor *> sensors;
    for (EightPortInterface *interface : rig.mInterfaces) {
        const std::vector<OrvekSensor *> own = interface->Sensors();
        sensors.insert(sensors.end(), own.begin(), own.end());
    }
    for (auto _ : state) {
        for (size_t s = 0; s < sensors.size(); ++s) {
            const std::vector<unsigned char> &samples = ports[s % kPorts];
            sensors[s]->ProcessData(samples.data(), int(samples.size()), false);
        }
    }
    rig.Report(state);
}

BENCHMARK(BM_PollForData)->Iterations(BenchIterations(kPolls))->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessDataDirectly)->Iterations(BenchIterations(kPolls))->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Building 160 probes on a catalogue without sensor groups logs every group look-up.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
