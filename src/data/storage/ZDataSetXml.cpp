// The XML of ZDataSet: its attributes and symbol, and its segments, whose storages name the cache
// files that hold the values.

#include "data/storage/ZDataSet.h"

#include "data/analysis/ZDataStats.h"

#include "data/core/IDataParameterControl.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataCache.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

namespace {

using ParameterDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &>;

// Saving and opening share these keys. They are part of stored documents, so a renamed key would
// no longer be found in documents written before.
const QString sName = QStringLiteral("Name");
const QString sIndVarType = QStringLiteral("DataSetIndVarType");
const QString sDataSetID = QStringLiteral("DataSetID");
const QString sDataGroupNumber = QStringLiteral("DataGroupNumber");
const QString sDataGroup = QStringLiteral("DataGroup");
const QString sReadOnly = QStringLiteral("DataSetReadOnly");
const QString sZeroOffsetValue = QStringLiteral("ZeroOffsetValue");
const QString sDataHasBeenDeleted = QStringLiteral("DataHasBeenDeleted");
const QString sDataSymbol = QStringLiteral("DataSymbol");
const QString sSegmentElement = QStringLiteral("DataSegmentElement");
const QString sStatisticsElement = QStringLiteral("Statistics");

constexpr unsigned kOpenedRecords = 10;

std::unique_ptr<IDataStorage> EmptyColumn(ZData::BufferStorageType::Enum type) {
    return ZDataRepository::CreateBufferDataStorage(type, kOpenedRecords, ZData::MaxMeasurementResolution / 10.0,
                                                    false, false);
}

// Appends empty values until the storage holds size values; computed storages take the size.
void PadColumn(IDataStorage &column, unsigned size) {
    // A computed storage has no values to append.
    if (column.IsComputedStorage()) {
        column.SetDataSize(size);
        return;
    }
    // The loop below ends when GetDataSize reaches size, so the empty values it appends have to
    // count in that size while they are added.
    const KeepTrailingEmpties keep(&column);
    while (column.GetDataSize() < size) {
        // The empty value has to be of the storage's own kind, text or number.
        const ZData::DataError::Enum result =
            column.IsStringStorage() ? column.AddData(ZStringValue()) : column.AddData(ZDataValue());
        // An error ends the padding, since repeating the same append might never raise the size.
        // The column then keeps the length it has reached.
        if (result != ZData::DataError::NoError) {
            qDebug() << "ZDataSet::Open: cannot pad a column" << ZData::DataError::ToString(result);
            return;
        }
    }
}

} // namespace

void ZDataSet::SaveAttributes(QDomElement &element) {
    DomUtils::WriteText(element, sName, mName);
    element.setAttribute(sIndVarType, int(mType));
    element.setAttribute(sDataSetID, mID.ToString());
    element.setAttribute(sDataGroupNumber, mDataGroupNumber);
    element.setAttribute(sDataGroup, int(mDataGroup));
    DomUtils::WriteBool(element, sReadOnly, mReadOnly);
    DomUtils::WriteDouble(element, sZeroOffsetValue, mZeroOffsetValue);
    DomUtils::WriteBool(element, sDataHasBeenDeleted, mDataHasBeenDeleted);
    QDomElement symbol = element.ownerDocument().createElement(sDataSymbol);
    // Without a symbol the child element is still written, but empty. OpenAttributes finds it and
    // makes a fresh symbol for the set.
    if (mSymbol)
        mSymbol->Save(symbol);
    element.appendChild(symbol);
}

// The attributes are written before the lock is taken; the lock covers the segments and the
// statistics. Segments are saved in list order, and Open relies on it: the last one read becomes
// the completed segment.
void ZDataSet::Save(QDomElement &element) {
    SaveAttributes(element);
    ZReadLocker lock(mLock);
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        QDomElement child = element.ownerDocument().createElement(sSegmentElement);
        segment->Save(child);
        element.appendChild(child);
    }
    // These are the statistics that Open read from a document. They are passed on to the next one,
    // and without them no element is written.
    if (mOpenedStatistics) {
        QDomElement statistics = element.ownerDocument().createElement(sStatisticsElement);
        mOpenedStatistics->Save(statistics);
        element.appendChild(statistics);
    }
}

// Sets outside a group do not listen. Without a parameter control nothing is subscribed either,
// and the set works on without these events.
void ZDataSet::SubscribeToRunParameters() {
    if (mDataGroup == sNoGroup)
        return;
    if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
        control->DataGroupParameterValueChangedEvent.AddDelegate(
            ParameterDelegate(this, &ZDataSet::OnRunParameterValueChanged));
}

// A missing name leaves an empty string, and a missing group, group number or type becomes 0. The
// read-only flag and the zero offset keep their present values when their attributes are absent.
void ZDataSet::OpenAttributes(QDomElement &element) {
    mName = element.attribute(sName);
    mID = ExperimentUID::FromString(element.attribute(sDataSetID));
    mDataGroupNumber = element.attribute(sDataGroupNumber).toUInt();
    mDataGroup = ZData::DataParameter::DataGroup::Enum(element.attribute(sDataGroup).toInt());
    mType = ZData::IndependentVariableType::Enum(element.attribute(sIndVarType).toInt());
    bool readOnly = mReadOnly;
    if (DomUtils::ReadBool(element, sReadOnly, readOnly))
        mReadOnly = readOnly;
    // Without this test a missing attribute would convert to 0.0 and overwrite the present offset.
    if (element.hasAttribute(sZeroOffsetValue))
        mZeroOffsetValue = element.attribute(sZeroOffsetValue).toDouble();
    DomUtils::ReadBool(element, sDataHasBeenDeleted, mDataHasBeenDeleted);
    QDomElement symbol = element.firstChildElement(sDataSymbol);
    if (!symbol.isNull()) {
        // An existing symbol object is reused. A new one starts from the next default symbol
        // before the element is read into it.
        if (!mSymbol)
            mSymbol = std::make_unique<ZDataSymbol>(ZDataSymbol::NextSymbol());
        mSymbol->Open(symbol);
    }
    // Has to follow the reading of mDataGroup, because the group decides whether the set
    // subscribes.
    SubscribeToRunParameters();
}

