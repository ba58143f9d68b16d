/*
 * Holds one selection as a type and two pairs of ends, begin and end as given and minimum and
 * maximum in order, and keeps the pairs in step. The setters switch between a span of values, a
 * span of indexes and everything, and empty the ends the new type has no use for. Tests and
 * comparisons use the ordered pair, while saving writes the pair as given, so opening has to
 * rebuild the order. The highest 32-bit index stands for no index, so it can never name a point.
 */
#include "data/analysis/ZSelection.h"

#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

#include <limits>

const ZSelection ZSelection::EMPTY_SELECTION;
const ZSelectionResult ZSelectionResult::EMPTY_SELECTION_RESULT;

namespace {

// Save and Open share these names; with one changed, documents already written lose that attribute
// or element when opened.
const QString SelectionIDText = QStringLiteral("SelectionID");
const QString SelectionDataTokenText = QStringLiteral("SelectionDataToken");
const QString SelectionActiveText = QStringLiteral("SelectionActive");
const QString SelectionInternalText = QStringLiteral("SelectionInternal");
const QString SelectionTypeText = QStringLiteral("SelectionType");
const QString SelectionBeginValueText = QStringLiteral("SelectionBeginValue");
const QString SelectionEndValueText = QStringLiteral("SelectionEndValue");
const QString SelectionBeginIndexText = QStringLiteral("SelectionBeginIndex");
const QString SelectionEndIndexText = QStringLiteral("SelectionEndIndex");

// Decides what SetDataRange accepts: an end that does not compare would leave OrderValues and the
// range test without a meaningful order.
bool IsRangeEnd(const ZDataValue &value) {
    return value.GetKind() == ZData::DataValueKind::Number && value.IsComparable();
}

// A missing index reads 0; one that is not an unsigned 32-bit number reads as no index, so a
// damaged document cannot select points it never named.
quint32 ReadIndex(const QDomElement &element, const QString &name) {
    if (!element.hasAttribute(name))
        return 0;
    bool ok = false;
    // A minus sign, other text or a number above 4294967295 clears ok. 4294967295 itself is
    // NoIndex, the number Save writes for a missing index, so it comes back as no index without a
    // warning.
    const uint index = element.attribute(name).toUInt(&ok, 10);
    if (!ok) {
        qWarning() << "ZSelection::Open: unreadable" << name << element.attribute(name);
        return ZSelection::NoIndex;
    }
    return index;
}

} // namespace

ZSelection::ZSelection(const ExperimentUID &id, const ZDataToken &token)
    : mID(id)
    , mToken(token)
    , mActive(true)
    , mParentID(ExperimentUID()) {}

ZSelection::~ZSelection() = default;

bool ZSelection::IsEmpty() const {
    switch (mType) {
    case ZData::SelectionType::None:
        return true;
    case ZData::SelectionType::DataRange:
        return mBeginValue.IsEmpty() || mEndValue.IsEmpty();
    case ZData::SelectionType::IndexRange:
        // One missing end is enough: begin 5 with an end that Open could not read covers nothing,
        // rather than everything from 5 up.
        return mBeginIndex == NoIndex || mEndIndex == NoIndex;
    case ZData::SelectionType::InfiniteRange:
        return false;
    }
    return true; // a type no selection is given
}

void ZSelection::SetInfiniteRange() {
    if (mType == ZData::SelectionType::InfiniteRange)
        return;
    mType = ZData::SelectionType::InfiniteRange;
    mBeginIndex = mEndIndex = mMinimumIndex = mMaximumIndex = NoIndex;
    // Real infinities rather than empty values, so the ordered ends still compare with ordinary
    // numbers.
    mMinimumValue = mBeginValue = ZDataValue(-std::numeric_limits<double>::infinity());
    mMaximumValue = mEndValue = ZDataValue(std::numeric_limits<double>::infinity());
}

void ZSelection::SetDataRange(const ZDataValue &begin, const ZDataValue &end) {
    if (!IsRangeEnd(begin) || !IsRangeEnd(end))
        return;
    if (begin == mBeginValue && end == mEndValue)
        return;
    mType = ZData::SelectionType::DataRange;
    mBeginValue = begin;
    mEndValue = end;
    OrderValues();
    // Indexes recorded through SetIndexes belong to the former span of values, so they go with it.
    mBeginIndex = mEndIndex = mMinimumIndex = mMaximumIndex = NoIndex;
}

void ZSelection::GetDataRange(ZDataValue &begin, ZDataValue &end) const {
    begin = mBeginValue;
    end = mEndValue;
}

// After SetDataRange(8, 3) this gives 3 and 8, while GetDataRange still gives 8 and 3.
void ZSelection::GetOrderedDataRange(ZDataValue &minimum, ZDataValue &maximum) const {
    minimum = mMinimumValue;
    maximum = mMaximumValue;
}

void ZSelection::SetIndexRange(unsigned int begin, unsigned int end) {
    if (begin == mBeginIndex && end == mEndIndex)
        return;
    mType = ZData::SelectionType::IndexRange;
    mBeginIndex = begin;
    mEndIndex = end;
    OrderIndexes();
    // Without this the ends of a former value range would stay readable through the getters and be
    // saved along with the indexes.
    mBeginValue.SetEmpty();
    mEndValue.SetEmpty();
    mMinimumValue.SetEmpty();
    mMaximumValue.SetEmpty();
    mReferenceIndexes = false;
}

void ZSelection::GetIndexRange(unsigned int &begin, unsigned int &end) const {
    begin = mBeginIndex;
    end = mEndIndex;
}

void ZSelection::GetOrderedIndexRange(unsigned int &minimum, unsigned int &maximum) const {
    minimum = mMinimumIndex;
    maximum = mMaximumIndex;
}

