#include "hardware/interfaces/DigitalEventDetector.h"

#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <array>
#include <memory>
#include <vector>

namespace {

// Three digital channels of IDs 3, 1 and 7, without an interface.
class Channels {
public:
    Channels() {
        const int ids[] = {3, 1, 7};
        for (int i = 0; i < 3; ++i) {
            mChannels[i] = std::make_unique<OrvekInterfaceChannel>(nullptr);
            mChannels[i]->SetChannelID(ids[i]);
        }
    }
    OrvekInterfaceChannel *At(int index) const { return index < 0 ? nullptr : mChannels[size_t(index)].get(); }

private:
    std::array<std::unique_ptr<OrvekInterfaceChannel>, 3> mChannels;
};

// One step of a case: an event (state, time, channel index or -1, value) and the expected answer;
// state 0 restarts the detector instead.
struct Step {
    int state;
    double time;
    int channel;
    int value;
    bool reports;
};

struct Case {
    const char *tests;
    std::vector<Step> steps;
    double output;    // after the last step
    double eventTime; // after the last step
};

} // namespace

TEST(DigitalEventDetector, TimerTestStrings) {
    const Case cases[] = {
        // One test with chain set never reports; one test alone reports each of its events.
        {"B0K1", {{1, 1.0, -1, 0, false}, {1, 2.0, -1, 0, false}}, 0.0, 0.0},
        {"B0", {{1, 1.0, -1, 0, true}, {2, 1.5, -1, 0, false}, {1, 2.0, -1, 0, true}}, 0.0, 2.0},
        // The current test is "U": a second state 1 leaves the sequence where it is.
        {"B0U0", {{1, 1.0, -1, 0, false}, {1, 1.2, -1, 0, false}, {2, 1.5, -1, 0, true}}, 0.5, 1.5},
        {"b0u0", {{1, 1.0, 0, 0, false}, {2, 1.25, 1, 0, true}}, 0.25, 1.25},
        {"Z0Z0Y3", {{1, 1, -1, 0, false}, {2, 2, -1, 0, true}, {2, 3, -1, 0, false}, {1, 4, -1, 0, true}}, 2.0, 4.0},
        {"B0I1Y3", {{1, 1, -1, 0, false}, {1, 2, -1, 0, true}, {1, 3, -1, 0, false}}, 3.0, 3.0},
        {"B0I2Y3", {{1, 1, -1, 0, true}, {1, 2, -1, 0, false}, {1, 3, -1, 0, true}}, 3.0, 3.0},
        // After two completions the next edge restarts the count before it is tested.
        {"B0A2Y3", {{1, 1, -1, 0, true}, {1, 2, -1, 0, true}, {1, 3, -1, 0, true}}, 1.0, 3.0},
        {"B0S3Y3", {{1, 1, -1, 0, true}, {1, 2, -1, 0, true}, {1, 3, -1, 0, true}, {1, 4, -1, 0, false},
                    {0, 0, -1, 0, false}, {1, 5, -1, 0, true}}, 1.0, 5.0},
        // Output and time kinds.
        {"B0U0Y1T1", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 3.0, 1.0},
        {"B0U0Y2T2", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 1.0, 2.0},
        {"B0U0Y4", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 0.0, 3.0},
        {"B0B0Y4", {{1, 1.0, -1, 0, false}, {1, 3.0, -1, 0, true}}, 1.0, 3.0},
        {"B0U0Y5", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 2.0, 3.0},
        {"B0U0Y7", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 0.0, 3.0},
        // A trailing letter without argument: output kind -48, which outputs 0.
        {"B0U0Y", {{1, 1.0, -1, 0, false}, {2, 3.0, -1, 0, true}}, 0.0, 3.0},
        // Unknown letters are skipped with their argument; only unknown letters never report.
        {"X1B*U*", {{1, 1.0, -1, 0, false}, {2, 1.75, -1, 0, true}}, 0.75, 1.75},
        {"X1", {{1, 1.0, -1, 0, false}, {3, 2.0, -1, 4, false}}, 0.0, 0.0},
        // Value events: the test's channel must be the record's (none matches none only); another
        // channel still updates the time and the value.
        {"C0", {{3, 1.0, -1, 42, true}, {3, 2.0, 0, -5, false}}, -5.0, 2.0},
        {"C0", {{1, 1.0, -1, 0, false}, {3, 2.0, -1, 9, true}}, 9.0, 2.0},
        // Chain: the completing event starts the next sequence.
        {"Z0Z0K1", {{1, 1, -1, 0, false}, {2, 2, -1, 0, true}, {1, 4, -1, 0, true}}, 2.0, 4.0},
        // First-come channels: before a restart the parsed tests match any channel.
        {"Q1B0B1", {{1, 1.0, 0, 0, false}, {1, 1.5, 0, 0, true}}, 0.5, 1.5},
        // After a restart channels are assigned as they first report state 1; a third channel
        // never matches; with G1 a later channel of lower ID negates the duration.
        {"Q1B0B1G1", {{0, 0, -1, 0, false}, {1, 1.0, 0, 0, false}, {1, 1.5, 1, 0, true}, {1, 2.0, 2, 0, false},
                      {1, 2.5, 0, 0, false}, {1, 3.0, 2, 0, false}, {1, 3.25, 1, 0, true}}, -0.75, 3.25},
        {"Q1B0B1G2", {{0, 0, -1, 0, false}, {1, 1.0, 0, 0, false}, {1, 1.5, 1, 0, true}}, 0.5, 1.5},
        {"Q1B0B1G2", {{0, 0, -1, 0, false}, {1, 1.0, 1, 0, false}, {1, 1.5, 0, 0, true}}, -0.5, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tests);
        Channels channels;
        DigitalEventDetector detector;
        EXPECT_TRUE(detector.SetTests(QString::fromLatin1(c.tests)));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step &step = c.steps[i];
            if (step.state == 0) {
                detector.Restart();
                continue;
            }
            DigitalEventRecord record{step.time, step.value, channels.At(step.channel), qint8(step.state)};
            EXPECT_EQ(detector.TestEvent(record), step.reports);
        }
        EXPECT_DOUBLE_EQ(detector.mOutputValue, c.output);
        EXPECT_DOUBLE_EQ(detector.GetEventTime(), c.eventTime);
    }
}

