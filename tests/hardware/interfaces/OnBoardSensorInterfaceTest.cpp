/*
 * Drives the on-board sensor interface in a running layer, first without a source and then with
 * one scripted by the test. Data flows from the bytes a test puts in the source, through
 * PollForData, to the two measurements of the sound sensor. Control flows the other way: starts,
 * stops, trigger settings and reconnects reach the source, which notes them in a log whose exact
 * order is then compared. The fixture needs the datasheets loaded before the layer starts, and the
 * interface added before its sound sensor.
 */
#include "hardware/interfaces/OnBoardSensorInterface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OnBoardSource.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "hardware/sensors/SensorComputation.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A built-in sensor whose readings the test scripts; it notes what it is asked.
class ScriptedSource : public OnBoardSource {
public:
    // The log belongs to the caller and must outlive the source, which writes to it on nearly
    // every call.
    explicit ScriptedSource(QStringList *log) : mLog(log) {}
    // Hands out each scripted buffer once: a second poll without a new mNext gets an empty array
    // and false.
    bool FetchNewest(QByteArray &records) override {
        *mLog << "fetch";
        records = mNext;
        mNext.clear();
        return !records.isEmpty();
    }
    bool Start() override { *mLog << "start"; mActive = true; return true; }
    bool Stop() override { *mLog << "stop"; mActive = false; return true; }
    bool IsActive() const override { return mActive; }
    // The flag goes into the text, so the log tells turning off from turning on.
    bool Reconnect(bool turnedOff) override { *mLog << (turnedOff ? "reconnect off" : "reconnect on"); return true; }
    // The fourth argument, the level, is left out of the log; settings of 0.5, 1.5 and mode 2 read
    // "trigger 0.5 1.5 2".
    bool SetTriggerSettings(double pre, double post, ZData::TriggerMode::Enum mode, double) override {
        *mLog << QStringLiteral("trigger %1 %2 %3").arg(pre).arg(post).arg(int(mode));
        return true;
    }
    bool SetTriggerSizes(double, double) override { *mLog << "sizes"; return true; }
    bool SetTriggerModeAndLevel(ZData::TriggerMode::Enum, double) override { *mLog << "mode"; return true; }

    QByteArray mNext;
    bool mActive = false;
    QStringList *mLog;
};

// Packs the values in the machine's own byte order, 8 bytes each. The sound sensor takes two
// values per record, so four values make two records of 16 bytes.
QByteArray Doubles(std::initializer_list<double> values) {
    QByteArray bytes;
    for (double v : values)
        bytes.append(reinterpret_cast<const char *>(&v), 8);
    return bytes;
}

class OnBoardTest : public testing::Test {
protected:
    void SetUp() override {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/universal/"));
        // Drops a manager left from before, so that the index loads into a fresh one.
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mInterface = new OnBoardSensorInterface();
        ASSERT_TRUE(mHardware->AddInterface(mInterface));
        mSound = mInterface->AddSensor(mInterface->GetChannelList().at(1), OnBoardSensorInterface::SoundSensorID, false);
        ASSERT_NE(mSound, nullptr);
        mSound->SetSensorTurnedOn(true);
    }
    void TearDown() override {
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    CallLog mLog;
    // Takes the address of mLog and so must stay declared after it: members are built in this
    // order and destroyed in reverse, which keeps the log alive as long as the seams.
    HardwareFixtureSeams mSeams{&mLog};
    OrvekHardware *mHardware = nullptr;
    OnBoardSensorInterface *mInterface = nullptr;
    OrvekSensor *mSound = nullptr;
};

} // namespace

