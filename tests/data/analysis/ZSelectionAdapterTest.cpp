#include "SelectionTestSupport.h"
#include "VectorAdapter.h"

#include "data/analysis/ZSelectionAdapter.h"
#include "data/analysis/ZSelectionManager.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

const ExperimentUID sScope(QUuid("{5c0be000-0000-4000-8000-0000000000c1}"));
const ZSelectionSetKey sKey(SelectionTestToken(1));
constexpr quint32 Selected = ZData::DataValueAttribute::Selected;

// Twenty values 0..19, every odd one arriving with the selected bit, read through a selection
// adapter for the scope's set of token 1.
class ZSelectionAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZSelectionManager::Shutdown();
        ZSelectionManager::Initialize();
        mManager = ZSelectionManager::Instance();
        mManager->CreateSelectionScope(sScope);
        QVector<ZDataValue> values;
        for (int i = 0; i < 20; ++i) {
            ZDataValue v(i);
            if (i % 2)
                v.SetAttributes(Selected);
            values << v;
        }
        mData.SetValues(values);
        mAdapter.AddUpstreamAdapter(&mData);
    }
    void TearDown() override {
        mAdapter.RemoveAdapter();
        ZSelectionManager::Shutdown();
    }
    ZSelectionSet &Set() { return *mManager->CreateSelectionSet(SelectionTestToken(1), sScope); }
    // The selected bits of every read kind at row `index`.
    std::vector<bool> MarksAt(unsigned index) {
        std::vector<bool> marks;
        ZDataValue v;
        EXPECT_EQ(mAdapter.GetDataAtIndex(index, v), ZData::DataError::NoError);
        marks.push_back(v.HasAttributes(Selected));
        unsigned count = 20;
        QVector<ZDataValue> block;
        EXPECT_EQ(mAdapter.GetDataRangeAtIndex(0, count, block), ZData::DataError::NoError);
        marks.push_back(block.value(int(index)).HasAttributes(Selected));
        unsigned found = 0;
        EXPECT_EQ(mAdapter.GetDataByIndependentVar(ZDataValue(index), found, v), ZData::DataError::NoError);
        marks.push_back(v.HasAttributes(Selected));
        return marks;
    }

    ZSelectionManager *mManager = nullptr;
    VectorAdapter mData;
    ZSelectionAdapter mAdapter{ZScopeAndSetReference{sScope, sKey}};
};

} // namespace

TEST_F(ZSelectionAdapterTest, Identity) {
    EXPECT_EQ(mAdapter.GetRank(), 10u);
    EXPECT_EQ(mAdapter.GetAdapterType(), ZData::DataAdapterType::Selection);
    EXPECT_EQ(mAdapter.CopyAdapter(), nullptr);
    const ZAdapterToken token = mAdapter.GetAdapterToken();
    EXPECT_EQ(token.GetAction(), ZData::AdapterTokenAction::None);
    EXPECT_EQ(token.GetAdapterType(), ZData::DataAdapterType::Selection);
    EXPECT_EQ(token.GetRank(), 10);
    EXPECT_EQ(mData.FindDataAdapter(ZData::DataAdapterType::Selection, false), &mAdapter);
}

