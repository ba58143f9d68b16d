/*
 * Holds the selections made on one data set and answers which rows or values they cover. User
 * selections and the internal runs derived from them share one list under mLock; each change to it
 * ends in ChangedLocked, which drops the cached coverage and bumps a process-wide count. The next
 * GetCoverage condenses the active selections into sorted index intervals plus a list tested by
 * value, and readers mark whole blocks from that snapshot without holding the lock. Changes are
 * announced to the container only after mLock is released, so subscribers may call back into the
 * set. Methods that take selections away first cancel the selection thread's pass.
 */
#include "data/analysis/ZSelectionSet.h"

#include "data/analysis/BlockMath.h"
#include "data/analysis/ISelectionSetContainer.h"
#include "data/analysis/ZSelectionThread.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString SelectionDataTokenText = QStringLiteral("SelectionDataToken");
const QString SelectionText = QStringLiteral("Selection");

constexpr quint32 NotSelectable = ZData::DataValueAttribute::Excluded | ZData::DataValueAttribute::NotComparable;

// Numbers that are neither empty, imaginary, NaN, excluded nor flagged incomparable.
bool IsSelectable(const ZDataValue &value) {
    const unsigned kind = value.GetKind();
    if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary)
        return false;
    return (value.GetAttributes() & NotSelectable) == 0 && !std::isnan(value.GetNumber());
}

// Both bounds count as covered: with bounds 2 and 5, the values 2 and 5 themselves are in. Callers
// check IsSelectable first.
bool CoversValue(const ZSelection &selection, const ZDataValue &value) {
    ZDataValue minimum, maximum;
    selection.GetOrderedDataRange(minimum, maximum);
    return minimum <= value && value <= maximum;
}

} // namespace

// ---- key ----

ZSelectionSetKey::~ZSelectionSetKey() = default;

void ZSelectionSetKey::Save(QDomElement &element) {
    // The token's bytes are written as base64 because raw binary cannot stand in an XML attribute.
    element.setAttribute(SelectionDataTokenText, QString::fromLatin1(mToken.ToArray().toBase64()));
}

void ZSelectionSetKey::Open(QDomElement &element) {
    // With the abort option one illegal character fails the whole decoding instead of being
    // skipped, so a damaged token is reported rather than read as a different one.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        element.attribute(SelectionDataTokenText).toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        qWarning() << "ZSelectionSetKey::Open: unreadable data token";
        mToken = ZDataToken();
        return;
    }
    mToken = ZDataToken::FromArray(decoded.decoded);
}

// Only the data source and data set IDs enter the hash; telling apart tokens that differ elsewhere
// is left to the key's equality. Keys that compare equal must agree on both IDs, or lookups in a
// scope's table would miss.
uint qHash(const ZSelectionSetKey &key, uint) {
    const ZDataToken &token = key.GetDataToken();
    return qHash(token.GetDataSourceID().ToString() + token.GetDataSetID().ToString(), 0);
}

// ---- set ----

ZSelectionSet::ZSelectionSet(const ZSelectionSetKey &key)
    : mKey(key) {}

ZSelectionSet::~ZSelectionSet() {
    // As RemoveSelection of the first selection, again and again, would announce them (the
    // internal runs of a removed selection go silently), without its cost per selection.
    CancelThreadPass();
    ZSelectionList selections;
    {
        // The list is swapped out under the lock and announced afterwards, so a subscriber that
        // queries the set meets no held lock and finds it already empty.
        std::scoped_lock lock(mLock);
        selections.swap(mSelections);
        ChangedLocked();
    }
    if (mContainer) {
        QSet<ExperimentUID> removed;
        for (const ZSelection &selection : std::as_const(selections)) {
            // A run is passed over only if its parent was announced earlier in the list. For A, a
            // run of A, then B, the container hears of A and B; a run with no parent before it is
            // announced itself.
            if (selection.IsInternal() && removed.contains(selection.GetParentID()))
                continue;
            removed.insert(selection.GetSelectionID());
            mContainer->NotifySelectionRemoved(*this, selection.GetSelectionID(), selection.GetDataToken(), selection);
        }
    }
    if (mThread && !mThread->StopWorkerThread()) {
        // A thread still reading would read freed memory: wait for it, however long.
        qWarning() << "ZSelectionSet::~ZSelectionSet: the selection thread did not end in time; waiting";
        mThread->wait();
    }
    // The thread object goes here, while the list and the lock still exist, rather than during
    // member destruction.
    mThread.reset();
}

