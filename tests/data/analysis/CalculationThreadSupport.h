#pragma once

#include "data/storage/DataSetTestSupport.h"
#include "support/FakeDataBundlenDBase.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ICalculationThreadOwner.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/core/ZDataPoint2D.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A one-input bundle over a real data set (the dependency): row i is the set's value i, the
// aligned size is the set's size, and the input's data information is the set itself, so that
// its live and filling flags are what the calculation thread sees.
class SetBundle : public FakeDataBundlenDBase {
public:
    explicit SetBundle(ZDataSet *source)
        : mSource(source) {}

    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        if (input != 0)
            return ZData::DataError::InputIndexInvalid;
        return mSource->GetDataAtIndex(row, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZStringValue &value) const override {
        ZDataValue number;
        const ZData::DataError::Enum error = GetDataFromInput(input, row, number);
        if (error == ZData::DataError::NoError)
            value = ZStringValue(number);
        return error;
    }
    unsigned GetAlignedDataSize() const override {
        return mSizeOverride ? mSizeOverride : mSource->GetDataSize();
    }
    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 2; }
    void DisableBundleStatistics() override {}
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    void SetAlignmentOption(int) override {}
    void SetGenericTokenMode(int) override {}
    void SetLockAllInputs(bool) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void CompleteAlignment() override {}
    void PauseAlignment() override {}
    unsigned AddDataInput(const ZDataToken &) override { return 0; }
    bool ProcessAdapterToken(unsigned, const ZAdapterToken &) override { return false; }
    void SetNumberFormatterForInput(unsigned, const ZNumberFormatter &) override {}
    unsigned GetNumberOfInputs() const override { return 1; }
    ZDataToken GetDataTokenForInput(unsigned) const override { return ZDataToken::EMPTY_TOKEN; }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return input == 0 ? mSource : nullptr; }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned) const override { return nullptr; }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned, QString &unit) const override {
        unit.clear();
        return ZData::UnitType::None;
    }
    unsigned GetDataSizeForInput(unsigned input) const override { return input == 0 ? GetAlignedDataSize() : 0; }
    unsigned GetMaxDataSizeOfAllInputs(bool) const override { return GetAlignedDataSize(); }

    ZDataSet *mSource;
    unsigned mSizeOverride = 0; // a size to claim instead of the set's (0: the set's)
};

// An expression that reads x from the bundle's only input and answers what its script says;
// without a script, the point (x, 2x + 1). Beyond the bundle's rows it answers 4, as the
// calculator's expressions do. Counts its evaluations and notes any made on the GUI thread.
class ScriptedExpression : public ZCalculationSupport::ICalculationExpression {
public:
    // row, x, point to fill: the result code.
    using Script = std::function<int(unsigned row, double x, ZDataPoint2D &point)>;

    bool IsClassifiedAsAnEquation() override { return true; }
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    int OnEvaluate(const ExperimentUID &, unsigned int row, ZData::IDataBundlenD *bundle, bool,
                   ZDataPoint2D &point) override {
        ++mEvaluations;
        if (QThread::currentThread() == mGuiThread)
            ++mGuiEvaluations;
        // A slow expression, so that orders overlap: work, not a wait for a result.
        if (const int delay = mRowDelayUs.load())
            QThread::usleep(static_cast<unsigned long>(delay));
        if (!bundle || row >= bundle->GetAlignedDataSize())
            return 4;
        ZDataValue x;
        if (bundle->GetDataFromInput(0, row, x) != ZData::DataError::NoError || x.IsEmpty())
            return 1;
        if (mScript)
            return mScript(row, x.GetNumber(), point);
        point.x = x;
        point.y = ZDataValue(2.0 * x.GetNumber() + 1.0);
        return 0;
    }

    Script mScript; // set before the thread starts
    QThread *mGuiThread = QThread::currentThread();
    std::atomic<quint64> mEvaluations{0};
    std::atomic<quint64> mGuiEvaluations{0};
    std::atomic<int> mRowDelayUs{0};
};

// Records every written order with the thread it was reported on.
class RecordingOwner : public ICalculationThreadOwner {
public:
    struct Call {
        ZDataSet *set;
        unsigned start;
        unsigned end;
        QThread *thread;
    };
    bool OnWorkOrderCompleted(ZDataSet *set, unsigned int start, unsigned int end) override {
        std::scoped_lock lock(mMutex);
        mCalls.push_back({set, start, end, QThread::currentThread()});
        return mAnswer;
    }
    std::vector<Call> Calls() const {
        std::scoped_lock lock(mMutex);
        return mCalls;
    }
    size_t Count() const {
        std::scoped_lock lock(mMutex);
        return mCalls.size();
    }

    bool mAnswer = false;

private:
    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
};

// The GUI thread with a message queue, a staging folder, a dependency set and a target set.
class ZCalculationThreadTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        mSource = NewSet();
        mTarget = NewSet();
        mBundle = std::make_unique<SetBundle>(mSource.get());
    }
    void TearDown() override {
        ProcessPostedEvents();
        DataSetTest::TearDown();
    }

    std::unique_ptr<ZDataSet> NewSet() {
        return std::make_unique<ZDataSet>(ExperimentUID(), 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                          ZData::IndependentVariableType::Index, NumberCache(true),
                                          NumberCache(true), &mContainer);
    }
    // Appends the values first, first + 1, ... to a set, at rows numbered from its size.
    static void Grow(ZDataSet &set, unsigned count, double first = 0.0) {
        QVector<ZDataValue> xs, ys;
        const unsigned start = set.GetDataSize();
        for (unsigned i = 0; i < count; ++i) {
            xs << ZDataValue(double(start + i));
            ys << ZDataValue(first + i);
        }
        ASSERT_EQ(set._ModifyDataRangeAtIndex(start, xs, ys, false, true), ZData::DataError::NoError);
    }
    // Runs the GUI thread's loop until the owner was told `count` times.
    bool WaitForWrites(const RecordingOwner &owner, size_t count, int timeoutMs = 20000) {
        return ProcessEventsUntil([&] { return owner.Count() >= count; }, timeoutMs);
    }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    std::unique_ptr<ZDataSet> mSource;
    std::unique_ptr<ZDataSet> mTarget;
    std::unique_ptr<SetBundle> mBundle;
    ScriptedExpression mExpression;
    RecordingOwner mOwner;
};
