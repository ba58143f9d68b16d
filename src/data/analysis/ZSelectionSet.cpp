#include "data/analysis/ZSelectionSet.h"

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

bool CoversValue(const ZSelection &selection, const ZDataValue &value) {
    ZDataValue minimum, maximum;
    selection.GetOrderedDataRange(minimum, maximum);
    return minimum <= value && value <= maximum;
}

} // namespace

// ---- key ----

ZSelectionSetKey::~ZSelectionSetKey() = default;

void ZSelectionSetKey::Save(QDomElement &element) {
    element.setAttribute(SelectionDataTokenText, QString::fromLatin1(mToken.ToArray().toBase64()));
}

void ZSelectionSetKey::Open(QDomElement &element) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        element.attribute(SelectionDataTokenText).toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        qWarning() << "ZSelectionSetKey::Open: unreadable data token";
        mToken = ZDataToken();
        return;
    }
    mToken = ZDataToken::FromArray(decoded.decoded);
}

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
        std::scoped_lock lock(mLock);
        selections.swap(mSelections);
        mCoverageStale = true;
    }
    if (mContainer) {
        QSet<ExperimentUID> removed;
        for (const ZSelection &selection : std::as_const(selections)) {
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
    mThread.reset();
}

void ZSelectionSet::SetSelectionThread(std::unique_ptr<ZSelectionThread> thread) {
    if (mThread && !mThread->StopWorkerThread())
        mThread->wait();
    mThread = std::move(thread);
}

void ZSelectionSet::CancelThreadPass() {
    if (mThread)
        mThread->CancelPass();
}

void ZSelectionSet::AddSelection(const ZSelection &selection, bool notify) {
    {
        std::scoped_lock lock(mLock);
        mSelections.append(selection);
        mCoverageStale = true;
    }
    if (mContainer && notify && !selection.IsInternal())
        mContainer->NotifySelectionAdded(*this, selection, ZSelection::EMPTY_SELECTION);
}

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
            const bool excludedChanged = stored.HasExcludedData() != selection.HasExcludedData();
            if (!rangeChanged && !activationChanged && !excludedChanged)
                return;
            // The remembered selection is what DeleteAllSelectionsInSet took away just before this
            // update; for any other selection it is stale, and the stored copy is the previous one.
            previous = mRemembered.GetSelectionID() == selection.GetSelectionID() ? mRemembered : stored;
            mSelections[at] = selection;
            mCoverageStale = true;
        }
    }
    if (!found) {
        AddSelection(selection, true);
        return;
    }
    if (!mContainer || selection.IsInternal())
        return;
    if (rangeChanged && notify)
        mContainer->NotifySelectionUpdated(*this, selection, previous, result);
    if (activationChanged) {
        qDebug() << "Activation changed";
        mContainer->NotifySelectionActivationChanged(*this, selection, previous);
    }
}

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
        mCoverageStale = true;
    }
    DeleteInternalSelections(id);
    if (mContainer)
        mContainer->NotifySelectionRemoved(*this, id, removed.GetDataToken(), removed);
}

void ZSelectionSet::DeleteInternalSelections(const ExperimentUID &parent) {
    CancelThreadPass();
    std::scoped_lock lock(mLock);
    auto derived = [&parent](const ZSelection &s) { return s.IsInternal() && s.GetParentID() == parent; };
    mSelections.erase(std::remove_if(mSelections.begin(), mSelections.end(), derived), mSelections.end());
    mCoverageStale = true;
}

void ZSelectionSet::DeleteAllSelectionsInSet() {
    CancelThreadPass();
    std::scoped_lock lock(mLock);
    for (const ZSelection &selection : std::as_const(mSelections))
        if (!selection.IsInternal())
            mRemembered = selection;
    mSelections.clear();
    mCoverageStale = true;
}

ZSelection ZSelectionSet::GetSelection(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    const int at = mSelections.FindIndexOfItem(id);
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
    return std::any_of(mSelections.cbegin(), mSelections.cend(), [](const ZSelection &s) { return s.IsActive(); });
}