void ZSelectionSet::SetSelectionThread(std::unique_ptr<ZSelectionThread> thread) {
    // The old thread must have ended before the assignment below destroys its object, so a stop
    // that fails is followed by a wait without limit.
    if (mThread && !mThread->StopWorkerThread())
        mThread->wait();
    mThread = std::move(thread);
}

// Does nothing without a thread. Callers in this class use it before they take mLock, so
// CancelPass does not run with that lock held; keep that order in new callers.
void ZSelectionSet::CancelThreadPass() {
    if (mThread)
        mThread->CancelPass();
}

void ZSelectionSet::AddSelection(const ZSelection &selection, bool notify) {
    {
        std::scoped_lock lock(mLock);
        // Appends without looking for an equal id; a caller that may already have stored the
        // selection needs AddOrReplaceSelection or UpdateSelection.
        mSelections.append(selection);
        ChangedLocked();
    }
    if (mContainer && notify && !selection.IsInternal())
        mContainer->NotifySelectionAdded(*this, selection, ZSelection::EMPTY_SELECTION);
}

// Silent: the container is told nothing. A replaced selection keeps its place in the list.
void ZSelectionSet::AddOrReplaceSelection(const ZSelection &selection) {
    std::scoped_lock lock(mLock);
    const int at = mSelections.FindIndexOfItem(selection.GetSelectionID());
    if (at >= 0)
        mSelections[at] = selection;
    else
        mSelections.append(selection);
    ChangedLocked();
}

// Compares the new selection with the stored one under the lock, stores it if anything relevant
// differs, and announces after unlocking. An update that changes nothing returns early, so the
// coverage stays cached and no event is raised.
void ZSelectionSet::UpdateSelection(const ZSelection &selection, bool force, bool notify, ZSelectionResult &result) {
    bool found = false;
    bool rangeChanged = false;
    bool activationChanged = false;
    ZSelection previous;
    {
        std::scoped_lock lock(mLock);
        const int at = mSelections.FindIndexOfItem(selection.GetSelectionID());
        found = at >= 0;
        if (found) {
            const ZSelection &stored = mSelections.at(at);
            // A forced update counts as a range change even with equal bounds. Without force, two
            // selections of type none, or two infinite ones, count as unchanged because no bounds
            // are compared for them.
            rangeChanged = force || stored.GetSelectionType() != selection.GetSelectionType();
            if (!rangeChanged && selection.GetSelectionType() == ZData::SelectionType::DataRange) {
                ZDataValue a0, a1, b0, b1;
                stored.GetOrderedDataRange(a0, a1);
                selection.GetOrderedDataRange(b0, b1);
                rangeChanged = !(a0 == b0) || !(a1 == b1);
            } else if (!rangeChanged && selection.GetSelectionType() == ZData::SelectionType::IndexRange) {
                unsigned a0, a1, b0, b1;
                stored.GetOrderedIndexRange(a0, a1);
                selection.GetOrderedIndexRange(b0, b1);
                rangeChanged = a0 != b0 || a1 != b1;
            }
            activationChanged = stored.IsActive() != selection.IsActive();
            // A change in excluded data alone is stored but raises no event, since neither of the
            // flags tested below is set by it.
            const bool excludedChanged = stored.HasExcludedData() != selection.HasExcludedData();
            if (!rangeChanged && !activationChanged && !excludedChanged)
                return;
            // The remembered selection is what DeleteAllSelectionsInSet took away just before this
            // update; for any other selection it is stale, and the stored copy is the previous one.
            previous = mRemembered.GetSelectionID() == selection.GetSelectionID() ? mRemembered : stored;
            // Overwrites the element that stored refers to, so previous has to be copied before
            // this.
            mSelections[at] = selection;
            ChangedLocked();
        }
    }
    if (!found) {
        // An unknown id turns the update into an addition: the container gets the added event, and
        // result is left untouched.
        AddSelection(selection, true);
        return;
    }
    if (!mContainer || selection.IsInternal())
        return;
    // The notify flag governs only this event; a change of activation is announced in either case,
    // and after the range update when both happen.
    if (rangeChanged && notify)
        mContainer->NotifySelectionUpdated(*this, selection, previous, result);
    if (activationChanged) {
        qDebug() << "Activation changed";
        mContainer->NotifySelectionActivationChanged(*this, selection, previous);
    }
}

