/*
 * Builds chains of bare adapters and checks how they order, link, refuse, unlink, pass on events
 * and keep their rank through XML. A chain runs from the data end, reached with GetLastAdapter,
 * down through the downstream links to a ZDataInput, and ranks rise along that way. The expected
 * order for random insertions comes from Python, so the chain is compared with an independent
 * sort. Adapters are owned either by the test or by the input once linked, so each test has to
 * settle that before its locals go out of scope.
 */
#include "data/bundles/ZDataAdapter.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QRandomGenerator>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

// An adapter that changes nothing, of a chosen rank; the kind code tells instances apart.
class PlainAdapter : public ZDataAdapter {
public:
    // The rank goes to the base class and decides the place in a chain; the tag has no influence
    // on the order.
    explicit PlainAdapter(unsigned rank, int tag = 0)
        : ZDataAdapter(rank)
        , mTag(tag) {}
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override {
        // A tag of 0 makes the adapter answer as an Offset adapter. Any other tag is returned as
        // the type itself, so FindDataAdapter can look for one instance: tag 2001 is found as type
        // 2001.
        return ZData::DataAdapterType::Enum(mTag == 0 ? int(ZData::DataAdapterType::Offset) : mTag);
    }
    ZAdapterToken GetAdapterToken() const override {
        return ZAdapterToken(ZData::AdapterTokenAction::None, GetAdapterType(), int(GetRank()));
    }
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

    int mTag;
};

// The ranks from the data end to the input.
std::vector<unsigned> RanksUpstreamToDownstream(ZDataAdapter &downstreamEnd) {
    std::vector<unsigned> ranks;
    // The walk begins at the far upstream end and stops after the adapter without a downstream
    // neighbour, so the end adapter's own rank is the last entry.
    for (ZDataAdapter *a = downstreamEnd.GetLastAdapter(true); a; a = a->GetDownstreamAdapter())
        ranks.push_back(a->GetRank());
    return ranks;
}

// Counts the data-changed events an adapter raises, with their senders.
class ChangeListener : public ZEventHandlerHost {
public:
    explicit ChangeListener(ZData::IDataRead &reader) {
        reader.DataChanged.AddDelegate(
            ZTwoArgDelegate<ChangeListener, ChangeListener, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(
                this, &ChangeListener::OnChanged));
    }
    // Kept in order of arrival, one entry for each event, so one comparison shows both who sent an
    // event and how often it came.
    std::vector<ZData::IDataRead *> mSenders;

private:
    void OnChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &) { mSenders.push_back(&sender); }
};

} // namespace

// Every insertion order of the ranks the system uses, repeats included, gives the order Python's
// bisect.insort_right gives: equal ranks stand newest downstream.
TEST(ZDataAdapterChain, RankOrderMatchesInsortRight) {
    // 1, 45 and 50 stand here twice, which makes equal ranks in one sequence more likely; ties are
    // the case where insertion order matters.
    const std::vector<unsigned> pool = {0, 1, 2, 3, 4, 10, 45, 46, 50, 75, 300, 1, 45, 50};
    // The fixed seed yields the same sequences on every run, so a failure can be repeated.
    QRandomGenerator random(49);
    QStringList sequences;
    std::vector<std::vector<unsigned>> orders;
    for (int run = 0; run < 60; ++run) {
        std::vector<unsigned> order;
        // bounded(12) gives 0 to 11, so lengths run from 1 to 12. An empty sequence must not
        // occur: Python's int('') would raise an error.
        const int length = 1 + int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            order.push_back(pool[random.bounded(int(pool.size()))]);
        orders.push_back(order);
        QStringList numbers;
        for (unsigned r : order)
            numbers << QString::number(r);
        sequences << numbers.join(',');
    }
    QByteArray out;
    // One Python process sorts all the sequences: each is one argument such as 50,1,50 and comes
    // back as one line, 1,50,50, in the same order.
    ASSERT_TRUE(RunPython(QStringLiteral("import bisect,sys\n"
                                         "for seq in sys.argv[1:]:\n"
                                         "    chain=[]\n"
                                         "    for r in map(int, seq.split(',')):\n"
                                         "        bisect.insort_right(chain, r)\n"
                                         "    print(','.join(map(str, chain)))\n"),
                          &out, sequences))
        << out.constData();
    // Without trimming, the newline after the last line would add an empty entry and the size
    // check below would fail.
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), int(orders.size()));
    for (std::size_t run = 0; run < orders.size(); ++run) {
        SCOPED_TRACE(sequences[int(run)].toStdString());
        ZDataInput input;
        std::vector<std::unique_ptr<PlainAdapter>> adapters;
        for (std::size_t i = 0; i < orders[run].size(); ++i) {
            // The tag records the insertion position, 2000 for the first adapter, 2001 for the
            // second, so that the walk below can tell adapters of equal rank apart.
            adapters.push_back(std::make_unique<PlainAdapter>(orders[run][i], 2000 + int(i)));
            input.AddUpstreamAdapter(adapters.back().get());
        }
        QStringList got;
        std::vector<int> tags;
        // The loop ends before the input itself: its rank is not in Python's list, and the cast to
        // PlainAdapter would be invalid for it.
        for (ZDataAdapter *a = input.GetLastAdapter(true); a != &input; a = a->GetDownstreamAdapter()) {
            got << QString::number(a->GetRank());
            tags.push_back(static_cast<PlainAdapter *>(a)->mTag);
        }
        EXPECT_EQ(got.join(','), QString::fromLatin1(expected[int(run)]));
        // Equal ranks: the one added later stands further downstream.
        for (std::size_t i = 1; i < tags.size(); ++i) {
            // Taking 2000 off a tag gives the insertion position and with it the rank. For the
            // order 50,1,50 the walk meets tags 2001, 2000, 2002; the last two share rank 50, and
            // 2000 before 2002 is the order wanted.
            const unsigned rankBefore = orders[run][std::size_t(tags[i - 1] - 2000)];
            const unsigned rankAfter = orders[run][std::size_t(tags[i] - 2000)];
            if (rankBefore == rankAfter) {
                EXPECT_LT(tags[i - 1], tags[i]);
            }
        }
        // Up to the releases below, the unique_ptrs still hold the pointers the input deletes
        // here. Without those releases each adapter would be deleted twice.
        input.DeleteAllAdapters();
        for (auto &a : adapters)
            a.release(); // the input deleted them
    }
}

