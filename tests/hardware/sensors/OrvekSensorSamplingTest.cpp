/*
 * Checks how a sensor settles on a sample period, and which measurements a timing configuration
 * shows. In the fixture a requested period passes from the sensor to an interface that knows whole
 * tenths of a second; the sensor keeps the request beside the period in use, and a listener counts
 * the rate events. Whether a run is on matters, since a new period is then taken only in burst
 * mode. The timing test does without the fixture: it loads a small datasheet from a temporary
 * folder, builds a sensor from it and logs the measurements that are added and removed.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"
#include "support/FakeQuorvBase.h"

#include "base/MessageCapture.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// A sensor whose sampling preparation is not exercised here.
class PeriodSensor : public OrvekSensor {
public:
    void StartSampling() override {}
};

// An interface that supports only whole tenths of a second, and none below 0.1 s.
class TenthsInterface : public TestInterface {
public:
    TenthsInterface() : TestInterface(ZData::InterfaceType::VYX) {}
    // Answers 0.0 for a period it does not support, which the sensor must take as a sign to use
    // its default. Otherwise it rounds to the nearest tenth: 0.26 * 10 = 2.6, rounded to 3, gives
    // 0.3.
    double ValidateSamplePeriod(OrvekSensor *, double period, bool) override {
        return period < 0.1 ? 0.0 : std::round(period * 10) / 10;
    }
};

class RateListener : public ZEventHandlerHost {
public:
    void OnRate(Quorv::IQuorv &, Quorv::SensorEventArgs &) { ++mChanges; }
    int mChanges = 0;
};

class OrvekSensorSamplingTest : public testing::Test {
protected:
    void SetUp() override {
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mHardware->SensorSampleRateChanged.AddDelegate(
            ZTwoArgDelegate<RateListener, RateListener, Quorv::IQuorv &, Quorv::SensorEventArgs &>(
                &mListener, &RateListener::OnRate));
        mInterface = new TenthsInterface;
        mInterface->SetUsbDriver(&mDriver);
        OrvekHardwareTestAccess::AddInterface(*mHardware, mInterface);
        OrvekInterfaceChannel *channel = mInterface->GetChannelList().at(0);
        mSensor = new PeriodSensor;
        mSensor->AddInputChannel(channel);
        channel->SetSensor(mSensor);
    }
    // The driver is a member and goes away with the fixture, so the interface must let go of it
    // first.
    void TearDown() override { mInterface->SetUsbDriver(nullptr); }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    HardwareCatalogue mCatalogue;
    RateListener mListener;
    FakeUsbDriver mDriver{0x0945, 6, 1};
    OrvekHardware *mHardware = nullptr;
    TenthsInterface *mInterface = nullptr;
    PeriodSensor *mSensor = nullptr;
};

TEST_F(OrvekSensorSamplingTest, PeriodsAreValidatedByTheInterface) {
    struct Case {
        double requested;
        // SetSamplePeriod returns true when it refuses, so false means the period was taken.
        bool refused;
        // The first is the period in use, from GetSamplePeriod(true); the second is the request as
        // it was made, from GetSamplePeriod(false).
        double current, kept;
    };
    const Case cases[] = {
        {0.26, false, 0.3, 0.26}, // the interface's nearest period
        {0.05, false, 0.0, 0.05}, // not supported: the default period (0 without a datasheet)
        {2.0, false, 2.0, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        // Counts from zero for each case: an accepted request raises one event, even if the
        // interface does not support the period.
        mListener.mChanges = 0;
        EXPECT_EQ(mSensor->SetSamplePeriod(c.requested), c.refused);
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), c.current);
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(false), c.kept);
        EXPECT_EQ(mListener.mChanges, 1);
    }
    MessageCapture capture;
    // None of these may replace the 2.0 kept from the last case, and each leaves one message. NaN
    // needs care in such a check, because comparing it with 0 is false either way.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(mSensor->SetSamplePeriod(bad)) << bad;
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(false), 2.0);
    }
    EXPECT_EQ(capture.Texts().filter("refused").size(), 4);
}

TEST_F(OrvekSensorSamplingTest, ASamplingSensorRefusesNewPeriodsOutsideBurstMode) {
    // Sampling needs a connected sensor, so the test stops here if the set-up did not give one.
    ASSERT_TRUE(mSensor->IsSensorConnected());
    mSensor->SetSamplePeriod(0.5);
    // A result of 0 means that sampling has started.
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(mSensor->IsSampling());
    EXPECT_EQ(mSensor->ReadOneValue(nullptr), 0.0); // no single readings while sampling
    // Refused while the run is on, and the period in use stays at 0.5.
    EXPECT_TRUE(mSensor->SetSamplePeriod(0.2));
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.5);

    // In burst mode the period applies and sampling restarts as one run.
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    trigger->SetBurstMode(true);
    // The same request as before is now accepted. The hardware must be sampling again afterwards,
    // with the restart mark cleared, or the run would look unfinished to others.
    EXPECT_FALSE(mSensor->SetSamplePeriod(0.2));
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.2);
    EXPECT_TRUE(mHardware->IsSampling());
    EXPECT_FALSE(trigger->IsRestarting());
    // Ends the run this test began, so that the hardware is not left sampling.
    mHardware->StopSampling(false, false);
}

TEST_F(OrvekSensorSamplingTest, FastestAndSlowestPeriodsGoThroughTheInterface) {
    // The first flag makes no difference here. 0.5 is a whole number of tenths, so the interface's
    // rounding leaves it as it is: 0.5 * 10 = 5, and 5 / 10 = 0.5.
    EXPECT_DOUBLE_EQ(mSensor->GetFastestSamplePeriod(false, false), 0.5);
    EXPECT_DOUBLE_EQ(mSensor->GetFastestSamplePeriod(true, false), 0.5);
    // No slowest period from the datasheet: asked as 10^6 s.
    EXPECT_DOUBLE_EQ(mSensor->GetSlowestSamplePeriod(), 1e6);
}

} // namespace

namespace {

// Logs "+ID" when a measurement is added and "-ID" when one is removed, in order of arrival.
class MeasurementListener : public ZEventHandlerHost {
public:
    void OnAdded(Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &args) { mEvents << QString("+%1").arg(args.GetMeasurement()->GetID()); }
    void OnRemoved(Quorv::IQuorv &, Quorv::MeasurementRemovedEventArgs &args) { mEvents << QString("-%1").arg(args.GetMeasurement()->GetID()); }
    QStringList mEvents;
};

// Timing configurations show the measurements whose datasheet "UKTimingMask" has the type's bit
// and whose kind the mask selects, and hide those without the bit.
TEST(OrvekSensorTiming, ConfigurationsShowAndHideMeasurements) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.path() + "/datasheets.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<Datasheets><Sensors><Sensor ID="21500" Tag="Gate">
        <Measurement ID="0" MeasType="Time" UKTimingMask="3"/>
        <Measurement ID="1" MeasType="Velocity" UKTimingMask="0x2"/>
        <Measurement ID="2" MeasType="Acceleration" UKTimingMask="4"/>
        <Measurement ID="3" MeasType="Time"/>
        <Measurement ID="9" MeasType="Time" UKTimingMask="1"/>
        </Sensor></Sensors></Datasheets>)");
    // Closing writes out what is still buffered, so the loader below finds the whole file.
    file.close();
    // Drops the shared instance, so that the next one starts empty and knows just the datasheets
    // of this folder.
    DatasheetManager::ReleaseInstance();
    DatasheetManager::instance()->LoadIndex(folder.path() + "/");
    DatasheetManager::instance()->SummarizeSensors();
    FakeQuorvBase hardware;
    hardware.Install();
    MeasurementListener listener;
    hardware.MeasurementAdded.AddDelegate(
        ZTwoArgDelegate<MeasurementListener, MeasurementListener, Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &>(
            &listener, &MeasurementListener::OnAdded));
    hardware.MeasurementRemoved.AddDelegate(
        ZTwoArgDelegate<MeasurementListener, MeasurementListener, Quorv::IQuorv &, Quorv::MeasurementRemovedEventArgs &>(
            &listener, &MeasurementListener::OnRemoved));

    QDomElement element;
    ASSERT_TRUE(DatasheetManager::instance()->GetDatasheet(21500, element));
    PeriodSensor sensor;
    ASSERT_TRUE(sensor.BuildFromDatasheet(element));
    const OrvekMeasurementVector measurements = sensor.GetAllMeasurements();
    // Position and ID agree for 0 to 3, but the measurement with ID 9 sits at position 4. The
    // indexes used below rely on this order.
    ASSERT_EQ(measurements.size(), 5);
    // Hides every measurement first, so that showing one is a change that raises an event.
    for (OrvekMeasurement *measurement : measurements)
        measurement->SetInternal(true);
    // Events from building and hiding are not part of the check.
    listener.mEvents.clear();

    // Type 1: bit 2 is set for measurements 0 and 1; time and speed are selected.
    sensor.SetUKTimingConfiguration(static_cast<ZData::UKTimingConfigurationType::Enum>(1),
                                    static_cast<ZData::UKTimingConfigurationEnableMeasurementMask::Enum>(3));
    // The bit for type 1 is 1 << 1 = 2. It is in the masks 3 and 0x2 but not in 4, and measurement
    // 3 has no mask at all.
    EXPECT_EQ(listener.mEvents, QStringList({"+0", "+1"}));
    EXPECT_FALSE(measurements[0]->IsInternal());
    EXPECT_TRUE(measurements[0]->IsVisible());
    EXPECT_TRUE(measurements[2]->IsInternal());

    // Type 2: only measurement 2 has the bit; its kind is not selected, and the others hide.
    listener.mEvents.clear();
    sensor.SetUKTimingConfiguration(static_cast<ZData::UKTimingConfigurationType::Enum>(2),
                                    static_cast<ZData::UKTimingConfigurationEnableMeasurementMask::Enum>(1));
    // The bit is now 1 << 2 = 4, which the masks 3 and 0x2 lack, so measurements 0 and 1 go.
    // Measurement 3 was hidden already and raises no event.
    EXPECT_EQ(listener.mEvents, QStringList({"-0", "-1"}));
    EXPECT_FALSE(measurements[0]->IsVisible());

    // A negative type is refused; measurement 9 names no position of the list and is passed over.
    MessageCapture capture;
    sensor.SetUKTimingConfiguration(static_cast<ZData::UKTimingConfigurationType::Enum>(-1),
                                    static_cast<ZData::UKTimingConfigurationEnableMeasurementMask::Enum>(7));
    // Still the type of the call before.
    EXPECT_EQ(sensor.GetUKTimingConfigurationType(), 2);
    // Later tests must not find this sensor, whose folder is deleted at the end of the test.
    DatasheetManager::ReleaseInstance();
}

} // namespace