// Only announces; the stored list and the coverage are not touched, so the caller must have stored
// the new state itself.
void ZSelectionSet::NotifyActivationChanged(const ZSelection &selection, const ZSelection &previous) {
    if (mContainer)
        mContainer->NotifySelectionActivationChanged(*this, selection, previous);
}

void ZSelectionSet::RemoveSelection(const ExperimentUID &id) {
    CancelThreadPass();
    ZSelection removed;
    {
        std::scoped_lock lock(mLock);
        const int at = mSelections.FindIndexOfItem(id);
        if (at < 0)
            return;
        removed = mSelections.at(at);
        mSelections.removeAt(at);
        ChangedLocked();
    }
    // Called after the block above has released mLock, which this method takes itself. The runs
    // are gone before the removal is announced, so subscribers see neither the selection nor
    // anything derived from it.
    DeleteInternalSelections(id);
    if (mContainer)
        mContainer->NotifySelectionRemoved(*this, id, removed.GetDataToken(), removed);
}

void ZSelectionSet::DeleteInternalSelections(const ExperimentUID &parent) {
    CancelThreadPass();
    std::scoped_lock lock(mLock);
    auto derived = [&parent](const ZSelection &s) { return s.IsInternal() && s.GetParentID() == parent; };
    // Removes the runs without announcing them and keeps the order of what remains.
    mSelections.erase(std::remove_if(mSelections.begin(), mSelections.end(), derived), mSelections.end());
    ChangedLocked();
}

// Swaps the current runs of the given parents for those found in list and leaves everything else
// alone. With parents {A}, a set of A, r3 of A, B, r4 of B and a list holding r1 and r2 of A and
// r9 of B, the result is A, B, r4, r1, r2.
void ZSelectionSet::RestoreInternalSelections(const ZSelectionList &list, const QSet<ExperimentUID> &parents) {
    if (parents.isEmpty())
        return;
    CancelThreadPass();
    auto replaced = [&parents](const ZSelection &s) { return s.IsInternal() && parents.contains(s.GetParentID()); };
    std::scoped_lock lock(mLock);
    mSelections.erase(std::remove_if(mSelections.begin(), mSelections.end(), replaced), mSelections.end());
    for (const ZSelection &selection : list)
        if (replaced(selection))
            mSelections.append(selection);
    ChangedLocked();
}

void ZSelectionSet::DeleteAllSelectionsInSet() {
    CancelThreadPass();
    std::scoped_lock lock(mLock);
    // The last user selection in the list is kept, so that a later UpdateSelection with the same
    // id can report it as the previous state. If the list holds only runs, the one remembered
    // earlier stays.
    for (const ZSelection &selection : std::as_const(mSelections))
        if (!selection.IsInternal())
            mRemembered = selection;
    // Nothing is announced here, unlike in RemoveSelection and the destructor.
    mSelections.clear();
    ChangedLocked();
}

ZSelection ZSelectionSet::GetSelection(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    const int at = mSelections.FindIndexOfItem(id);
    // An unknown id gives a default-constructed selection, not an error.
    return at >= 0 ? mSelections.at(at) : ZSelection();
}

void ZSelectionSet::GetListOfSelections(ZSelectionList &list) const {
    list.clear();
    std::scoped_lock lock(mLock);
    for (const ZSelection &selection : std::as_const(mSelections))
        if (!selection.IsInternal())
            list.append(selection);
}

void ZSelectionSet::GetListOfAllSelections(ZSelectionList &list) const {
    std::scoped_lock lock(mLock);
    list = mSelections;
}

int ZSelectionSet::GetNumberOfSelectionsInSet() const {
    std::scoped_lock lock(mLock);
    return static_cast<int>(std::count_if(mSelections.cbegin(), mSelections.cend(),
                                          [](const ZSelection &s) { return !s.IsInternal(); }));
}

bool ZSelectionSet::AnySelectionsActive() const {
    std::scoped_lock lock(mLock);
    // Internal runs count too, so one active run is enough for true.
    return std::any_of(mSelections.cbegin(), mSelections.cend(), [](const ZSelection &s) { return s.IsActive(); });
}

namespace {
// One counter for all sets and scopes in the process. It says only that something changed
// somewhere, not which set did.
std::atomic<quint64> sChangeCount{0};
} // namespace

