#pragma once

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"

#include <QVector>

class ZDataBundle;

namespace ZData::SelectionType {
enum Enum : qint32 { None = 0, DataRange = 1, IndexRange = 2, InfiniteRange = 3 };
} // namespace ZData::SelectionType

// One selection of the data of one source in one run: a span of values, a span of point indexes,
// or everything. A value type, copied freely and kept by value in lists; used by one thread at a
// time. Users make selections with the graph's selection tool; the selection thread derives
// internal ones (runs of indexes) from a user's pair of value ranges.
class ZSelection : public ISavable {
public:
    static constexpr quint32 NoIndex = 0xFFFFFFFF;

    ZSelection() = default; // null id and token, inactive, type none
    // Active, type none; the parent id is the all-zero id.
    ZSelection(const ExperimentUID &id, const ZDataToken &token);
    ZSelection(const ZSelection &other) = default;
    ZSelection &operator=(const ZSelection &other) = default;
    ~ZSelection() override;

    ExperimentUID GetSelectionID() const { return mID; }
    void SetSelectionID(const ExperimentUID &id) { mID = id; }
    ZDataToken GetDataToken() const { return mToken; }
    void SetDataToken(const ZDataToken &token) { mToken = token; }
    bool IsActive() const { return mActive; }
    void SetActive(bool active) { mActive = active; }
    bool IsInternal() const { return mInternal; }
    void SetInternal(bool internal) { mInternal = internal; }
    bool HasExcludedData() const { return mExcludedData; }
    void SetExcludedData(bool excluded) { mExcludedData = excluded; }
    bool HasReferenceIndexes() const { return mReferenceIndexes; }
    void SetReferenceIndexes(bool reference) { mReferenceIndexes = reference; }
    ExperimentUID GetParentID() const { return mParentID; }
    void SetParentID(const ExperimentUID &id) { mParentID = id; }
    ZData::SelectionType::Enum GetSelectionType() const { return mType; }
    ZDataBundle *GetOwningBundle() const { return mOwningBundle; }
    void SetOwningBundle(ZDataBundle *bundle) { mOwningBundle = bundle; }

    // True when it covers nothing: type none, a value range with an empty end, an index range
    // without an index. An infinite range is never empty.
    bool IsEmpty() const;
    // Minus to plus infinity; the flags stay.
    void SetInfiniteRange();
    // Refuses, changing nothing, a value that is not a comparable number (NaN, empty, text,
    // imaginary or flagged incomparable); nothing changes either for the range it already has.
    void SetDataRange(const ZDataValue &begin, const ZDataValue &end);
    void GetDataRange(ZDataValue &begin, ZDataValue &end) const;
    void GetOrderedDataRange(ZDataValue &minimum, ZDataValue &maximum) const;
    // The indexes as given; they are no longer in the data set's own index space.
    void SetIndexRange(unsigned int begin, unsigned int end);
    void GetIndexRange(unsigned int &begin, unsigned int &end) const;
    void GetOrderedIndexRange(unsigned int &minimum, unsigned int &maximum) const;
    // The four indexes as they are, type and flags unchanged: the selection thread records the span
    // a value range selected, and translated indexes are stored this way.
    void SetIndexes(unsigned int begin, unsigned int end, unsigned int minimum, unsigned int maximum) {
        mBeginIndex = begin;
        mEndIndex = end;
        mMinimumIndex = minimum;
        mMaximumIndex = maximum;
    }
    // Only for a value range: minimum <= value <= maximum.
    bool IsDataWithinSelectedDataRange(ZDataValue &value) const;

    // Same id and type, and the same range; index ranges from different index spaces are not
    // compared. Flags, token, parent and bundle are not compared.
    friend bool operator==(const ZSelection &a, const ZSelection &b);
    friend bool operator!=(const ZSelection &a, const ZSelection &b) { return !(a == b); }

    // Writes onto the owner's element; Open reads what Save writes and takes the indexes as the
    // data set's own. A damaged element opens as far as it is readable, never as a wider range.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    static const ZSelection EMPTY_SELECTION;

private:
    void OrderValues();
    void OrderIndexes();

    ExperimentUID mID = ZData::NullSelectionID;
    ZDataToken mToken;
    bool mActive = false;
    bool mInternal = false;
    bool mExcludedData = false;
    bool mReferenceIndexes = false;
    ExperimentUID mParentID = ZData::NullSelectionID;
    ZData::SelectionType::Enum mType = ZData::SelectionType::None;
    ZDataValue mBeginValue;
    ZDataValue mEndValue;
    ZDataValue mMinimumValue;
    ZDataValue mMaximumValue;
    quint32 mBeginIndex = NoIndex;
    quint32 mEndIndex = NoIndex;
    quint32 mMinimumIndex = NoIndex;
    quint32 mMaximumIndex = NoIndex;
    ZDataBundle *mOwningBundle = nullptr; // looks only; never saved
};

// Selections in order, as a set keeps them.
class ZSelectionList : public QVector<ZSelection> {
public:
    // The position of the first selection with that id, or -1.
    int FindIndexOfItem(const ExperimentUID &id) const;
};

// What the selection thread found for a pair of selections: the count of points both select and
// the first, last and middle of them with the two readers' values there. The indexes of a record
// with count 0 are not set.
struct ZSelectionResult {
    qint32 count = 0;
    quint32 firstIndex = ZSelection::NoIndex;
    quint32 lastIndex = ZSelection::NoIndex;
    quint32 middleIndex = ZSelection::NoIndex;
    ZDataValue firstX, firstY;
    ZDataValue lastX, lastY;
    ZDataValue middleX, middleY;

    static const ZSelectionResult EMPTY_SELECTION_RESULT;
};
