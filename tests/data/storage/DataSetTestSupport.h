#pragma once

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSetContainer.h"
#include "data/storage/StorageTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZStringCache.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "support/FakeQuorvBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

// The measurement side of a data set, answering with settable values and counting notices.
// Counters are atomic: device data notices arrive on the appending thread.
class FakeDataSetContainer : public IDataSetContainer {
public:
    ZDataToken _GetDataToken() override { return mToken; }
    // Taken from the token, so a test that replaces mToken cannot leave the two answers
    // disagreeing.
    ExperimentUID _GetDataSourceID() override { return mToken.GetDataSourceID(); }
    double _GetRegularInterval() override { return mInterval; }
    bool _IsStartValueOnInterval(const ExperimentUID &) override { return true; }
    // Follows mInterval, so setting an interval such as 0.5 also allows interval storage, and the
    // default 0.0 forbids it.
    bool _CanUseIntervalStorage() override { return mInterval != 0.0; }
    SamplingRate _GetSampleRate(const ExperimentUID &) override { return SamplingRate(); }
    ZNumberFormatter _GetNumberFormatter() override { return mFormatter; }
    ZData::DataParameter::DataGroup::Enum _GetDataGroup() override {
        return ZData::DataParameter::DataGroup::Enum(12);
    }
    ZData::IDataMeasurement *_GetDataMeasurement() override { return mMeasurement; }
    void _NotifyStorageOverflow() override { ++mOverflows; }
    bool _IsPreviewing() override { return mPreviewing; }
    bool _IsSwitchingFromPreStartMode() const override { return mSwitching; }
    void _NotifyReceivedStopTime() override { ++mStopTimeNotices; }
    bool _GetUsePreferredColor() override { return mUsePreferredColor; }
    ZColor _GetPreferredDataSetColor() override { return mPreferredColor; }

    ZDataToken mToken{ExperimentUID(0x11111111, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), ExperimentUID(),
                      ZData::DataSourceType::SensorMeasurement, ZData::UnitType::Seconds};
    double mInterval = 0.0;
    ZNumberFormatter mFormatter;
    std::atomic<bool> mSwitching{false};
    // Unlike mSwitching this is a plain bool, so it must not be changed while another thread may
    // be reading it through an append.
    bool mPreviewing = false;
    bool mUsePreferredColor = false;
    ZColor mPreferredColor{0xFF123456u};
    std::atomic<int> mOverflows{0};
    std::atomic<int> mStopTimeNotices{0};
    // Not owned; it stays null unless a test points it at a measurement that outlives its use.
    ZData::IDataMeasurement *mMeasurement = nullptr;
};

class FakeHardware : public FakeQuorvBase {};

// One data-changed notice as a test compares it.
struct Change {
    quint32 mBegin;
    quint32 mEnd;
    ZData::DataValueChangeAction::Enum mAction;
    bool mLive = false;
    bool mDependentOnly = false;
    bool mSwitching = false;
    bool mReplay = false;

    friend bool operator==(const Change &a, const Change &b) {
        return a.mBegin == b.mBegin && a.mEnd == b.mEnd && a.mAction == b.mAction && a.mLive == b.mLive &&
               a.mDependentOnly == b.mDependentOnly && a.mSwitching == b.mSwitching && a.mReplay == b.mReplay;
    }
};