quint64 ZSelectionSet::ChangeCount() {
    return sChangeCount.load(std::memory_order_acquire);
}

void ZSelectionSet::NoteChange() {
    // The release half pairs with the acquire load in ChangeCount: a thread that sees the new
    // number also sees what was written before the bump. Hence the count is raised after the
    // change, not before it.
    sChangeCount.fetch_add(1, std::memory_order_acq_rel);
}

// Call with mLock held and after the list was modified. Readers that still hold the old coverage
// keep it alive through their shared pointer; it is replaced, not altered.
void ZSelectionSet::ChangedLocked() {
    mCoverage.reset();
    NoteChange();
}

std::shared_ptr<const ZSelectionCoverage> ZSelectionSet::GetCoverage() const {
    std::scoped_lock lock(mLock);
    if (mCoverage)
        return mCoverage;
    auto coverage = std::make_shared<ZSelectionCoverage>();
    // True while a data range is the only entry, with no derived runs beside it. Mark then passes
    // the Selected bits through as they came instead of clearing them.
    coverage->leavesBlocksAlone =
        mSelections.size() == 1 && mSelections.first().GetSelectionType() == ZData::SelectionType::DataRange;
    std::vector<ZSelectionCoverage::Interval> ranges;
    for (const ZSelection &selection : std::as_const(mSelections)) {
        if (!selection.IsActive())
            continue;
        switch (selection.GetSelectionType()) {
        case ZData::SelectionType::IndexRange: {
            unsigned low, high;
            selection.GetOrderedIndexRange(low, high);
            // An index range opened with its ends swapped, or without ends, selects nothing.
            if (low <= high && high != ZSelection::NoIndex)
                ranges.push_back({low, high});
            break;
        }
        case ZData::SelectionType::None:
        case ZData::SelectionType::InfiniteRange:
            // These types have no row bounds to turn into intervals, so they are kept whole and
            // compared with each value.
            coverage->byValue.push_back(selection);
            break;
        case ZData::SelectionType::DataRange:
            break; // takes effect through its derived index runs
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) { return a.low < b.low; });
    for (const ZSelectionCoverage::Interval &interval : ranges) {
        std::vector<ZSelectionCoverage::Interval> &merged = coverage->intervals;
        // Joins ranges that overlap or touch: 2..5, 6..9 and 12..14 become 2..9 and 12..14, since
        // 6 <= 5 + 1 but 12 > 9 + 1. The sum is taken in 64 bits so that it cannot wrap to 0. Both
        // searches in the coverage rely on the result being ascending and disjoint.
        if (!merged.empty() && quint64(interval.low) <= quint64(merged.back().high) + 1)
            merged.back().high = std::max(merged.back().high, interval.high);
        else
            merged.push_back(interval);
    }
    mCoverage = std::move(coverage);
    return mCoverage;
}

// ---- coverage ----

bool ZSelectionCoverage::IsSelected(unsigned index, const ZDataValue &value) const {
    if (!IsSelectable(value))
        return false;
    // A value without a row index can be selected only through the list tested by value.
    if (index != ZSelection::NoIndex) {
        // Finds the first interval that starts beyond index; only the one before it can contain
        // the index. With 2..9 and 12..14, index 10 leads to 12..14, and its predecessor ends at
        // 9, so the row is not inside.
        auto after = std::upper_bound(intervals.cbegin(), intervals.cend(), index,
                                      [](unsigned i, const Interval &interval) { return i < interval.low; });
        if (after != intervals.cbegin() && index <= std::prev(after)->high)
            return true;
    }
    return std::any_of(byValue.cbegin(), byValue.cend(), [&value](const ZSelection &s) { return CoversValue(s, value); });
}