bool ZSelection::IsDataWithinSelectedDataRange(ZDataValue &value) const {
    // Both ends count as inside. The type is asked first, so an infinite range answers false here
    // although it covers everything; false means outside only for a value range.
    return mType == ZData::SelectionType::DataRange && mMinimumValue <= value && value <= mMaximumValue;
}

bool operator==(const ZSelection &a, const ZSelection &b) {
    if (a.mID != b.mID || a.mType != b.mType)
        return false;
    switch (a.mType) {
    case ZData::SelectionType::DataRange:
        // The ordered ends are compared, so a range given as 3 to 8 equals one given as 8 to 3.
        return a.mMinimumValue == b.mMinimumValue && a.mMaximumValue == b.mMaximumValue;
    case ZData::SelectionType::IndexRange:
        if (a.mReferenceIndexes != b.mReferenceIndexes)
            return true; // indexes of different spaces say nothing about each other
        return a.mMinimumIndex == b.mMinimumIndex && a.mMaximumIndex == b.mMaximumIndex;
    case ZData::SelectionType::None:
    case ZData::SelectionType::InfiniteRange:
        return true;
    }
    return true;
}

void ZSelection::Save(QDomElement &element) {
    if (element.isNull()) {
        qWarning() << "ZSelection::Save: no element for" << mID.ToString();
        return;
    }
    element.setAttribute(SelectionIDText, mID.GetUuid().toString());
    // The token is raw bytes and an attribute holds text, hence Base64.
    element.setAttribute(SelectionDataTokenText, QString::fromLatin1(mToken.ToArray().toBase64()));
    DomUtils::WriteBool(element, SelectionActiveText, mActive);
    DomUtils::WriteBool(element, SelectionInternalText, mInternal);
    // The type is stored as its number, so the values of the enum are part of the document format.
    element.setAttribute(SelectionTypeText, QString::number(static_cast<qint32>(mType)));

    QDomDocument document = element.ownerDocument();
    QDomElement beginElement = document.createElement(SelectionBeginValueText);
    ZDataValue::Save(mBeginValue, beginElement);
    element.appendChild(beginElement);
    QDomElement endElement = document.createElement(SelectionEndValueText);
    ZDataValue::Save(mEndValue, endElement);
    element.appendChild(endElement);

    // Minimum and maximum are not written, as Open derives them. The excluded-data flag, the
    // reference flag and the parent id are not written either.
    element.setAttribute(SelectionBeginIndexText, QString::number(mBeginIndex));
    element.setAttribute(SelectionEndIndexText, QString::number(mEndIndex));
}

void ZSelection::Open(QDomElement &element) {
    if (element.isNull()) {
        qWarning() << "ZSelection::Open: no element";
        return;
    }
    mID = ExperimentUID(QUuid(element.attribute(SelectionIDText)));

    const QByteArray text = element.attribute(SelectionDataTokenText).toUtf8();
    // Strict decoding: by default Qt skips invalid characters, and a damaged text would then give
    // a different token instead of an error.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        qWarning() << "ZSelection::Open: unreadable data token of" << mID.ToString();
        mToken = ZDataToken();
    } else {
        mToken = ZDataToken::FromArray(decoded.decoded);
    }

    DomUtils::ReadBool(element, SelectionActiveText, mActive);
    // Reset first, because the attribute may be absent and the object being opened may still hold
    // true.
    mInternal = false;
    if (element.hasAttribute(SelectionInternalText))
        DomUtils::ReadBool(element, SelectionInternalText, mInternal);

    bool ok = false;
    const int type = element.attribute(SelectionTypeText).toInt(&ok, 10);
    // Checked before the cast, so that no number outside the enum gets into mType: 3 opens as an
    // infinite range, 4 as none.
    if (ok && type >= ZData::SelectionType::None && type <= ZData::SelectionType::InfiniteRange) {
        mType = static_cast<ZData::SelectionType::Enum>(type);
    } else {
        if (element.hasAttribute(SelectionTypeText))
            qWarning() << "ZSelection::Open: unknown selection type" << element.attribute(SelectionTypeText);
        // With type none the selection is empty whatever ends are read below.
        mType = ZData::SelectionType::None;
    }

    ZDataValue::Open(mBeginValue, element.firstChildElement(SelectionBeginValueText));
    ZDataValue::Open(mEndValue, element.firstChildElement(SelectionEndValueText));
    // Only after both ends are read, since the order depends on the two together.
    OrderValues();

    mBeginIndex = ReadIndex(element, SelectionBeginIndexText);
    mEndIndex = ReadIndex(element, SelectionEndIndexText);
    OrderIndexes();
    mReferenceIndexes = true;
}

// Equal ends take the second branch of both lines, which gives the same value twice.
void ZSelection::OrderValues() {
    const bool ascending = mBeginValue < mEndValue;
    mMinimumValue = ascending ? mBeginValue : mEndValue;
    mMaximumValue = ascending ? mEndValue : mBeginValue;
}

// NoIndex is the largest number, so a missing end becomes the maximum: 7 and NoIndex give minimum
// 7 and maximum NoIndex. Testing the maximum alone is therefore enough to find an incomplete
// range.
void ZSelection::OrderIndexes() {
    mMinimumIndex = std::min(mBeginIndex, mEndIndex);
    mMaximumIndex = std::max(mBeginIndex, mEndIndex);
}

// Compares one by one from the front; the position holds only until the list changes.
int ZSelectionList::FindIndexOfItem(const ExperimentUID &id) const {
    for (int i = 0; i < size(); ++i)
        if (at(i).GetSelectionID() == id)
            return i;
    return -1;
}