// Gives an opened segment both columns at equal length, so that an index means the same row in
// each. Missing columns are replaced by empty number storages and the shorter column is padded
// with empty values: 100 and 97 values get 3 more.
void ZDataSet::CompleteOpenedSegment(ZDataSegment &segment) {
    if (!segment.GetDependentStorage())
        segment.ReplaceDependentStorage(EmptyColumn(ZData::BufferStorageType::Numbers));
    if (!segment.GetIndependentStorage())
        segment.ReplaceIndependentStorage(EmptyColumn(ZData::BufferStorageType::Numbers));
    IDataStorage *dependent = segment.GetDependentStorage();
    IDataStorage *independent = segment.GetIndependentStorage();
    // Open leaves out a segment that still lacks a column here.
    if (!dependent || !independent)
        return;
    const unsigned size = std::max(dependent->GetDataSize(), independent->GetDataSize());
    if (dependent->GetDataSize() != independent->GetDataSize())
        qDebug() << "ZDataSet::Open: columns of unequal length; the shorter one is padded";
    PadColumn(*dependent, size);
    PadColumn(*independent, size);
}

// Replaces the content of the set by that of the element. Attributes and statistics are read
// before the write lock is taken, the segments under it. However little the element provides, the
// set ends up with at least one segment.
void ZDataSet::Open(QDomElement &element) {
    OpenAttributes(element);
    mOpenedStatistics.reset();
    QDomElement statistics = element.firstChildElement(sStatisticsElement);
    if (!statistics.isNull()) {
        mOpenedStatistics = std::make_unique<ZDataStats>();
        mOpenedStatistics->Open(statistics);
    }
    ZWriteLocker lock(mLock);
    std::unique_ptr<ZDataSegment> kept;
    if (!mSegments.empty()) {
        // The first old segment is taken out before the list is cleared and serves as a fallback
        // if the element yields no segment.
        kept = TakeSegment(0);
        mSegments.clear();
    }
    mDetachedCompleted.reset();
    for (QDomElement child = element.firstChildElement(sSegmentElement); !child.isNull();
         child = child.nextSiblingElement(sSegmentElement)) {
        // The segment starts without storages; reading its element supplies them, and
        // CompleteOpenedSegment fills in what is missing.
        auto segment = std::make_unique<ZDataSegment>(nullptr, nullptr, this);
        segment->Open(child);
        CompleteOpenedSegment(*segment);
        if (!segment->GetDependentStorage() || !segment->GetIndependentStorage()) {
            qDebug() << "ZDataSet::Open: a segment without storages is left out";
            continue;
        }
        mSegments.push_back(std::move(segment));
    }
    if (mSegments.empty()) {
        if (kept) {
            // The old segment comes back without its data, so the set opens empty.
            kept->ClearAllData();
            mSegments.push_back(std::move(kept));
        } else {
            // A set that had no segment before gets one with two empty text columns.
            mSegments.push_back(std::make_unique<ZDataSegment>(EmptyColumn(ZData::BufferStorageType::Texts),
                                                               EmptyColumn(ZData::BufferStorageType::Texts), this));
        }
    }
    // The earlier completed segment may have been destroyed with the old list, so the pointer must
    // be set anew once the new list is final.
    mCompletedSegment = LastSegment();
    AdjustSegmentIndexes();
}

// A smaller form of SaveAttributes for the plot symbol alone: the group and its number identify
// the run, and neither name nor ID is written.
void ZDataSet::SaveSymbolAttributes(QDomElement &element) {
    element.setAttribute(sDataGroupNumber, mDataGroupNumber);
    // Runs of different groups share numbers: the group tells their symbols apart.
    element.setAttribute(sDataGroup, int(mDataGroup));
    QDomElement symbol = element.ownerDocument().createElement(sDataSymbol);
    if (mSymbol)
        mSymbol->Save(symbol);
    element.appendChild(symbol);
}

void ZDataSet::OpenSymbolAttributes(QDomElement &element) {
    mDataGroupNumber = element.attribute(sDataGroupNumber).toUInt();
    // An element without a group keeps the present one, whereas a missing group number becomes 0.
    if (element.hasAttribute(sDataGroup))
        mDataGroup = ZData::DataParameter::DataGroup::Enum(element.attribute(sDataGroup).toInt());
    QDomElement symbol = element.firstChildElement(sDataSymbol);
    // The set keeps the symbol it has when the element brings none.
    if (symbol.isNull())
        return;
    // Unlike OpenAttributes, this replaces an existing symbol object, so pointers to the old one
    // do not survive the call.
    mSymbol = std::make_unique<ZDataSymbol>(ZDataSymbol::NextSymbol());
    mSymbol->Open(symbol);
}