void ZSelectionCoverage::Mark(unsigned start, const ZDataValue *in, ZDataValue *out, std::size_t n) const {
    if (leavesBlocksAlone) {
        // Input and output may be the same block, in which case there is nothing to copy.
        if (in != out)
            std::copy(in, in + n, out);
        return;
    }
    constexpr quint32 Selected = ZData::DataValueAttribute::Selected;
    // The block in stretches wholly inside or wholly outside the index ranges.
    auto interval = std::lower_bound(intervals.cbegin(), intervals.cend(), start,
                                     [](const Interval &in, unsigned i) { return in.high < i; });
    // Computed in 64 bits, so a block reaching the top of the unsigned range does not wrap around.
    const quint64 end = quint64(start) + n;
    quint64 at = start;
    // For start 0, n 15 and intervals 2..9 and 12..14 the stretches are 0..1 outside, 2..9 inside,
    // 10..11 outside and 12..14 inside. No stretch is empty, so the loop always advances.
    while (at < end) {
        bool inside = false;
        quint64 stretchEnd = end;
        if (interval != intervals.cend()) {
            if (at < interval->low) {
                stretchEnd = std::min<quint64>(end, interval->low);
            } else {
                inside = true;
                stretchEnd = std::min<quint64>(end, quint64(interval->high) + 1);
                ++interval;
            }
        }
        const std::size_t from = std::size_t(at - start), length = std::size_t(stretchEnd - at);
        // The whole stretch gets one answer here, because rows inside an interval need no value
        // test and rows outside have none to pass.
        if (inside || byValue.empty()) {
            ZData::BlockMath::CopyMarkingSelectable(in + from, out + from, length, Selected, inside);
        } else {
            for (std::size_t i = from; i < from + length; ++i) {
                ZDataValue value = in[i];
                const bool selected = IsSelectable(value) &&
                                      std::any_of(byValue.cbegin(), byValue.cend(),
                                                  [&value](const ZSelection &s) { return CoversValue(s, value); });
                // The bit is cleared as well as set, so a mark left over from an earlier selection
                // does not survive.
                value.SetFlags(selected ? value.GetFlags() | Selected : value.GetFlags() & ~Selected);
                out[i] = value;
            }
        }
        at = stretchEnd;
    }
}


bool ZSelectionSet::IsDataSelected(unsigned index, const ZDataValue &value) const {
    return GetCoverage()->IsSelected(index, value);
}

void ZSelectionSet::CheckDataRangeSelected(unsigned start, QVector<ZDataValue> &values) const {
    // One snapshot serves the whole block, so all its values are judged by the same state even if
    // the selections change meanwhile. The non-const data() detaches a shared vector, leaving
    // other copies unmarked.
    GetCoverage()->Mark(start, values.data(), std::size_t(values.size()));
}

// Asks about the position alone: neither the value nor the active state is consulted, so the
// answer can differ from that of IsDataSelected.
bool ZSelectionSet::IsDataIndexSelected(unsigned index) const {
    std::scoped_lock lock(mLock);
    for (const ZSelection &selection : std::as_const(mSelections)) {
        if (selection.GetSelectionType() != ZData::SelectionType::IndexRange)
            continue;
        unsigned low, high;
        selection.GetOrderedIndexRange(low, high);
        if (low <= index && index <= high)
            return true;
    }
    return false;
}

bool ZSelectionSet::CheckForMatchingDataRange(ZSelection &selection) const {
    if (selection.GetSelectionType() != ZData::SelectionType::DataRange)
        return false;
    ZDataValue begin, end;
    selection.GetDataRange(begin, end);
    std::scoped_lock lock(mLock);
    for (const ZSelection &stored : std::as_const(mSelections)) {
        if (stored.GetSelectionType() != ZData::SelectionType::DataRange || stored.IsActive() != selection.IsActive())
            continue;
        ZDataValue storedBegin, storedEnd;
        stored.GetDataRange(storedBegin, storedEnd);
        // Begin is compared with begin and end with end, exactly. Ids are not compared, so a
        // selection already stored in this set matches itself.
        if (storedBegin == begin && storedEnd == end)
            return true;
    }
    return false;
}

bool ZSelectionSet::StopSelectionThread() {
    // Having no thread counts as stopped. The thread object stays in place either way.
    return mThread ? mThread->StopWorkerThread() : true;
}

void ZSelectionSet::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    std::scoped_lock lock(mLock);
    // Internal runs are written along with the user selections, so Open restores both.
    for (ZSelection &selection : mSelections) {
        QDomElement child = document.createElement(SelectionText);
        selection.Save(child);
        element.appendChild(child);
    }
}

void ZSelectionSet::Open(QDomElement &element) {
    for (QDomElement child = element.firstChildElement(SelectionText); !child.isNull();
         child = child.nextSiblingElement(SelectionText)) {
        ZSelection selection;
        selection.Open(child);
        // Each selection is parsed before the lock is taken, then appended to what the set already
        // holds, without an announcement.
        std::scoped_lock lock(mLock);
        mSelections.append(selection);
        ChangedLocked();
    }
}