// This program links no built-in sources: sampling runs and delivers nothing, and the layer
// offers no sound rates.
TEST_F(OnBoardTest, WithoutSourcesNothingIsDelivered) {
    EXPECT_EQ(mInterface->GetNameTag(), "OnBoardSensors");
    EXPECT_EQ(mInterface->GetChannelList().size(), 5);
    EXPECT_TRUE(mInterface->PreStartSampling());
    EXPECT_TRUE(mInterface->StartSampling(0xFFFE));
    mInterface->PollForData();
    EXPECT_TRUE(mInterface->StopSampling());
    EXPECT_EQ(mInterface->ReadOneValue(mSound->FindMeasurement(0)), 0.0);
    for (OrvekInterfaceChannel *channel : mInterface->GetChannelList())
        EXPECT_TRUE(mInterface->IsSensorConnected(channel));

    // Filled beforehand to tell the two calls apart: the interface leaves the list untouched,
    // while the layer empties it.
    QVector<int> rates{8000, 44100};
    mInterface->GetSupportedSoundSampleRates(rates);
    EXPECT_EQ(rates, (QVector<int>{8000, 44100}));
    mHardware->GetSoundSupportedSampleRates(rates);
    EXPECT_TRUE(rates.isEmpty());

    NameValuePairVector offered;
    // Channels count from 0, so with five of them index 5 is the first one out of range.
    EXPECT_FALSE(mInterface->GetPossibleSensors(5, offered));
    EXPECT_TRUE(offered.empty());
    EXPECT_FALSE(mInterface->GetPossibleSensors(0, offered)) << "2012 is not in the catalogue";
    EXPECT_TRUE(mInterface->GetPossibleSensors(1, offered));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.at(0).second, 2014);
}

// With a sound source: it starts and stops with sampling, its whole records reach the sensor, a
// fast-monitor buffer becomes one frame of each measurement, and turning the sensor off and on
// reconnects it.
TEST_F(OnBoardTest, SoundSourceFeedsItsSensor) {
    QStringList log;
    auto source = std::make_unique<ScriptedSource>(&log);
    // Ownership moves to the interface below; this plain pointer stays usable for scripting until
    // the source is replaced at the end.
    ScriptedSource *sound = source.get();
    mInterface->SetSource(OnBoardSensorInterface::SoundChannel, std::move(source));
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    // A single entry: PreStartSampling leaves no trace in the source's log.
    EXPECT_EQ(log, QStringList({"start"}));
    // Two whole records and a part one: only the whole ones go.
    sound->mNext = Doubles({0.1, 0.2, 0.3, 0.4}) + QByteArray(5, 'x');
    mInterface->PollForData();
    // The records are (0.1, 0.2) and (0.3, 0.4), and each macro shows its value from the later
    // one. The five trailing bytes fall short of a 16-byte record.
    EXPECT_EQ(mSound->FindMeasurement(0)->GetMacro()->GetPoint().y, 0.3);
    EXPECT_EQ(mSound->FindMeasurement(1)->GetMacro()->GetPoint().y, 0.4);

    static_cast<OrvekTriggerState *>(mHardware->GetTriggerState())->SetFastMonitor(true);
    // Attached after the first poll, so the recorders see only the buffer that follows.
    StreamRecorder first(mSound->FindMeasurement(0)), second(mSound->FindMeasurement(1));
    sound->mNext = Doubles({1, 2, 3, 4, 5, 6});
    mInterface->PollForData();
    const double period = mSound->GetSamplePeriod(true);
    // Six values are three records: the first measurement takes 1, 3, 5 and the second 2, 4, 6.
    // Times start at 0 within the frame and advance by one sample period, whatever was delivered
    // before.
    EXPECT_EQ(first.mPoints, (std::vector<ZPointEx<double>>{{0, 1}, {period, 3}, {2 * period, 5}}));
    EXPECT_EQ(second.mPoints, (std::vector<ZPointEx<double>>{{0, 2}, {period, 4}, {2 * period, 6}}));
    static_cast<OrvekTriggerState *>(mHardware->GetTriggerState())->SetFastMonitor(false);

    // Removes the start and fetch entries, so the comparison below covers only what follows.
    log.clear();
    // This one call reaches the source as three, logged as "trigger", "sizes" and "mode" in that
    // order.
    mInterface->SetTriggerSettings(0.5, 1.5, ZData::TriggerMode::Enum(2), 0.1);
    mSound->SetSensorTurnedOn(false);
    mSound->SetSensorTurnedOn(true);
    EXPECT_TRUE(mInterface->StopSampling());
    // No "fetch" appears because nothing polls after the log was cleared, and turning the sensor
    // off and on reconnects without an extra stop or start.
    EXPECT_EQ(log, QStringList({"trigger 0.5 1.5 2", "sizes", "mode", "reconnect off", "reconnect on", "stop"}));
    mInterface->SetSource(OnBoardSensorInterface::SoundChannel, nullptr); // it writes to this test's log
}
