/*
 * Parses a sensor's binary datasheet into fields and measurement objects and writes the result out
 * as XML. Load reads the base block in its stored order, sorts the measurements by ID, checks
 * checksum and size, then hands the same parser to LoadExt for the tagged blocks. Failures are
 * noted in mLastError through Fail, while the parser's own mError tells that the bytes ran out.
 * Sensor ID and version have to be read before the measurement records, since those ask their
 * datasheet for both.
 */
#include "hwresource/DataSheet.h"

#include "hwresource/DataSheetMeasurement.h"

#include "base/io/CMemParser.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

constexpr int sIconSize = 32;
constexpr int sModelSize = 10;
constexpr int sCommandRecordSize = 18;
constexpr quint32 sFirstExtendedVersion = 0x20000;
// One byte of blocks plus the four-byte checksum; an area of 4 or less would have no room for a
// block.
constexpr int sMinExtSize = 5;

// Bitwise NOT of the wrapping sum of the bytes.
quint32 Checksum(const unsigned char *begin, const unsigned char *end) {
    // Unsigned arithmetic wraps by definition, so long blocks need no care. Bytes 01 02 03 sum to
    // 6 and give 0xFFFFFFF9.
    quint32 sum = 0;
    for (const unsigned char *p = begin; p < end; ++p)
        sum += *p;
    return ~sum;
}

qint64 Offset(const CMemParser *parser) {
    return parser->mCurrent - parser->mStart;
}

// Moves on by length bytes, or marks the parser as past its end.
void Skip(CMemParser *parser, qint64 length) {
    // Compares the bytes left before moving, so mCurrent stays where it was when the data is too
    // short.
    if (parser->mEnd - parser->mCurrent < length) {
        parser->mError = 1;
        return;
    }
    parser->mCurrent += length;
}

} // namespace

DataSheet::DataSheet()
    : mIcon(sIconSize, '\0') {}

// Defined here because destroying the unique_ptr elements needs the complete DataSheetMeasurement,
// which the header only declares.
DataSheet::~DataSheet() = default;

bool DataSheet::UsesFloats(int sensorID) {
    return (sensorID >= 20000 && sensorID <= 20999) || (sensorID >= 30000 && sensorID <= 30999);
}

QString DataSheet::RateText(quint32 rate) {
    // Bit 31 switches the unit from a frequency to a period: 0x8000000A gives "10s", while 10
    // gives "10Hz".
    if (rate & 0x80000000u)
        return QString::number(rate & 0x7FFFFFFFu) + QLatin1Char('s');
    return QString::number(rate) + QStringLiteral("Hz");
}

bool DataSheet::Fail(quint32 error) {
    // The constant false lets a caller record the code and leave in one statement.
    mLastError = error;
    return false;
}

bool DataSheet::Load(const QByteArray &bytes) {
    // The parser takes a non-const pointer, and constData hands it the array's own bytes without a
    // copy.
    CMemParser parser(const_cast<char *>(bytes.constData()), long(bytes.size()));
    return Load(&parser);
}

bool DataSheet::Load(CMemParser *parser) {
    mLastError = NoError;
    CleanUp();

    mSensorID = parser->ReadUINT2();
    // Fixed before the measurement records are read, since they pick their number format through
    // IsFixedPoint.
    mFixedPoint = !UsesFloats(mSensorID);
    mMaxDatasheetSize = parser->ReadUINT2();
    mDatasheetSize = parser->ReadUINT2();
    mExtSize = parser->ReadUINT2();
    mClass = parser->ReadUINT2();
    std::fill(std::begin(mVersion), std::end(mVersion), '\0');
    parser->ReadBuffer(mVersion, int(sizeof mVersion));
    // The model is zero-padded, not zero-terminated: ten bytes at most.
    char model[sModelSize] = {};
    parser->ReadBuffer(model, sModelSize);
    mModel = QString::fromUtf8(model, int(qstrnlen(model, sModelSize))).trimmed();
    const int count = parser->ReadUINT2();
    // The buffer must have its full 32 bytes before the read, because ReadBuffer writes straight
    // into it and CleanUp has emptied it.
    mIcon = QByteArray(sIconSize, '\0');
    parser->ReadBuffer(mIcon.data(), sIconSize);
    parser->ReadAsciiString(mName);
    mMinRate = parser->ReadUINT4();
    mMaxRate = parser->ReadUINT4();
    mDefaultRate = parser->ReadUINT4();
    mLatency = parser->ReadUINT4();
    mWarmup = parser->ReadUINT4();

    // The size must fit both the general limit and the maximum this sensor states for itself. This
    // and the count check come before the first measurement is allocated.
    if (mDatasheetSize > sMaxDatasheetSize || mDatasheetSize > mMaxDatasheetSize)
        return Fail(SizeTooLarge);
    if (count > sMaxMeasurements)
        return Fail(TooManyMeasurements);
    // When the header already ran out, count means nothing, so no record is read; the check at the
    // end of the method then reports DataRanOut.
    if (parser->mError == 0) {
        for (int i = 0; i < count; ++i) {
            mMeasurements.push_back(std::make_unique<DataSheetMeasurement>(this));
            if (!mMeasurements.back()->Load(parser))
                return Fail(DataRanOut);
        }
    }
    // Stable, so records with equal IDs keep their stored order and FindMeasurement returns the
    // earlier one. The objects stay in place while their unique_ptrs move.
    std::stable_sort(mMeasurements.begin(), mMeasurements.end(),
                     [](const std::unique_ptr<DataSheetMeasurement> &a,
                        const std::unique_ptr<DataSheetMeasurement> &b) { return a->GetID() < b->GetID(); });

    if (parser->mError == 0) {
        // Remembered before the stored word is read, because the sum covers the bytes up to the
        // checksum but not the checksum itself.
        const unsigned char *checksumAt = parser->mCurrent;
        const quint32 stored = parser->ReadUINT4();
        if (parser->mError != 0)
            return Fail(NoChecksum);
        mChecksum = stored;
        if (Checksum(parser->mStart, checksumAt) != stored)
            return Fail(ChecksumMismatch);
        // The offset now includes the four checksum bytes, so a stated size of 200 means 196 bytes
        // of data and the checksum.
        if ((Offset(parser) & 0xFFFF) != mDatasheetSize)
            return Fail(SizeMismatch);
    }
    // Versions before 2.0 have no extension area to read, whatever mExtSize says.
    if (GetVersionValue() >= sFirstExtendedVersion && mExtSize >= sMinExtSize)
        LoadExt(parser); // a failure shows in the last error
    ResolveMacroInputs();

    if (mLastError != NoError)
        return false;
    // Catches a parser that ran out while no code was recorded, as when the header was cut short.
    if (parser->mError != 0)
        return Fail(DataRanOut);
    return true;
}

