#pragma once

#include <QString>
#include <QVector>

struct DigitalEventRecord;
class OrvekInterfaceChannel;
class OrvekMeasurement;
namespace Quorv { class IInterfaceChannel; }

// One expected event of a timer test.
struct DigitalEventTest {
    qint32 mKind = 0;                          // -1 either edge, 1 and 2 one edge, 3 a value event
    qint32 mIndex = 0;                         // parsed: the sensor input (-1 any); added: channel ID
    Quorv::IInterfaceChannel *mChannel = nullptr; // not owned; null matches any channel
    bool mResolved = false;                    // may match only when set
};

// Recognises a sequence of digital events and turns each completed sequence into one timed value
// (a duration, a time, a count, a state or a midpoint). Owned by a timer-test or custom-timer
// macro; runs inside its sensor's event computation on the polling thread, without a lock.
class DigitalEventDetector {
public:
    DigitalEventDetector() = default;

    // Forgets the tests and the settings; the measurement and the output value stay.
    void Init();
    // Reads a timer-test string: pairs of a letter and its argument. Unknown letters are skipped.
    // Always true.
    bool SetTests(const QString &tests);
    void AddTest(int kind, OrvekInterfaceChannel *channel);
    // False, outputs untouched, when index is not a test's.
    bool GetTest(int index, int &kind, Quorv::IInterfaceChannel *&channel) const;
    int NumTests() const { return mTests.size(); }
    // Points the tests at the sensor's input channels (first-come mode: unassigns them). Always true.
    bool ResolveChannels(bool force);
    // The tests watching channelID take the channel and its ID.
    void UpdateInterfaceChannel(int channelID, Quorv::IInterfaceChannel *channel);
    // True when the event completes a sequence to report, or is a value event matching the test.
    bool TestEvent(DigitalEventRecord &record);
    void Restart();
    double GetEventTime() const;

    OrvekMeasurement *mMeasurement = nullptr; // not owned; read only by ResolveChannels
    double mDuration = 0.0;
    double mOutputValue = 0.0;

private:
    double Output(const DigitalEventRecord &record) const;

    QVector<DigitalEventTest> mTests;
    qint32 mPosition = 0;
    double mStartTime = 0.0;
    double mEndTime = 0.0;
    bool mChain = false;
    bool mFirstComeChannels = false;
    qint32 mDirectionMode = 0;
    qint32 mAssignedChannels = 0;
    qint32 mStopCount = 0;
    qint32 mRestartCount = 0;
    qint32 mCompletions = 0;
    qint32 mOutputKind = 0;
    qint32 mTimeKind = 0;
    qint32 mReportParity = 0;
};
