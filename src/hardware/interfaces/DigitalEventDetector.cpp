/*
 * Matches a stream of timed channel events against an ordered list of tests and computes a number
 * when the last test is met. SetTests fills the list and the options from a string,
 * ResolveChannels or UpdateInterfaceChannel ties the tests to channels, and TestEvent then takes
 * the events one by one. Progress lives in mPosition and the completion count, which Restart
 * clears while the tests and options stay. Set the tests before resolving channels, because
 * parsing discards the earlier list.
 */
#include "hardware/interfaces/DigitalEventDetector.h"

#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include <QDebug>

#include <algorithm>

namespace {

// A null channel counts as ID 0, which also matters when TestEvent compares IDs to choose a sign.
int ChannelID(const Quorv::IInterfaceChannel *channel) {
    return channel ? channel->GetChannelID() : 0;
}

// A character's code as the parser reads it: codes past one byte count as 0.
int CodeOf(const QString &text, int index) {
    if (index >= text.size())
        return 0;
    const int code = text.at(index).unicode();
    return code > 255 ? 0 : code;
}

} // namespace

void DigitalEventDetector::Init() {
    mTests.clear();
    mPosition = 0;
    mStartTime = mEndTime = mDuration = 0.0;
    mChain = false;
    mFirstComeChannels = false;
    mDirectionMode = 0;
    mAssignedChannels = 0;
    mStopCount = 0;
    mRestartCount = 0;
    mCompletions = 0;
    mOutputKind = 0;
    mTimeKind = 0;
    mReportParity = 0;
}

bool DigitalEventDetector::SetTests(const QString &tests) {
    Init();
    const QString text = tests.toUpper();
    // The string is read in pairs of a letter and an argument: "B0U1K1" gives a kind 1 test with
    // index 0, a kind 2 test with index 1, and turns chaining on. An asterisk gives -1.
    for (int i = 0; i < text.size(); i += 2) {
        const int letter = CodeOf(text, i);
        const int second = CodeOf(text, i + 1);
        const int argument = second == '*' ? -1 : second - '0';
        auto addTest = [&](int kind) { mTests.append(DigitalEventTest{kind, argument, nullptr, true}); };
        switch (letter) {
        case 'B':
            addTest(1);
            break;
        case 'U':
            addTest(2);
            break;
        case 'Z':
            addTest(-1);
            break;
        case 'C':
            addTest(3);
            break;
        case 'A':
            mRestartCount = argument;
            break;
        case 'S':
            mStopCount = argument;
            break;
        case 'G':
            mDirectionMode = argument;
            break;
        case 'I':
            mReportParity = argument;
            break;
        case 'K':
            mChain = argument != 0;
            break;
        // Accepted without effect, so it doesn't reach the message for unknown letters.
        case 'N':
            break;
        case 'Q':
            mFirstComeChannels = argument != 0;
            break;
        case 'T':
            mTimeKind = argument;
            break;
        case 'Y':
            mOutputKind = argument;
            break;
        default:
            qDebug().noquote() << QStringLiteral("SetTests: Unrecognized test '%1'").arg(QChar(letter));
            break;
        }
    }
    return true;
}

void DigitalEventDetector::AddTest(int kind, OrvekInterfaceChannel *channel) {
    // Here mIndex holds the channel's ID, while SetTests stores a position in the sensor's input
    // list.
    mTests.append(DigitalEventTest{kind, ChannelID(channel), channel, true});
}

bool DigitalEventDetector::GetTest(int index, int &kind, Quorv::IInterfaceChannel *&channel) const {
    if (index < 0 || index >= mTests.size())
        return false;
    kind = mTests.at(index).mKind;
    channel = mTests.at(index).mChannel;
    return true;
}

bool DigitalEventDetector::ResolveChannels(bool force) {
    OrvekSensor *sensor = mMeasurement ? mMeasurement->GetOrvekSensor() : nullptr;
    const Quorv::InterfaceChannelCollection inputs =
        sensor ? sensor->GetInputChannels() : Quorv::InterfaceChannelCollection();
    for (DigitalEventTest &test : mTests) {
        // In this mode tests must wait unresolved until TestEvent gives them a channel. SetTests
        // creates them resolved, so this call or Restart has to come before the first event.
        if (mFirstComeChannels) {
            test.mChannel = nullptr;
            // Without force, existing bindings survive. A negative index leaves the channel null,
            // which TestEvent accepts as a match for whichever channel the event has; an index
            // beyond the inputs leaves the binding as it was.
            test.mResolved = false;
        } else if (sensor && (!test.mChannel || force)) {
            if (test.mIndex < 0)
                test.mChannel = nullptr;
            else if (test.mIndex < inputs.size())
                test.mChannel = inputs.at(test.mIndex);
        }
    }
    return true;
}

void DigitalEventDetector::UpdateInterfaceChannel(int channelID, Quorv::IInterfaceChannel *channel) {
    if (!channel)
        return;
    for (DigitalEventTest &test : mTests) {
        if (test.mIndex == channelID) {
            test.mChannel = channel;
            // From here on the test is found under the new channel's ID, so a later update must
            // pass that ID, not the old one.
            test.mIndex = channel->GetChannelID();
        }
    }
}