TEST_F(ZSelectionAdapterTest, MarksByTheSetsSelections) {
    using Marks = std::vector<bool>;
    // No set: every bit cleared, also where upstream had it.
    EXPECT_EQ(MarksAt(7), Marks({false, false, false}));
    EXPECT_EQ(MarksAt(8), Marks({false, false, false}));

    // A lone value range: blocks pass unchanged, single reads are decided by index (none).
    ZSelection range = ValueSelection(0, 100);
    Set().AddSelection(range, false);
    EXPECT_EQ(MarksAt(7), Marks({false, true, false}));
    EXPECT_EQ(MarksAt(8), Marks({false, false, false}));

    ZSelection index = IndexSelection(5, 9);
    Set().AddSelection(index, false);
    EXPECT_EQ(MarksAt(7), Marks({true, true, true}));
    EXPECT_EQ(MarksAt(10), Marks({false, false, false}));
    EXPECT_EQ(MarksAt(4), Marks({false, false, false}));
    index.SetActive(false);
    ZSelectionResult result;
    Set().UpdateSelection(index, false, false, result);
    EXPECT_EQ(MarksAt(7), Marks({false, false, false}));

    // The current value is the last row; EvaluateAt has no row, so only an infinite selection marks.
    ZSelection last = IndexSelection(19, 19);
    Set().AddSelection(last, false);
    ZDataValue v;
    EXPECT_EQ(mAdapter.GetCurrentDataValue(v), ZData::DataError::NoError);
    EXPECT_TRUE(v.HasAttributes(Selected));
    EXPECT_EQ(mAdapter.EvaluateAt(ZDataValue(19.0), v), ZData::DataError::NoError);
    EXPECT_FALSE(v.HasAttributes(Selected));
    ZSelection all(ExperimentUID(QUuid::createUuid()), SelectionTestToken(1));
    all.SetInfiniteRange();
    Set().AddSelection(all, false);
    EXPECT_EQ(mAdapter.EvaluateAt(ZDataValue(2.0), v), ZData::DataError::NoError);
    EXPECT_TRUE(v.HasAttributes(Selected));

    // A set deleted and made again is found again by its reference.
    mManager->GetSelectionScope(sScope)->DeleteSelectionSet(sKey);
    EXPECT_EQ(MarksAt(19), Marks({false, false, false}));
    Set().AddSelection(IndexSelection(19, 19), false);
    EXPECT_EQ(MarksAt(19), Marks({true, true, true}));
    // Nor does a read keep marking by what a reset or a stopped manager took away.
    mManager->Reset();
    EXPECT_EQ(MarksAt(19), Marks({false, false, false}));
    mManager->CreateSelectionScope(sScope);
    Set().AddSelection(IndexSelection(19, 19), false);
    EXPECT_EQ(MarksAt(19), Marks({true, true, true}));
    ZSelectionManager::Shutdown();
    EXPECT_EQ(MarksAt(19), Marks({false, false, false}));
}

TEST_F(ZSelectionAdapterTest, ErrorsAndTheLockLimit) {
    Set().AddSelection(IndexSelection(0, 19), false);
    mData.SetError(ZData::DataError::InvalidIndex);
    ZDataValue v(3.0);
    EXPECT_EQ(mAdapter.GetDataAtIndex(3, v), ZData::DataError::InvalidIndex);
    EXPECT_FALSE(v.HasAttributes(Selected)); // untouched
    mData.SetError(ZData::DataError::NoError);

    ZSelectionAdapter alone(ZScopeAndSetReference{sScope, sKey});
    EXPECT_EQ(alone.GetDataAtIndex(0, v), ZData::DataError::NoDataConnection);
    unsigned count = 5;
    QVector<ZDataValue> block;
    EXPECT_EQ(alone.GetDataRangeAtIndex(0, count, block), ZData::DataError::NoDataConnection);

    // A read held up upstream keeps the adapter's lock; another read gives up after a second.
    mData.CloseGate();
    std::thread holder([this] {
        ZDataValue held;
        mAdapter.GetDataAtIndex(1, held);
    });
    while (!mData.SomeoneAtGate())
        std::this_thread::yield();
    QElapsedTimer timer;
    timer.start();
    ZDataValue untouched(42.0);
    EXPECT_EQ(mAdapter.GetDataAtIndex(2, untouched), ZData::DataError::UndefinedResult);
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_EQ(untouched.GetNumber(), 42.0);
    mData.OpenGate();
    holder.join();
    EXPECT_EQ(mAdapter.GetDataAtIndex(2, v), ZData::DataError::NoError);
    EXPECT_TRUE(v.HasAttributes(Selected));
}