TEST(DigitalEventDetector, AddedTestsAndChannelUpdates) {
    Channels channels;
    DigitalEventDetector detector;
    detector.AddTest(1, channels.At(0));
    detector.AddTest(2, nullptr);
    int kind = 0;
    Quorv::IInterfaceChannel *channel = nullptr;
    ASSERT_TRUE(detector.GetTest(0, kind, channel));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(channel, channels.At(0));
    ASSERT_TRUE(detector.GetTest(1, kind, channel));
    EXPECT_EQ(channel, nullptr);
    kind = 99;
    EXPECT_FALSE(detector.GetTest(2, kind, channel)); // index equal to the count
    EXPECT_FALSE(detector.GetTest(-1, kind, channel));
    EXPECT_EQ(kind, 99);

    // Only the first test watches channel 0 (ID 3): events elsewhere do not start the sequence.
    DigitalEventRecord wrong{1.0, 0, channels.At(1), 1};
    EXPECT_FALSE(detector.TestEvent(wrong));
    DigitalEventRecord start{2.0, 0, channels.At(0), 1};
    DigitalEventRecord end{2.5, 0, channels.At(2), 2};
    EXPECT_FALSE(detector.TestEvent(start));
    EXPECT_TRUE(detector.TestEvent(end));
    EXPECT_DOUBLE_EQ(detector.mDuration, 0.5);

    // The port moves: tests indexed by the old ID take the new channel and its ID; the test
    // without a channel (index 0) is left alone.
    detector.UpdateInterfaceChannel(3, channels.At(1));
    detector.UpdateInterfaceChannel(3, nullptr);
    ASSERT_TRUE(detector.GetTest(0, kind, channel));
    EXPECT_EQ(channel, channels.At(1));
    ASSERT_TRUE(detector.GetTest(1, kind, channel));
    EXPECT_EQ(channel, nullptr);
    EXPECT_FALSE(detector.TestEvent(start));

    detector.Init();
    EXPECT_EQ(detector.NumTests(), 0);
    EXPECT_DOUBLE_EQ(detector.mOutputValue, 0.5); // kept
}

// A timer-test measurement watches its sensor's inputs by index; forcing re-points tests that
// already have a channel, and a negative index means any channel.
TEST(DigitalEventDetector, ResolvesTestsToTheSensorInputs) {
    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"3002\"><Measurement ID=\"0\" TimerTest=\"B1U0Z*Z5\"/></Sensor>"));
    OrvekSensor sensor;
    sensor.BuildFromDatasheet(document.documentElement());
    ASSERT_EQ(sensor.GetAllMeasurements().size(), 1);
    OrvekMeasurementMacro *macro = sensor.GetAllMeasurements().first()->GetMacro();
    ASSERT_NE(macro, nullptr);
    DigitalEventDetector *detector = macro->GetDetector();
    ASSERT_NE(detector, nullptr);
    EXPECT_FALSE(macro->HasRegularTimeInterval());
    EXPECT_FALSE(macro->IsFirstValueOnInterval());

    Channels channels;
    sensor.AddInputChannel(channels.At(0));
    sensor.AddInputChannel(channels.At(1));
    detector->ResolveChannels(false);
    auto channelOf = [detector](int index) {
        int kind = 0;
        Quorv::IInterfaceChannel *channel = nullptr;
        EXPECT_TRUE(detector->GetTest(index, kind, channel));
        return channel;
    };
    EXPECT_EQ(channelOf(0), channels.At(1));
    EXPECT_EQ(channelOf(1), channels.At(0));
    EXPECT_EQ(channelOf(2), nullptr);
    EXPECT_EQ(channelOf(3), nullptr); // input 5 does not exist

    sensor.RemoveInputChannel(channels.At(1));
    sensor.AddInputChannel(channels.At(2)); // inputs: channel 0, channel 2
    detector->ResolveChannels(false);
    EXPECT_EQ(channelOf(0), channels.At(1)); // has a channel: kept unless forced
    macro->ResetMacro();                     // restarts and forces
    EXPECT_EQ(channelOf(0), channels.At(2));
    EXPECT_EQ(channelOf(1), channels.At(0));
}