void DigitalEventDetector::Restart() {
    mPosition = 0;
    mCompletions = 0;
    mAssignedChannels = 0;
    mStartTime = mEndTime = mDuration = 0.0;
    if (mFirstComeChannels) {
        for (DigitalEventTest &test : mTests) {
            test.mChannel = nullptr;
            test.mResolved = false;
        }
    }
}

// Kind 0 can be negative, because TestEvent applies the direction sign to mDuration before calling
// this.
double DigitalEventDetector::Output(const DigitalEventRecord &record) const {
    switch (mOutputKind) {
    case 0:
        return mDuration;
    case 1:
        return mEndTime;
    case 2:
        return mStartTime;
    case 3:
        return mCompletions;
    case 4:
        return record.mState == 1 ? 1.0 : 0.0;
    case 5:
        return (mStartTime + mEndTime) / 2.0;
    default:
        return 0.0;
    }
}

bool DigitalEventDetector::TestEvent(DigitalEventRecord &record) {
    // Once the stop count is reached, events are refused until Restart or Init clears the
    // completions.
    if (mStopCount != 0 && mCompletions >= mStopCount)
        return false;
    // A single chained test would complete again on the same event and recurse without end. With
    // two or more tests the nested call can only take the first step.
    if (mTests.isEmpty() || (mTests.size() == 1 && mChain))
        return false;
    if (mPosition >= mTests.size())
        mPosition = 0;
    Quorv::IInterfaceChannel *recordChannel = record.mChannel;

    if (record.mState == 1 || record.mState == 2) {
        // The restart waits for the next event, so the results of the last completion stay
        // readable until then.
        if (mRestartCount != 0 && mCompletions >= mRestartCount)
            Restart();
        if (mFirstComeChannels && record.mState == 1 && recordChannel) {
            const bool known = std::any_of(mTests.cbegin(), mTests.cend(), [recordChannel](const DigitalEventTest &test) {
                return test.mChannel == recordChannel;
            });
            if (!known) {
                // A channel not seen before claims every test with the next free index. With
                // "B0U0B1", the first channel to report state 1 gets both index 0 tests, and the
                // next new channel gets the index 1 test.
                for (DigitalEventTest &test : mTests) {
                    if (test.mIndex == mAssignedChannels) {
                        test.mChannel = recordChannel;
                        test.mResolved = true;
                    }
                }
                ++mAssignedChannels;
            }
        }
        const DigitalEventTest &test = mTests.at(mPosition);
        // A mismatch leaves mPosition alone: unrelated events between two steps are ignored and
        // don't break the sequence. Kind -1 accepts both state 1 and state 2.
        if ((test.mKind != -1 && test.mKind != record.mState) || !test.mResolved
            || (test.mChannel && test.mChannel != recordChannel))
            return false;
        if (mPosition == 0)
            mStartTime = record.mTime;
        if (++mPosition < mTests.size())
            return false;

        mPosition = 0;
        mEndTime = record.mTime;
        mDuration = mEndTime - mStartTime;
        ++mCompletions;
        if (mTests.size() >= 2 && mDirectionMode != 0) {
            const int first = ChannelID(mTests.first().mChannel);
            const int last = ChannelID(mTests.last().mChannel);
            // Mode 1 negates the duration when the last channel has the lower ID, mode 2 when it
            // has the higher one. From channel 0 at 1.0 to channel 1 at 1.5, mode 1 gives 0.5 and
            // mode 2 gives -0.5.
            if ((last < first && mDirectionMode == 1) || (first < last && mDirectionMode == 2))
                mDuration = -mDuration;
        }
        // Must come before the chained call, which can overwrite mStartTime. Chained "B0B0" with
        // events at 1.0, 1.5 and 2.1 yields 0.5, then 0.6.
        mOutputValue = Output(record);
        if (mChain)
            TestEvent(record); // the completing event may start the next sequence
        if (mReportParity == 0)
            return true;
        // Parity 1 reports even completions and parity 2 odd ones: at the second completion, 1
        // differs from 0 and the result is true.
        return (mReportParity & 1) != (mCompletions & 1);
    }
    // State 3 events deliver their own value, bypassing mOutputKind, and neither advance the
    // sequence nor count as completions. The channel must be equal here; a null test channel is no
    // wildcard.
    if (record.mState == 3) {
        const DigitalEventTest &test = mTests.at(mPosition);
        mEndTime = record.mTime;
        mOutputValue = double(record.mValue);
        return test.mKind == 3 && test.mChannel == recordChannel;
    }
    return false;
}

// Selected by mTimeKind, independently of the output kind; kinds other than 1 and 2 give the end
// time. Start 1.0 and end 2.0 give 1.5 for kind 2.
double DigitalEventDetector::GetEventTime() const {
    switch (mTimeKind) {
    case 1:
        return mStartTime;
    case 2:
        return (mStartTime + mEndTime) / 2.0;
    default:
        return mEndTime;
    }
}
