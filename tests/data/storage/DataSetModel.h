/*
 * Tests a data set by random walk: Run repeats Step and then Check until a difference, the step
 * limit or the caller ends it. Step draws an operation, and the chosen edit method draws its own
 * arguments, writes a log line, calls the set and then compares the answer with the model's. The
 * model changes after that call, so on an early return it still shows the state before the edit.
 * Recover and Reverse work on the newest entry of the transaction list, which Delete, Exclude and
 * Offset push to. The order in which choices are drawn is part of the behaviour: the same source
 * replays the same steps.
 */
#pragma once

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZStringCache.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Drives a data set through edits (appends with empty values, deletions with and without undo,
// recoveries, exclusions and their reversal, offsets, new segments) and keeps a plain model beside
// it: a list of segments holding their points as vectors. After every step the set must read
// exactly what the model holds, point for point and bit for bit. The choices come from a source
// of numbers: a seeded generator in the unit test, the fuzzer's bytes in the fuzz target.
class DataSetModel {
public:
    // Decides which storage holds x: explicit values, a fixed spacing of 0.5, or the place within
    // the segment. Index also gives the set another independent variable type; the other two are
    // time-based.
    enum class Axis { Numbers, Interval, Index };
    // Picks a number below bound (bound > 0).
    using Choice = std::function<unsigned(unsigned bound)>;

    // The set is built with one pair of storages, so the model starts with one empty segment. The
    // list must never become empty, because Append takes its back and Offset its front without
    // asking.
    DataSetModel(Axis axis, bool texts)
        : mAxis(axis)
        , mTexts(texts) {
        mSet = std::make_unique<ZDataSet>(ExperimentUID(0x33333333, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                          ZData::DataParameter::DataGroup::Enum(12), false,
                                          axis == Axis::Index ? ZData::IndependentVariableType::Index
                                                              : ZData::IndependentVariableType::Time,
                                          NewIndependent(), NewDependent(), nullptr);
        mSegments.emplace_back();
    }

    static std::string AxisName(Axis axis) {
        switch (axis) {
        case Axis::Numbers:
            return "numbers";
        case Axis::Interval:
            return "interval";
        case Axis::Index:
            return "index";
        }
        return "?";
    }

    // One edit chosen by the source; what it was goes to the log. Empty answer: the set did what
    // the model expected. Otherwise the first difference.
    std::string Step(const Choice &choose) {
        // The thresholds are cumulative weights out of 20: append 8, delete with undo 3, delete
        // without undo 1, recover 3, exclude or include 2, reverse 1, offset 1, new segment 1. A
        // draw of 11 fails the first two tests and becomes a deletion without undo. Changing a
        // weight changes what any given seed or input replays.
        const unsigned op = choose(20);
        if (op < 8)
            return Append(choose);
        if (op < 11)
            return Delete(choose, true);
        if (op < 12)
            return Delete(choose, false);
        if (op < 15)
            return Recover();
        if (op < 17)
            return Exclude(choose);
        if (op < 18)
            return Reverse();
        if (op < 19)
            return Offset(choose);
        return NewSegment();
    }

    // Steps until maxSteps or until more() says no; empty when the set kept with the model all
    // along, else the first difference with the steps that led to it.
    std::string Run(const Choice &choose, unsigned maxSteps, const std::function<bool()> &more) {
        // The limit is tested first, so more() is not asked once the steps are used up.
        for (unsigned step = 0; step < maxSteps && more(); ++step) {
            std::string error = Step(choose);
            // The full comparison runs after a step that answered as expected. After a wrong
            // answer the model may not have taken the edit, and comparing contents would just add
            // noise.
            if (error.empty())
                error = Check();
            if (error.empty())
                continue;
            error = AxisName(mAxis) + (mTexts ? " axis, texts: " : " axis, numbers: ") + error;
            // The log covers the whole life of the object, so steps from earlier Run or Step calls
            // are listed too.
            for (const std::string &line : mLog)
                error += "\n  " + line;
            return error;
        }
        return {};
    }

    // The set against the model.
    std::string Check() const {
        const unsigned size = mSet->GetDataSizeFullAccess();
        // Sizes must agree before any point is read, since the loop below takes its indexes from
        // the model.
        if (size != ModelSize())
            return "size " + std::to_string(size) + ", model " + std::to_string(ModelSize());
        // Equal totals can hide a wrong split, for example 3 + 2 points against a single segment
        // of 5, so the segment count is compared as well.
        if (mSet->GetNumberOfSegments() != static_cast<int>(mSegments.size()))
            return "segments " + std::to_string(mSet->GetNumberOfSegments()) + ", model " +
                   std::to_string(mSegments.size());
        unsigned index = 0;
        for (const Segment &segment : mSegments) {
            // index runs through the whole set while j starts again in each segment. With segments
            // of 3 and 2 points, index 3 is j = 0 of the second.
            for (std::size_t j = 0; j < segment.mPoints.size(); ++j, ++index) {
                const Point &p = segment.mPoints[j];
                ZDataValue x;
                if (mSet->GetIndependentValueAtIndexFullAccess(index, x) != ZData::DataError::NoError)
                    return "no x at " + std::to_string(index);
                // On the index axis x is derived from the current place, not from the stored mX.
                // After deleting the first of three points, the other two must read 0 and 1
                // although they were appended as 1 and 2.
                const ZDataValue wantX = mAxis == Axis::Index ? ZDataValue(static_cast<double>(j)) : p.mX;
                if (!SameBytes(x, wantX))
                    return "x at " + std::to_string(index) + ": " + Text(x) + ", model " + Text(wantX);
                if (mTexts) {
                    ZStringValue y;
                    mSet->GetDataAtIndex(index, y);
                    if (y.GetFlags() != p.mText.GetFlags() || y.GetString() != p.mText.GetString())
                        return "text at " + std::to_string(index) + ": '" + y.GetString().toStdString() +
                               "', model '" + p.mText.GetString().toStdString() + "'";
                } else {
                    ZDataValue y;
                    if (mSet->GetDataAtIndexFullAccess(index, y) != ZData::DataError::NoError)
                        return "no y at " + std::to_string(index);
                    // The model keeps the raw number and adds the segment's offset at comparison,
                    // so successive offsets do not pile up. Empty values that carry a number are
                    // shifted too: 5.0 with flags 0 under an offset of 1.5 must read 6.5, still
                    // with flags 0.
                    ZDataValue wantY(0u, p.mY.GetNumber() + segment.mOffset);
                    wantY.SetFlags(p.mY.GetFlags());
                    if (!SameBytes(y, wantY))
                        return "y at " + std::to_string(index) + ": " + Text(y) + ", model " + Text(wantY);
                }
            }
        }
        return {};
    }

private:
    struct Point {
        ZDataValue mX;
        ZDataValue mY;
        ZStringValue mText;
    };
    struct Segment {
        std::vector<Point> mPoints;
        double mOffset = 0.0; // the dependent offset of its storage
    };
    // What one deletion took from one segment. mPosition is the segment's place in the list before
    // anything was removed, mOffset the first deleted point inside it. mWhole says the segment
    // itself left the list; just then is mWholeOffset filled in, so that recovery can restore the
    // dependent offset.
    struct DeletedPart {
        std::size_t mPosition;
        std::size_t mOffset;
        std::vector<Point> mPoints;
        bool mWhole;
        double mWholeOffset;
    };
    struct Transaction {
        ZDataSet::ModifiedDataTransactionRecord::Type mType = {};
        ExperimentUID mID;
        std::vector<DeletedPart> mParts;
        // An exclusion's runs of changed indexes, split where segments meet, and what they were.
        std::vector<std::pair<unsigned, unsigned>> mRuns;
        // The state that Reverse puts back on the points in mRuns; they all had the same one,
        // since points already in the wanted state are left out.
        bool mWasExcluded = false;
    };

    // Comparing bytes lets a NaN match an identical NaN and tells 0.0 from -0.0, which == on the
    // numbers would not.
    static bool SameBytes(const ZDataValue &a, const ZDataValue &b) {
        return std::memcmp(&a, &b, sizeof(ZDataValue)) == 0;
    }
    static std::string Text(const ZDataValue &v) {
        return std::to_string(v.GetNumber()) + "/" + std::to_string(v.GetFlags());
    }
    static std::string Code(ZData::DataError::Enum code) { return ZData::DataError::ToString(code).toStdString(); }
    // An expected refusal counts as success: a deletion past the end that answers InvalidIndex
    // yields an empty string here.
    std::string Expect(const char *what, ZData::DataError::Enum got, ZData::DataError::Enum want) const {
        if (got == want)
            return {};
        return std::string(what) + " answered " + Code(got) + ", model " + Code(want);
    }

    // Makes a fresh storage at every call; the set takes ownership, so no two segments share one.
    std::unique_ptr<IDataStorage> NewIndependent() const {
        switch (mAxis) {
        case Axis::Numbers: {
            auto cache = std::make_unique<ZDataCache>(false);
            cache->Initialize(1000);
            return cache;
        }
        case Axis::Interval:
            return std::make_unique<ZIntervalCache>(0.5);
        case Axis::Index:
            return std::make_unique<ZIndexCache>();
        }
        return nullptr;
    }
    std::unique_ptr<IDataStorage> NewDependent() const {
        std::unique_ptr<ZStorageCacheBase> cache;
        if (mTexts)
            cache = std::make_unique<ZStringCache>(false);
        else
            cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(1000);
        return cache;
    }

    unsigned ModelSize() const {
        unsigned size = 0;
        for (const Segment &segment : mSegments)
            size += static_cast<unsigned>(segment.mPoints.size());
        return size;
    }
    // Points of the whole set, with the segment and place of each.
    std::pair<std::size_t, std::size_t> Locate(unsigned index) const {
        // The index is reduced by each segment passed, and empty segments are stepped over. With
        // sizes 3, 0 and 2, index 4 becomes 1, stays 1, and ends as segment 2, place 1. An index
        // past the end gives the segment count, which must not be used as a place.
        for (std::size_t s = 0; s < mSegments.size(); ++s) {
            if (index < mSegments[s].mPoints.size())
                return {s, index};
            index -= static_cast<unsigned>(mSegments[s].mPoints.size());
        }
        return {mSegments.size(), 0};
    }
    // Needs index < ModelSize(). The reference holds until segments or points are added or
    // removed.
    Point &PointAt(unsigned index) {
        const auto [s, j] = Locate(index);
        return mSegments[s].mPoints[j];
    }
    // A range: mostly small and near the end, where trailing values live; sometimes past the end.
    void PickRange(const Choice &choose, unsigned &first, unsigned &last) const {
        const unsigned size = ModelSize();
        // Adding 2 keeps the bound above zero for an empty set and makes two starts lie past the
        // end. With 10 points first is 0 to 11, so 10 and 11 must be refused.
        first = choose(size + 2);
        last = first + choose(4);
        // One time in six the short reach of 0 to 3 gives way to one of up to size + 1, which can
        // span several segments.
        if (choose(6) == 0)
            last = first + choose(size + 2);
    }

    // New points go to the last segment. The numbers drawn here are multiples of 0.25 or 0.5,
    // which doubles hold exactly, so adding offsets or spacings does not round and a bitwise
    // comparison is fair.
    std::string Append(const Choice &choose) {
        Segment &last = mSegments.back();
        Point p;
        switch (mAxis) {
        case Axis::Numbers:
            // One case in six is a bare empty x, one an empty x with a number, and four are values
            // from 0 to 99.75. They come in no order, so x may repeat or go backwards.
            switch (choose(6)) {
            case 0:
                break; // empty
            case 1:
                p.mX = ZDataValue(7.0);
                p.mX.SetFlags(0); // empty, carrying a number
                break;
            default:
                p.mX = ZDataValue(0.25 * choose(400));
            }
            break;
        // The step of 0.5 must equal the spacing NewIndependent gives the interval storage. Only
        // an empty segment may choose its start, from 0 to 19.5.
        case Axis::Interval:
            // Values on the grid: the storage computes what the model holds.
            p.mX = last.mPoints.empty() ? ZDataValue(0.5 * choose(40)) : last.mPoints.back().mX + 0.5;
            break;
        case Axis::Index:
            p.mX = ZDataValue(static_cast<double>(last.mPoints.size()));
            break;
        }
        // For texts, 0 leaves the value empty and the rest give t0 to t99. For numbers, 0 is a
        // bare empty, 1 an empty carrying 5.0, and 2 or 3 a value from -20 to 128.5.
        const unsigned kind = choose(4);
        if (mTexts) {
            if (kind != 0)
                p.mText = ZStringValue(QStringLiteral("t%1").arg(choose(100)));
        } else if (kind == 1) {
            p.mY = ZDataValue(5.0);
            p.mY.SetFlags(0);
        } else if (kind > 1) {
            p.mY = ZDataValue(1.5 * choose(100) - 20.0);
        }
        mLog.push_back("append");
        const ZData::DataError::Enum result =
            mTexts ? mSet->AppendDataValue(p.mX, p.mText) : mSet->AppendDataValue(p.mX, p.mY);
        if (result != ZData::DataError::NoError)
            return Expect("append", result, ZData::DataError::NoError);
        if (mTexts)
            p.mY = ZDataValue(p.mText); // not compared for texts
        last.mPoints.push_back(p);
        return {};
    }

    std::string Delete(const Choice &choose, bool undo) {
        unsigned first = 0;
        unsigned last = 0;
        PickRange(choose, first, last);
        mLog.push_back((undo ? "delete " : "delete without undo ") + std::to_string(first) + ".." +
                       std::to_string(last));
        ExperimentUID id;
        const ZData::DataError::Enum result = mSet->DeleteDataRange(id, first, last, undo);
        const unsigned size = ModelSize();
        // An empty model always returns here, so size - 1 below cannot wrap. A range that merely
        // ends too far is clipped: 8..15 of 10 points deletes 8..9.
        if (first >= size)
            return Expect("delete", result, ZData::DataError::InvalidIndex);
        if (result != ZData::DataError::NoError)
            return Expect("delete", result, ZData::DataError::NoError);
        const unsigned end = std::min(last, size - 1);

        // The segments the range touches; the covered ones leave unless every segment would.
        Transaction t;
        t.mType = ZDataSet::ModifiedDataTransactionRecord::Deletion;
        t.mID = id;
        unsigned start = 0;
        std::size_t covered = 0;
        // Deleting 2..5 from segments of 3, 2 and 4 points gives three parts: offset 2 of the
        // first with one point, all of the second, and offset 0 of the third with one point.
        for (std::size_t s = 0; s < mSegments.size(); ++s) {
            const unsigned n = static_cast<unsigned>(mSegments[s].mPoints.size());
            // Empty segments are never part of a deletion. The test for n also keeps start + n - 1
            // from wrapping when both are 0.
            if (n > 0 && start + n - 1 >= first && start <= end) {
                const unsigned from = std::max(first, start);
                const unsigned to = std::min(end, start + n - 1);
                DeletedPart part{s, from - start, {}, from == start && to == start + n - 1, 0.0};
                covered += part.mWhole ? 1 : 0;
                part.mPoints.assign(mSegments[s].mPoints.begin() + (from - start),
                                    mSegments[s].mPoints.begin() + (to - start + 1));
                t.mParts.push_back(part);
            }
            start += n;
        }
        // With every segment covered, the last one stays in the list, emptied. An empty segment is
        // not counted as covered, so where one exists all the covered segments can go.
        if (covered == mSegments.size())
            t.mParts.back().mWhole = false;
        // Parts are applied from back to front, so erasing a segment does not shift the places of
        // those still to come.
        for (auto it = t.mParts.rbegin(); it != t.mParts.rend(); ++it) {
            Segment &segment = mSegments[it->mPosition];
            if (it->mWhole) {
                it->mWholeOffset = segment.mOffset;
                mSegments.erase(mSegments.begin() + static_cast<std::ptrdiff_t>(it->mPosition));
            } else {
                segment.mPoints.erase(segment.mPoints.begin() + static_cast<std::ptrdiff_t>(it->mOffset),
                                      segment.mPoints.begin() +
                                          static_cast<std::ptrdiff_t>(it->mOffset + it->mPoints.size()));
            }
        }
        if (undo) {
            if (id.IsNull())
                return "a deletion with undo recorded nothing";
            mTransactions.push_back(std::move(t));
        } else if (!id.IsNull()) {
            return "a deletion without undo recorded a transaction";
        }
        return {};
    }

    // Tries the newest record, or a null ID when there is none. If that record is not a deletion
    // the set must refuse, and the record stays.
    std::string Recover() {
        const ExperimentUID id = mTransactions.empty() ? ExperimentUID() : mTransactions.back().mID;
        mLog.push_back("recover");
        const ZData::DataError::Enum result = mSet->RecoverDeletedDataBlock(id);
        if (mTransactions.empty() ||
            mTransactions.back().mType != ZDataSet::ModifiedDataTransactionRecord::Deletion)
            return Expect("recover", result, ZData::DataError::TransactionIDNotFound);
        Transaction &t = mTransactions.back();
        // The model's rule: parts go back by segment place, in list order; a part whose place or
        // offset no longer exists refuses the whole recovery.
        std::size_t wholeBefore = 0;
        // Checks the whole record before anything is changed. wholeBefore counts the segments that
        // will be back by the time a part is applied, so a place is reduced by it to find the
        // segment in today's list. For the deletion of 2..5 from 3, 2 and 4 points, the third part
        // has place 2 and is looked up at 1. Later deletions without undo can make a record stop
        // fitting.
        bool fits = true;
        for (const DeletedPart &part : t.mParts) {
            if (part.mWhole) {
                fits = fits && part.mPosition <= mSegments.size() + wholeBefore;
                ++wholeBefore;
                continue;
            }
            fits = fits && part.mPosition >= wholeBefore && part.mPosition - wholeBefore < mSegments.size() &&
                   part.mOffset <= mSegments[part.mPosition - wholeBefore].mPoints.size();
        }
        if (!fits)
            return Expect("recover", result, ZData::DataError::InvalidOperation);
        if (result != ZData::DataError::NoError)
            return Expect("recover", result, ZData::DataError::NoError);
        // Ascending order matters: each segment put back makes the following places right again,
        // so mPosition is used here without the correction made in the check.
        for (const DeletedPart &part : t.mParts) {
            if (part.mWhole) {
                Segment segment;
                segment.mPoints = part.mPoints;
                segment.mOffset = part.mWholeOffset;
                mSegments.insert(mSegments.begin() + static_cast<std::ptrdiff_t>(part.mPosition), segment);
            } else {
                std::vector<Point> &points = mSegments[part.mPosition].mPoints;
                points.insert(points.begin() + static_cast<std::ptrdiff_t>(part.mOffset), part.mPoints.begin(),
                              part.mPoints.end());
            }
        }
        mTransactions.pop_back();
        return {};
    }

    std::string Exclude(const Choice &choose) {
        unsigned first = 0;
        unsigned last = 0;
        PickRange(choose, first, last);
        const bool exclude = choose(3) != 0;
        mLog.push_back((exclude ? "exclude " : "include ") + std::to_string(first) + ".." + std::to_string(last));
        ExperimentUID id;
        const ZData::DataError::Enum result =
            exclude ? mSet->ExcludeDataRange(id, first, last) : mSet->IncludeDataRange(id, first, last);
        const unsigned size = ModelSize();
        if (first >= size)
            return Expect("exclusion", result, ZData::DataError::InvalidIndex);
        if (result != ZData::DataError::NoError)
            return Expect("exclusion", result, ZData::DataError::NoError);
        // The record is kept even if no point changes; its empty list of runs is what makes
        // Reverse expect a refusal.
        Transaction t;
        t.mType = ZDataSet::ModifiedDataTransactionRecord::Exclusion;
        t.mID = id;
        t.mWasExcluded = !exclude;
        std::size_t runSegment = mSegments.size();
        for (unsigned i = first; i <= std::min(last, size - 1); ++i) {
            const std::size_t segment = Locate(i).first;
            Point &p = PointAt(i);
            const unsigned flags = mTexts ? p.mText.GetFlags() : p.mY.GetFlags();
            if (static_cast<bool>(flags & ZData::DataValueAttribute::Excluded) == exclude)
                continue;
            // Excluding 1..4 over segments of 3 and 2 points, none excluded before, gives the runs
            // 1..2 and 3..4. A point already in the wanted state also ends a run, and Reverse will
            // leave it alone.
            if (!t.mRuns.empty() && t.mRuns.back().second + 1 == i && runSegment == segment)
                t.mRuns.back().second = i;
            else
                t.mRuns.emplace_back(i, i);
            runSegment = segment;
            SetExcluded(p, exclude);
        }
        mTransactions.push_back(std::move(t));
        return {};
    }

    // Changes the one bit and keeps the other flags, so an empty value stays empty. Text sets keep
    // the flag on mText, the member Check reads for them.
    void SetExcluded(Point &p, bool excluded) {
        const unsigned bit = ZData::DataValueAttribute::Excluded;
        if (mTexts)
            p.mText.SetFlags(excluded ? p.mText.GetFlags() | bit : p.mText.GetFlags() & ~bit);
        else
            p.mY.SetFlags(excluded ? p.mY.GetFlags() | bit : p.mY.GetFlags() & ~bit);
    }

    std::string Reverse() {
        const ExperimentUID id = mTransactions.empty() ? ExperimentUID() : mTransactions.back().mID;
        mLog.push_back("reverse exclusion");
        const ZData::DataError::Enum result = mSet->ReverseIncludeExcludeTransaction(id);
        if (mTransactions.empty() ||
            mTransactions.back().mType != ZDataSet::ModifiedDataTransactionRecord::Exclusion)
            return Expect("reverse", result, ZData::DataError::TransactionIDNotFound);
        const unsigned size = ModelSize();
        const Transaction &t = mTransactions.back();
        // Runs that lie past the end now: nothing changes, the record stays for another try.
        for (const auto &[from, to] : t.mRuns) {
            if (from >= size)
                return Expect("reverse", result, ZData::DataError::InvalidIndex);
        }
        // A record that changed nothing has nothing to reverse.
        const ZData::DataError::Enum want =
            t.mRuns.empty() ? ZData::DataError::TransactionIDNotFound : ZData::DataError::NoError;
        for (const auto &[from, to] : t.mRuns) {
            for (unsigned i = from; i <= std::min(to, size - 1); ++i)
                SetExcluded(PointAt(i), t.mWasExcluded);
        }
        // t refers to the record dropped here, so want had to be worked out before. A record
        // without runs is dropped as well, although the set refuses it.
        mTransactions.pop_back();
        return Expect("reverse", result, want);
    }

    std::string Offset(const Choice &choose) {
        const double offset = 0.5 * choose(8) - 1.0;
        mLog.push_back("offset " + std::to_string(offset));
        const ZData::DataError::Enum result = mSet->_OffsetDependentValues(offset, false);
        if (mTexts)
            return Expect("offset", result, ZData::DataError::InvalidOperation);
        if (result != ZData::DataError::NoError)
            return Expect("offset", result, ZData::DataError::NoError);
        // The first segment's offset decides whether anything changes; then every segment takes it.
        if (mSegments.front().mOffset == offset)
            return {};
        for (Segment &segment : mSegments)
            segment.mOffset = offset;
        // Neither Recover nor Reverse removes this kind of record. While it is on top both must
        // answer TransactionIDNotFound, and the records beneath it stay out of reach.
        Transaction t;
        t.mType = ZDataSet::ModifiedDataTransactionRecord::Offset;
        t.mID = ExperimentUID(0x44444444, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); // not undoable
        mTransactions.push_back(std::move(t));
        return {};
    }

    std::string NewSegment() {
        mLog.push_back("new segment");
        // The dependent storage comes first here, but second in the set's constructor. Both
        // arguments have the same type, so the compiler would not notice a swap.
        mSet->AddNewSegment(NewDependent(), NewIndependent());
        mSegments.emplace_back();
        return {};
    }

    Axis mAxis;
    bool mTexts;
    std::unique_ptr<ZDataSet> mSet;
    std::vector<Segment> mSegments;
    std::vector<Transaction> mTransactions;
    std::vector<std::string> mLog;
};