bool DataSheet::LoadExt(CMemParser *parser) {
    if (parser->mError != 0)
        return false;
    // mExtSize counts the closing checksum too: with a size of 30, the blocks fill 26 bytes from
    // areaStart and the checksum the last 4.
    const qint64 areaStart = Offset(parser);
    const qint64 blocksEnd = areaStart + mExtSize - 4;
    // Blocks that run past the area's end are damage: reading on would walk whatever follows.
    while (Offset(parser) < blocksEnd) {
        const int tag = parser->ReadUINT1() & 0xFF;
        const int length = parser->ReadUINT2();
        if (parser->mError != 0)
            return Fail(DataRanOut);
        // The length leaves out the three bytes of tag and length, so the end is counted from
        // after them.
        const qint64 blockEnd = Offset(parser) + length;
        switch (tag) {
        case 1:
            ReadCommands(parser, blockEnd, length);
            break;
        case 2:
            mExtNumber = parser->ReadUINT2();
            parser->ReadUnicodeString(mExtText);
            ReadMeasurementTexts(parser, blockEnd);
            break;
        case 3:
            ReadMeasurementExtText(parser, blockEnd);
            break;
        default:
            // An unknown tag is stepped over by its length, which lets the known blocks around it
            // still load.
            Skip(parser, length);
            break;
        }
        // Each reader must stop exactly at the block's end. Bytes left over or read beyond it
        // would put the next tag in the wrong place.
        if (parser->mError != 0 || Offset(parser) != blockEnd)
            return Fail(DataRanOut);
    }
    if (Offset(parser) != blocksEnd)
        return Fail(DataRanOut);

    const unsigned char *checksumAt = parser->mCurrent;
    const quint32 stored = parser->ReadUINT4();
    if (parser->mError != 0)
        return Fail(NoChecksum);
    // Replaces the base block's checksum, so GetChecksum returns this one once an extension was
    // read. It is stored before the comparison and remains after a mismatch.
    mChecksum = stored;
    if (Checksum(parser->mStart + areaStart, checksumAt) != stored)
        return Fail(ChecksumMismatch);
    return mLastError == NoError;
}

bool DataSheet::ReadCommands(CMemParser *parser, qint64 blockEnd, int length) {
    // The block's length bounds the whole list, counting what earlier blocks added.
    const int most = length / sCommandRecordSize;
    // A length of 36 allows two records. With 40 the loop also stops after two, and LoadExt then
    // fails the block for its 4 leftover bytes.
    while (Offset(parser) < blockEnd && mSupportedCommands.size() < most) {
        const int id = parser->ReadUINT1() & 0xFF;
        const int size = parser->ReadUINT1() & 0xFF;
        // Just the first two bytes of a record are kept; the other 16 are passed over.
        Skip(parser, sCommandRecordSize - 2);
        if (parser->mError != 0)
            return false;
        mSupportedCommands.append(qMakePair(id, size));
    }
    return true;
}