// The taker has rank 50, so 50 and 75 are both refused and neither side is left with a half-made
// link. A rank of 10 is still accepted after the refusals.
TEST(ZDataAdapterChain, ARankNotBelowTheTakersIsRefusedAndLogged) {
    PlainAdapter taker(50), same(50), higher(75), lower(10);
    MessageCapture capture;
    taker.AddUpstreamAdapter(&same);
    taker.AddUpstreamAdapter(&higher);
    taker.AddUpstreamAdapter(nullptr);
    EXPECT_EQ(taker.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(same.GetDownstreamAdapter(), nullptr);
    // The whole list is compared, so it also shows that adding null is ignored without a message.
    EXPECT_EQ(capture.Texts(), QStringList({"ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = 50d, added pri = 50d",
                                            "ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = 50d, added pri = 75d"}));
    taker.AddUpstreamAdapter(&lower);
    EXPECT_EQ(taker.GetUpstreamAdapter(), &lower);
    EXPECT_EQ(lower.GetDownstreamAdapter(), &taker);
    // The adapters live on the stack, so the link is undone before their destructors run.
    lower.RemoveAdapter();
}

// With no neighbours at all, sizes are 0, the data info is null, reads and edits report
// NoDataConnection, and index searches give the largest unsigned value.
TEST(ZDataAdapterChain, AnUnlinkedAdapterAnswersWithoutData) {
    PlainAdapter alone(50);
    ZDataValue value(5.0), x(1.0);
    ZStringValue text(QStringLiteral("t"));
    // The sizes start at 7 so that the zero sum below can only come from GetPreviewDataInfo
    // writing both of them.
    unsigned count = 10, index = 3, size = 7, nonPreview = 7;
    QVector<ZDataValue> values{ZDataValue(1.0)};
    ExperimentUID transaction;
    EXPECT_EQ(alone.GetDataSize(), 0u);
    EXPECT_EQ(alone.GetNonPreviewDataSize(), 0u);
    alone.GetPreviewDataInfo(size, nonPreview);
    EXPECT_EQ(size + nonPreview, 0u);
    EXPECT_EQ(alone.GetDataInfo(), nullptr);
    EXPECT_EQ(alone.GetDataAtIndex(0, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.GetDataAtIndex(0, text), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.GetDataByIndependentVar(x, index, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.GetCurrentPreviewDataValue(value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.EvaluateAt(x, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(alone.GetAbsoluteDataTime(0, value), ZData::DataError::NoDataConnection);
    // 0 would be a valid row, so a failed search is told by 0xFFFFFFFF instead.
    EXPECT_EQ(alone.GetIndexOfNearestIndependentValue(x, true, false), 0xFFFFFFFFu);
    EXPECT_EQ(alone.GetIndexOfIndependentData(x), 0xFFFFFFFFu);
    ZData::IDataEdit &edit = alone;
    EXPECT_EQ(edit.SetDataAtIndex(0, x, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(edit.AppendDataRange(values, values), ZData::DataError::NoDataConnection);
    EXPECT_EQ(edit.ClearAllData(), ZData::DataError::NoDataConnection);
    EXPECT_EQ(edit.DeleteDataRange(transaction, 0, 1, true), ZData::DataError::NoDataConnection);
    EXPECT_EQ(edit.ReverseIncludeExcludeTransaction(transaction), ZData::DataError::NoDataConnection);
}

TEST(ZDataAdapterChain, RemovingAMiddleAdapterJoinsItsNeighbours) {
    ZDataInput input;
    auto *low = new PlainAdapter(1, 2001);
    auto *middle = new PlainAdapter(50, 2002);
    auto *high = new PlainAdapter(300, 2003);
    // Added as 50, 300, 1, which is neither the final order nor its reverse, so the chain has to
    // sort by rank. The casts give the braced list one element type.
    for (ZDataAdapter *a : {static_cast<ZDataAdapter *>(middle), static_cast<ZDataAdapter *>(high),
                            static_cast<ZDataAdapter *>(low)})
        input.AddUpstreamAdapter(a);
    EXPECT_EQ(RanksUpstreamToDownstream(input), (std::vector<unsigned>{1, 50, 300, ZDataAdapter::sInputRank}));
    // A linked adapter keeps its rank; FindDataAdapter starts with the adapter itself.
    middle->SetRank(7);
    EXPECT_EQ(middle->GetRank(), 50u);
    EXPECT_EQ(middle->FindDataAdapter(ZData::DataAdapterType::Enum(2002), true), middle);
    EXPECT_EQ(input.FindDataAdapter(ZData::DataAdapterType::Enum(2001), true), low);
    // With false as second argument, the search from the input does not reach the adapter that the
    // same search with true has just found.
    EXPECT_EQ(input.FindDataAdapter(ZData::DataAdapterType::Enum(2001), false), nullptr);

    middle->RemoveAdapter();
    EXPECT_EQ(high->GetUpstreamAdapter(), low);
    EXPECT_EQ(low->GetDownstreamAdapter(), high);
    EXPECT_EQ(middle->GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(middle->GetDownstreamAdapter(), nullptr);
    // The same call was ignored while the adapter was linked; now that it stands alone the rank
    // changes from 50 to 7.
    middle->SetRank(7);
    EXPECT_EQ(middle->GetRank(), 7u);
    delete middle;
    // Events of the upstream neighbour now reach the downstream one, and the input in the end.
    ChangeListener listener(input);
    ZData::ZDataChangedEventArgs args(0, 0, ZData::DataValueChangeAction::Modified);
    // Raised at the upstream end, the event passes through high. The listener on the input sees it
    // once, with high as sender rather than low or the input.
    low->OnDataValuesChanged(*low, args);
    EXPECT_EQ(listener.mSenders, std::vector<ZData::IDataRead *>{high});
    // The input is the chain's end: it takes no downstream neighbour and cannot be removed.
    PlainAdapter after(1);
    // This call and the next must leave the chain as it was, with high still directly above the
    // input.
    input.AddDownstreamAdapter(&after);
    input.RemoveAdapter();
    EXPECT_EQ(after.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(input.GetUpstreamAdapter(), high);
    EXPECT_FALSE(input.CanBeRemoved());
}

TEST(ZDataAdapterChain, RankIsSavedAndOpenedWithinTheInputsRank) {
    struct Case {
        const char *attribute; // null: none
        unsigned rank;
    };
    // Each adapter starts with rank 50, so 50 means the attribute was not taken. "0" is a real
    // rank and not a failed parse, and 2147483646 is accepted while 2147483647 is not.
    const Case cases[] = {
        {"75", 75},        {"0", 0},          {nullptr, 50},   {"", 50},           {"abc", 50},
        {"-1", 50},        {"2147483646", 2147483646u}, {"2147483647", 50}, {"99999999999", 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute ? c.attribute : "(none)");
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
        if (c.attribute)
            element.setAttribute(QStringLiteral("DataAdapterRank"), QString::fromLatin1(c.attribute));
        PlainAdapter adapter(50);
        MessageCapture quiet;
        adapter.Open(element);
        EXPECT_EQ(adapter.GetRank(), c.rank);
        // Saving goes into a fresh element, so the attribute read back was written by Save and is
        // not left over from the one that was opened.
        QDomElement saved = document.createElement(QStringLiteral("DataAdapter"));
        adapter.Save(saved);
        EXPECT_EQ(saved.attribute(QStringLiteral("DataAdapterRank")), QString::number(c.rank));
    }
    // A linked adapter keeps its place.
    ZDataInput input;
    PlainAdapter linked(50);
    input.AddUpstreamAdapter(&linked);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
    element.setAttribute(QStringLiteral("DataAdapterRank"), QStringLiteral("10"));
    // The rank 10 in the element would be valid for an adapter standing alone; here it would
    // contradict the place already taken, so 50 stays.
    linked.Open(element);
    EXPECT_EQ(linked.GetRank(), 50u);
    linked.RemoveAdapter();
}