void ZSelectionSet::RebuildCoverage() const {
    mCoverage.clear();
    mByValue.clear();
    for (const ZSelection &selection : std::as_const(mSelections)) {
        if (!selection.IsActive())
            continue;
        switch (selection.GetSelectionType()) {
        case ZData::SelectionType::IndexRange: {
            unsigned low, high;
            selection.GetOrderedIndexRange(low, high);
            // An index range opened with its ends swapped, or without ends, selects nothing.
            if (low <= high && high != ZSelection::NoIndex)
                mCoverage.push_back({low, high});
            break;
        }
        case ZData::SelectionType::None:
        case ZData::SelectionType::InfiniteRange:
            mByValue.push_back(selection);
            break;
        case ZData::SelectionType::DataRange:
            break; // takes effect through its derived index runs
        }
    }
    std::sort(mCoverage.begin(), mCoverage.end(), [](const Interval &a, const Interval &b) { return a.low < b.low; });
    std::vector<Interval> merged;
    for (const Interval &interval : mCoverage) {
        if (!merged.empty() && quint64(interval.low) <= quint64(merged.back().high) + 1)
            merged.back().high = std::max(merged.back().high, interval.high);
        else
            merged.push_back(interval);
    }
    mCoverage.swap(merged);
    mCoverageStale = false;
}

bool ZSelectionSet::CoversIndex(unsigned index) const {
    auto after = std::upper_bound(mCoverage.cbegin(), mCoverage.cend(), index,
                                  [](unsigned i, const Interval &interval) { return i < interval.low; });
    return after != mCoverage.cbegin() && index <= std::prev(after)->high;
}

bool ZSelectionSet::IsDataSelected(unsigned index, const ZDataValue &value) const {
    if (!IsSelectable(value))
        return false;
    std::scoped_lock lock(mLock);
    if (mCoverageStale)
        RebuildCoverage();
    if (index != ZSelection::NoIndex && CoversIndex(index))
        return true;
    return std::any_of(mByValue.cbegin(), mByValue.cend(), [&value](const ZSelection &s) { return CoversValue(s, value); });
}

void ZSelectionSet::CheckDataRangeSelected(unsigned start, QVector<ZDataValue> &values) const {
    std::scoped_lock lock(mLock);
    if (mSelections.size() == 1 && mSelections.first().GetSelectionType() == ZData::SelectionType::DataRange)
        return;
    if (mCoverageStale)
        RebuildCoverage();
    auto interval = std::upper_bound(mCoverage.cbegin(), mCoverage.cend(), start,
                                     [](unsigned i, const Interval &in) { return i < in.low; });
    if (interval != mCoverage.cbegin() && start <= std::prev(interval)->high)
        --interval;
    ZDataValue *data = values.data();
    const int n = values.size();
    for (int i = 0; i < n; ++i) {
        ZDataValue &value = data[i];
        const quint64 index = quint64(start) + quint64(i);
        while (interval != mCoverage.cend() && interval->high < index)
            ++interval;
        if (!IsSelectable(value))
            continue;
        bool selected = interval != mCoverage.cend() && interval->low <= index;
        if (!selected && !mByValue.empty())
            selected = std::any_of(mByValue.cbegin(), mByValue.cend(),
                                   [&value](const ZSelection &s) { return CoversValue(s, value); });
        if (selected)
            value.SetAttributes(ZData::DataValueAttribute::Selected);
        else
            value.ClearAttributes(ZData::DataValueAttribute::Selected);
    }
}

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
        if (storedBegin == begin && storedEnd == end)
            return true;
    }
    return false;
}

bool ZSelectionSet::StopSelectionThread() {
    return mThread ? mThread->StopWorkerThread() : true;
}

void ZSelectionSet::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    std::scoped_lock lock(mLock);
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
        std::scoped_lock lock(mLock);
        mSelections.append(selection);
        mCoverageStale = true;
    }
}