void DataSheet::ReadMeasurementTexts(CMemParser *parser, qint64 blockEnd) {
    // Entries repeat up to the block's end: a two-byte measurement ID, then three texts if the ID
    // is known. Measurements must be loaded already, as the ID is looked up among them.
    while (Offset(parser) < blockEnd && parser->mError == 0) {
        DataSheetMeasurement *measurement = FindMeasurement(parser->ReadUINT2());
        if (!measurement)
            continue; // no texts follow an unknown ID
        for (int i = 0; i < 3; ++i) {
            QString text;
            parser->ReadUnicodeString(text);
            measurement->SetExtText(i, text);
        }
    }
}

void DataSheet::ReadMeasurementExtText(CMemParser *parser, qint64 blockEnd) {
    while (Offset(parser) < blockEnd && parser->mError == 0) {
        DataSheetMeasurement *measurement = FindMeasurement(parser->ReadUINT2());
        if (!measurement)
            continue;
        QString text;
        // Fills the measurement's single text, which is separate from the three indexed ones of
        // tag 2.
        parser->ReadAsciiString(text);
        measurement->SetExtText(text);
    }
}

bool DataSheet::Save(QDomElement &element) const {
    const quint32 version = GetVersionValue();
    element.setAttribute(QStringLiteral("ID"), mSensorID);
    element.setAttribute(QStringLiteral("MaxDatasheet"), mMaxDatasheetSize);
    element.setAttribute(QStringLiteral("FloatParams"), UsesFloats(mSensorID) ? 1 : 0);
    element.setAttribute(QStringLiteral("Class"), mClass);
    // The minor part is written as a number, so a stored "2.01" comes out as "2.1".
    element.setAttribute(QStringLiteral("Version"), QString::number(version >> 16) + QLatin1Char('.') +
                                                        QString::number(version & 0xFFFF));
    element.setAttribute(QStringLiteral("Model"), mModel);
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("Latency"), QString::number(mLatency));
    element.setAttribute(QStringLiteral("Warmup"), QString::number(mWarmup));
    element.setAttribute(QStringLiteral("Icon"), QString::fromLatin1(mIcon.toHex()));
    element.setAttribute(QStringLiteral("MinRate"), RateText(mMinRate));
    element.setAttribute(QStringLiteral("MaxRate"), RateText(mMaxRate));
    element.setAttribute(QStringLiteral("DefaultRate"), RateText(mDefaultRate));

    QDomDocument document = element.ownerDocument();
    for (const std::unique_ptr<DataSheetMeasurement> &measurement : mMeasurements) {
        QDomElement child = document.createElement(QStringLiteral("Measurement"));
        // QDom elements are shared handles, so the attributes Save sets after appending still
        // reach the tree.
        element.appendChild(child);
        measurement->Save(child);
    }
    for (const QPair<int, int> &command : mSupportedCommands) {
        QDomElement child = document.createElement(QStringLiteral("SupportedCmd"));
        child.setAttribute(QStringLiteral("ID"), command.first);
        child.setAttribute(QStringLiteral("Size"), command.second);
        element.appendChild(child);
    }
    return true;
}

DataSheetMeasurement *DataSheet::FindMeasurement(int id) const {
    for (const std::unique_ptr<DataSheetMeasurement> &measurement : mMeasurements) {
        if (measurement->GetID() == id)
            return measurement.get();
    }
    return nullptr;
}

QDomElement DataSheet::FindMeasurement(const QDomElement &element, int id) {
    for (QDomElement child = element.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        bool ok = false;
        // The ok flag keeps an absent or non-numeric ID, which converts to 0, from matching a
        // search for 0.
        if (child.attribute(QStringLiteral("ID")).toInt(&ok) == id && ok)
            return child;
    }
    return QDomElement();
}

quint32 DataSheet::GetVersion(const char *version) {
    if (!version)
        return 0;
    quint32 major = 0;
    quint32 minor = 0;
    bool afterDot = false;
    // Reads exactly four characters, so the text needs no terminator, and padding zeros are
    // ignored. "1.12" collects major 1 and minor 12, giving 65548.
    for (int i = 0; i < 4; ++i) {
        const char c = version[i];
        if (c == '.')
            afterDot = true;
        else if (c >= '0' && c <= '9')
            (afterDot ? minor : major) = (afterDot ? minor : major) * 10 + quint32(c - '0');
    }
    return major * 65536 + minor;
}

void DataSheet::ResolveMacroInputs() {
    for (const std::unique_ptr<DataSheetMeasurement> &measurement : mMeasurements) {
        TypeDescriptor &type = measurement->GetTypeDescriptor();
        // Cleared first so that no earlier link survives. An input ID without a measurement leaves
        // the link null; a found one is still owned by this datasheet and is gone after CleanUp.
        type.SetInputLink(nullptr);
        const int kind = type.GetType();
        const QList<int> inputs = type.GetInputs();
        if ((kind == 3 || kind == 4 || kind == 5 || kind == 7) && !inputs.isEmpty())
            type.SetInputLink(FindMeasurement(inputs.first()));
    }
}

void DataSheet::CleanUp() {
    mMeasurements.clear();
    mSupportedCommands.clear();
    mModel.clear();
    mIcon.clear();
    mName.clear();
    mExtText.clear();
}