// Switching and replay are left false. Equality compares all seven fields, so a test expecting
// either flag has to set it on the result.
inline Change ChangeOf(quint32 begin, quint32 end, ZData::DataValueChangeAction::Enum action,
                       bool live = false, bool dependentOnly = false) {
    return Change{begin, end, action, live, dependentOnly, false, false};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Change.
// The indexes are printed as signed numbers, which shows 0xFFFFFFFF as -1. Flags appear just when
// set.
inline void PrintTo(const Change &c, std::ostream *os) {
    *os << "{" << static_cast<qint32>(c.mBegin) << ".." << static_cast<qint32>(c.mEnd) << " "
        << qPrintable(ZData::DataValueChangeAction::ToString(c.mAction)) << (c.mLive ? " live" : "")
        << (c.mDependentOnly ? " dependent-only" : "") << (c.mSwitching ? " switching" : "")
        << (c.mReplay ? " replay" : "") << "}";
}

// Records every event of a data set. The data-changed notices are checked to come in pairs with
// equal arguments, DataValuesChanged first.
class DataSetRecorder : public ZEventHandlerHost {
public:
    // Events raised before construction are not seen, so a recorder made after the set is filled
    // starts with empty lists. The delegates hold this pointer: the recorder must stay at its
    // address while the set can still raise events.
    explicit DataSetRecorder(ZDataSet &set) {
        set.DataValuesChanged.AddDelegate(
            ZTwoArgDelegate<DataSetRecorder, DataSetRecorder, ZDataSet &, ZData::ZDataChangedEventArgs &>(
                this, &DataSetRecorder::OnValues));
        // The cast selects the event of the interface, whose handlers receive the interface as
        // sender and not the ZDataSet.
        static_cast<ZData::IDataRead &>(set).DataChanged.AddDelegate(
            ZTwoArgDelegate<DataSetRecorder, DataSetRecorder, ZData::IDataRead &,
                            ZData::ZDataChangedEventArgs &>(this, &DataSetRecorder::OnData));
        set.DataSetCleared.AddDelegate(
            ZTwoArgDelegate<DataSetRecorder, DataSetRecorder, ZDataSet &, ZData::ZDataChangedEventArgs &>(
                this, &DataSetRecorder::OnCleared));
        set.FrameBegin.AddDelegate(ZOneArgDelegate<DataSetRecorder, DataSetRecorder, ZDataSet &>(
            this, &DataSetRecorder::OnFrameBegin));
        set.FrameEnd.AddDelegate(ZOneArgDelegate<DataSetRecorder, DataSetRecorder, ZDataSet &>(
            this, &DataSetRecorder::OnFrameEnd));
        static_cast<ZData::IDataInfo &>(set).NameChanged.AddDelegate(
            ZTwoArgDelegate<DataSetRecorder, DataSetRecorder, ZData::IDataInfo &,
                            ZData::ZDataSetNameChangedEventArgs &>(this, &DataSetRecorder::OnName));
    }

    // The data-changed notices so far, after checking that both events carried them.
    std::vector<Change> Changes() const {
        // A mismatch marks the test as failed but the values are still returned; the fatal ASSERT
        // form cannot be used in a function that returns a value.
        EXPECT_EQ(mValues, mData) << "DataValuesChanged and DataChanged disagree";
        return mValues;
    }
    // Both change lists must be emptied together, because OnValues expects them to be of equal
    // length.
    void Clear() {
        mValues.clear();
        mData.clear();
        mCleared.clear();
        mNames.clear();
        mFrameBegins = mFrameEnds = 0;
    }

    std::vector<Change> mValues;
    std::vector<Change> mData;
    std::vector<Change> mCleared;
    QStringList mNames;
    int mFrameBegins = 0;
    int mFrameEnds = 0;

private:
    // Copies the arguments into a value that can be kept after the notice is over. The initialiser
    // is positional and has to follow the order of the fields in Change.
    static Change From(const ZData::ZDataChangedEventArgs &args) {
        return Change{args.GetBeginIndex(), args.GetEndIndex(),     args.GetAction(),
                      args.IsLive(),        args.IsDependentOnly(), args.IsSwitching(),
                      args.IsReplay()};
    }
    void OnValues(ZDataSet &, ZData::ZDataChangedEventArgs &args) {
        // Before a new pair starts both lists are equally long. After two full pairs they hold 2
        // and 2, this handler makes it 3 and 2, and OnData evens it out. Had DataChanged come
        // first, the lists would be 2 and 3 here.
        EXPECT_EQ(mValues.size(), mData.size()) << "DataValuesChanged must come first";
        mValues.push_back(From(args));
    }
    void OnData(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) { mData.push_back(From(args)); }
    void OnCleared(ZDataSet &, ZData::ZDataChangedEventArgs &args) { mCleared.push_back(From(args)); }
    void OnFrameBegin(ZDataSet &) { ++mFrameBegins; }
    void OnFrameEnd(ZDataSet &) { ++mFrameEnds; }
    void OnName(ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &args) { mNames << args.GetName(); }
};

// A point as reads give it: the independent and the dependent value.
struct Point {
    ZDataValue mX;
    ZDataValue mY;

    // The same 24 bytes: flag words and numbers bit for bit.
    friend bool operator==(const Point &a, const Point &b) {
        return std::memcmp(&a.mX, &b.mX, sizeof(ZDataValue)) == 0 &&
               std::memcmp(&a.mY, &b.mY, sizeof(ZDataValue)) == 0;
    }
};

// Flags are shown even for empty values, since two empties can differ in them. The switch back to
// dec is needed because hex stays in force on the stream.
inline void PrintTo(const Point &p, std::ostream *os) {
    *os << "(" << (p.mX.IsEmpty() ? std::string("empty") : std::to_string(p.mX.GetNumber())) << "/"
        << std::hex << p.mX.GetFlags() << std::dec << ", "
        << (p.mY.IsEmpty() ? std::string("empty") : std::to_string(p.mY.GetNumber())) << "/" << std::hex
        << p.mY.GetFlags() << std::dec << ")";
}

// Every point of the set, read one by one past any replay limit.
inline std::vector<Point> ReadPoints(const ZDataSet &set) {
    std::vector<Point> points;
    const unsigned size = set.GetDataSizeFullAccess();
    for (unsigned i = 0; i < size; ++i) {
        Point p;
        // A failed read is reported but the point is still added, so the vector keeps the set's
        // length and later indexes stay aligned.
        EXPECT_EQ(set.GetIndependentValueAtIndexFullAccess(i, p.mX), ZData::DataError::NoError)
            << "x at " << i;
        EXPECT_EQ(set.GetDataAtIndexFullAccess(i, p.mY), ZData::DataError::NoError) << "y at " << i;
        points.push_back(p);
    }
    return points;
}

// The dependent numbers; empty values as kEmpty.
inline std::vector<double> ReadYs(const ZDataSet &set) {
    // An empty value that carries a number looks the same here as a bare empty one. Use ReadPoints
    // where the flags or the carried number matter.
    std::vector<double> ys;
    for (const Point &p : ReadPoints(set))
        ys.push_back(p.mY.IsEmpty() ? kEmpty : p.mY.GetNumber());
    return ys;
}

inline std::vector<double> ReadXs(const ZDataSet &set) {
    std::vector<double> xs;
    for (const Point &p : ReadPoints(set))
        xs.push_back(p.mX.IsEmpty() ? kEmpty : p.mX.GetNumber());
    return xs;
}

// The fixture's sets and added segments take all their columns from here, so they share one
// epsilon and one setup.
inline std::unique_ptr<ZDataCache> NumberCache(bool keepTrailingEmpty = false) {
    auto cache = std::make_unique<ZDataCache>(keepTrailingEmpty);
    cache->Initialize(1000);
    cache->SetEpsilon(1e-9);
    return cache;
}

inline std::unique_ptr<ZStringCache> TextCache() {
    auto cache = std::make_unique<ZStringCache>(false);
    cache->Initialize(1000);
    return cache;
}

// A staging folder for every test, so that caches have somewhere to keep their files, and a fake
// owner for the sets the test makes.
class DataSetTest : public StagingFolderTest {
protected:
    // The same group that FakeDataSetContainer answers, so a default set agrees with its owner;
    // change both together.
    static constexpr auto kGroup = ZData::DataParameter::DataGroup::Enum(12);
    static constexpr auto kTime = ZData::IndependentVariableType::Time;

    // An editable time-based set over explicit numeric columns.
    std::unique_ptr<ZDataSet> MakeSet(ZData::IndependentVariableType::Enum type = kTime,
                                      ZData::DataParameter::DataGroup::Enum group = kGroup,
                                      bool readOnly = false) {
        // Both columns are number caches whatever type is passed, so an index-based set made here
        // also stores its x explicitly. The set receives a raw pointer to the fixture's container
        // and must not outlive the test.
        return std::make_unique<ZDataSet>(ExperimentUID(0x22222222, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, group,
                                          readOnly, type, NumberCache(), NumberCache(), &mContainer);
    }

    // A set holding (i, 10 i) for i below count; empty where ys says kEmpty.
    std::unique_ptr<ZDataSet> MakeFilledSet(unsigned count) {
        std::unique_ptr<ZDataSet> set = MakeSet();
        Fill(*set, 0, count);
        return set;
    }

    // Appends the points as one range, not one by one. Fill(set, 3, 2) adds (3, 30) and (4, 40).
    // The function returns void because ASSERT_EQ demands it; a failure leaves this function but
    // not its caller.
    static void Fill(ZDataSet &set, unsigned from, unsigned count) {
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (unsigned i = from; i < from + count; ++i) {
            xs.append(ZDataValue(double(i)));
            ys.append(ZDataValue(10.0 * i));
        }
        ASSERT_EQ(set.AppendDataRange(xs, ys), ZData::DataError::NoError);
    }

    // Resumed collection: a further segment holding (i, 10 i) for i in from..from+count-1.
    static void AddSegment(ZDataSet &set, unsigned from, unsigned count) {
        // The segment has to be added first, as the points that follow are meant to land in it.
        set.AddNewSegment(NumberCache(), NumberCache());
        Fill(set, from, count);
    }

    // GoogleTest builds a new fixture for every test, so the counters and settings start afresh
    // each time.
    FakeDataSetContainer mContainer;
};

// Includes last. The small tolerance absorbs rounding in the running sum: Range(0, 0.3, 0.1)
// reaches 0.30000000000000004 and still keeps that fourth number. The step must be positive, or
// the loop does not end when first is at or below last; a last below first gives an empty vector.
inline std::vector<double> Range(double first, double last, double step = 1.0) {
    std::vector<double> numbers;
    for (double n = first; n <= last + 1e-12; n += step)
        numbers.push_back(n);
    return numbers;
}

// NaN entries pass through untouched, so gaps keep their places. Scaled(Range(0, 2), 10) gives 0,
// 10, 20, the dependent numbers that Fill writes for three points from 0.
inline std::vector<double> Scaled(const std::vector<double> &numbers, double factor) {
    std::vector<double> out;
    for (double n : numbers)
        out.push_back(std::isnan(n) ? n : n * factor);
    return out;
}
