// The recording road's rig: the simulated spectrometer behind the USB seam, the hardware layer,
// experiment control with one settings set, and the GUI thread's message queue; a test adds the
// plot area and records.
#pragma once
#include "experimentcontrol/ExperimentControlTestSupport.h"
#include "hardware/interfaces/SpectrometerRig.h"
#include "hardware/support/HardwareFakes.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/DataSetTestSupport.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <gtest/gtest.h>

#include <memory>

namespace RecordingRoad {

constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);
constexpr int kUsb4000 = 0x1022;
inline const char *const kCoefficients = "339.52,0.3712,-1.625e-05,-2.5e-10";

// The application's graph lets its render sets draw every new run.
class RoadPlotArea : public ZPlotArea {
public:
    bool ShouldRenderSetAddDataSet(ZRenderSet &, ZData::ZDataSetAddedEventArgs &) override { return true; }
    void RenderSetRendererCreated(ZRenderSet &, ZTwoDimensionDataRender &renderer) override {
        mCreated << &renderer;
    }
    QList<ZTwoDimensionDataRender *> mCreated;
};

class GraphRecordingRoadFixture : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // As in the application: worker results (statistics for the axes' ranges) come back to
        // the GUI thread's queue instead of running the graph's handlers on the worker.
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        Namespaces::ZNumberedObjectID::Reset();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        auto simulator = std::make_unique<SpectrometerSimulator>();
        mSimulator = simulator.get();
        SpectrometerSimulator::Device &device = mSimulator->AddModel(kUsb4000, true);
        mKey = device.key;
        device.keepHistory = true;
        device.counts = [this](int pixel, int, int read) {
            const int wobble = (pixel * 7919 + read * 104729) % 61;
            return mScene == 0 ? 60 + wobble : mScene == 1 ? 3000 + wobble + pixel % 40 : 900 + 5 * wobble + pixel % 500;
        };
        mPendingSimulator = std::move(simulator);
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
    }
    void TearDown() override {
        mView.reset();
        mGraphScene.reset(); // the plot area's renderers hand their bundles back before the repository stops
        if (mControl && ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        ZData::StopRepository();
        OrvekHardware::Stop();
        UsbDriverMgrList::SetManagerFactory({});
        Namespaces::ZNumberedObjectID::Reset();
    }
    void SetScene(int scene) {
        mSimulator->Change(mKey, [this, scene](SpectrometerSimulator::Device &) { mScene = scene; });
    }
    // Polls for data, letting the GUI thread's events run, until the spectrum measurement
    // delivered this many more bursts.
    bool PollBursts(int more) {
        const int target = mRecorder.mBursts[5] + more;
        return ProcessEventsUntil([this, target] {
            mHardware->PollForData();
            return mRecorder.mBursts[5] >= target;
        });
    }
    // Finds the simulated spectrometer and its spectrum measurement (the sixth) in the repository,
    // and records what its measurements deliver; the experiment gets no active sensor.
    void ConnectSpectrometer(OOInterface *&spectrometer, ZDataMeasurement *&spectrum) {
        LibUsbDriverMgr::sInstance->SetRescanCounter(1);
        mHardware->PollForConnections();
        for (Quorv::IInterface *interface : mHardware->GetInterfaces())
            if (auto *found = dynamic_cast<OOInterface *>(interface))
                spectrometer = found;
        ASSERT_NE(spectrometer, nullptr);
        OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor();
        ASSERT_NE(sensor, nullptr);
        const OrvekMeasurementVector measurements = sensor->GetAllMeasurements();
        ASSERT_GT(measurements.size(), 5);
        spectrum = dynamic_cast<ZDataMeasurement *>(
            ZDataRepository::Instance()->FindDataSource(measurements[5]->GetEUID()));
        ASSERT_NE(spectrum, nullptr);
        mRecorder.Listen(measurements);
        mSettings->SetActiveSensor(ExperimentUID(), false);
    }
    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    ShippedCatalogue mCatalogue;
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    std::unique_ptr<SpectrometerSimulator> mPendingSimulator;
    SpectrometerSimulator *mSimulator = nullptr; // owned by the bus manager
    quint32 mKey = 0;
    int mScene = 0; // read under the simulator's lock
    OrvekHardware *mHardware = nullptr;
    ZExperimentControl *mControl = nullptr;
    ZExperimentSettings *mSettings = nullptr;
    DeliveryRecorder mRecorder;
    std::unique_ptr<QGraphicsScene> mGraphScene;
    std::unique_ptr<QGraphicsView> mView;
    RoadPlotArea *mPlotArea = nullptr; // the scene's
};

} // namespace RecordingRoad
