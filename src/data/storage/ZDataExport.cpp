/*
 * Writes measurement runs as delimited text, either into a file or into header and data strings
 * for the clipboard. For a file, the elements are split into groups that can share one independent
 * column, each group becomes a bundle, and the bundles are written side by side: header lines
 * first, then rows in blocks, with notes and context data at the right. CloseBundle records for
 * each bundle which element stands behind each input, and the header code looks that up by the
 * bundle's place in the list, so the list and the record must stay in step. A bundle that could
 * not be made raises a flag that GenerateBundles resets, and the flag makes the whole file fail.
 * The clipboard path works on a bundle the caller already has and touches none of this state.
 */
#include "data/storage/ZDataExport.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IRepository.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/strings/QStringHelper.h"

#include <QDebug>
#include <QFileDevice>
#include <QLocale>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// RowWriter::EndOfLine puts the same line feed into its buffer as a plain byte, so a change here
// has to be made there too.
const QString ZDataExport::END_OF_LINE = QStringLiteral("\n");

namespace {

// An input's reference packs two things into 32 bits: the index of its element in the low 28, and
// bit 30 for an independent column. Element 3 gives 0x00000003 for its values and 0x40000003 for
// the independent column that was added on its account.
constexpr quint32 kElementMask = 0x0FFFFFFF;
constexpr quint32 kIndependentBit = 0x40000000;
// The two independent variable types that grouping knows, compared with GetIndependentVariableType
// as plain integers. A run of another type gets no independent column in GenerateBundles.
constexpr int kWavelength = 6;
constexpr int kTime = 1;

// A data column's format before its values widen it: three fixed decimals.
ZNumberFormatter ColumnFormatter() {
    // The independent column does not start from this format but from its measurement's own, see
    // CloseBundle.
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::Enum(1));
    formatter.SetFixedPrecision(3);
    return formatter;
}

// Both exports check this before anything else, so GetDelimiterString is not reached with a format
// for which it returns an empty string.
bool IsKnownFormat(int format) {
    return format == ZDataExport::Tab || format == ZDataExport::Comma || format == ZDataExport::CommaToo;
}

// Two runs are alike when they have the same size and the same first five independent values.
bool AreAlike(ZData::IDataRead *a, ZData::IDataRead *b) {
    // The cheap test comes first: runs of different length need no values read.
    if (a->GetDataSize() != b->GetDataSize())
        return false;
    // The range calls may lower the counts, which is why each run has its own and the two are
    // compared afterwards. A failed read counts as not alike, so in doubt the runs get separate
    // groups.
    unsigned countA = 5, countB = 5;
    QVector<ZDataValue> valuesA, valuesB;
    if (a->GetIndependentDataRangeAtIndex(0, countA, valuesA) != ZData::DataError::NoError ||
        b->GetIndependentDataRangeAtIndex(0, countB, valuesB) != ZData::DataError::NoError || countA != countB)
        return false;
    for (unsigned i = 0; i < countA && i < unsigned(valuesA.size()) && i < unsigned(valuesB.size()); ++i)
        if (!(valuesA[int(i)] == valuesB[int(i)]))
            return false;
    return true;
}

// Null when there is no repository, so callers have one result to test.
ZData::IDataMeasurement *Measurement(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

// Rows read at a time: each column's block is read under one lock. Small enough that a wide
// table's texts of one block stay in the processor's cache (1,024 rows of 21 columns were no
// faster than cell by cell).
constexpr unsigned kExportBlock = 128;

// A bundle's columns over rows first to first + rows - 1, each cell as GetDataFromInput gives it:
// the repository's bundles read a column's block under one lock, others a cell at a time.
void ReadBlock(ZData::IDataBundlenD &bundle, unsigned first, unsigned rows, std::vector<QVector<ZStringValue>> &columns) {
    // Only a ZDataBundle offers the block read. For another kind of bundle this is null and the
    // loop at the end of each column does all the work.
    const auto *blocks = dynamic_cast<const ZDataBundle *>(&bundle);
    const unsigned count = bundle.GetNumberOfInputs();
    columns.resize(count);
    for (unsigned c = 0; c < count; ++c) {
        QVector<ZStringValue> &column = columns[c];
        column.clear();
        column.reserve(int(rows));
        const unsigned size = bundle.GetDataSizeForInput(c);
        // Testing first against size keeps the unsigned subtraction from wrapping once a short
        // column has ended. With 200 values, the block from row 128 wants min(128, 72) = 72 by
        // block read, and rows 200 to 255 are filled one at a time below.
        const unsigned wanted = first < size ? std::min(rows, size - first) : 0;
        if (blocks && wanted > 0) {
            // The call may change read, so wanted keeps the number asked for. A block that comes
            // back short is dropped whole instead of being patched.
            unsigned read = wanted;
            if (blocks->GetDataRangeAtIndexFromInput(c, first, read, column) != ZData::DataError::NoError || read != wanted ||
                unsigned(column.size()) != wanted)
                column.clear(); // read again a cell at a time below
        }
        // Past the input's end (a missing value is an empty cell) or after a failed block read.
        for (unsigned row = first + unsigned(column.size()); row < first + rows; ++row) {
            // A cell is appended whatever the call returns, so each column ends up with exactly
            // the requested number of rows. ExportAllBundleDataToFile indexes the columns by row
            // and relies on that.
            ZStringValue value;
            bundle.GetDataFromInput(c, row, value);
            column.append(value);
        }
    }
}

// The digits that keep the finite values of a column: each value's shortest text at 15
// significant digits, and no finer than 15 significant digits of the column's largest value (a
// computed value's last binary digits, or a value near zero in a column of thousands, carry no
// digits of the measurement).
constexpr int MostSignificant = 15;

// Gathered over a whole column by Need and turned into one format by FitColumnFormat. The field
// any tells a column without finite numbers from one that holds only zeros.
struct DigitsNeeded {
    int shortestDecimals = 0;  // the most any value's shortest fixed text has
    int significant = 1;       // the most any value's shortest text has, at most MostSignificant
    double largest = 0.0;      // the largest magnitude
    bool any = false;

    // The decimals that keep every value; more than the fixed form allows for a column of tiny values.
    int Decimals() const {
        // The logarithm of zero is not finite, and a column of zeros needs no decimals.
        if (largest == 0.0)
            return 0;
        // The decimal exponent of the largest value sets the finest decimal worth writing. For a
        // largest value of 1234.5 it is 3, so at most 14 - 3 = 11 decimals remain, even if another
        // value in the column would need 13. For 0.0008141 it is -4, the limit is 18, and the 7
        // decimals of the value itself decide.
        const int exponent = int(std::floor(std::log10(largest)));
        return std::min(shortestDecimals, std::max(0, MostSignificant - 1 - exponent));
    }
};

void Need(DigitsNeeded &need, double v) {
    // Infinite and undefined values have no digits to keep and would spoil the maximum.
    if (!std::isfinite(v))
        return;
    // Set before the test for zero: a column of zeros still gets a fitted format, though a zero
    // asks for no digits.
    need.any = true;
    if (v == 0.0)
        return;
    need.largest = std::max(need.largest, std::fabs(v));
    // Rounded to its significant digits first: 7 x 0.01 is 0.07000000000000001, and reads 0.07.
    const double kept = QString::number(v, 'g', MostSignificant).toDouble();
    // The shortest form that reads back as the same number, without an exponent, so the decimals
    // can be counted from the point: 0.07 has its point at position 1 of 4 characters, which
    // leaves 4 - 1 - 1 = 2.
    const QString fixed = QString::number(kept, 'f', QLocale::FloatingPointShortest);
    const int point = fixed.indexOf(QLatin1Char('.'));
    need.shortestDecimals = std::max(need.shortestDecimals, point >= 0 ? int(fixed.size()) - point - 1 : 0);
    // The part before the exponent carries the significant digits. Only digits are counted, so
    // sign and point do not matter: -12.5 becomes -1.25e+01 and counts 3.
    const QString mantissa = QString::number(kept, 'e', QLocale::FloatingPointShortest).section(QLatin1Char('e'), 0, 0);
    int digits = 0;
    for (const QChar ch : mantissa)
        digits += ch.isDigit() ? 1 : 0;
    need.significant = std::max(need.significant, std::min(digits, MostSignificant));
}

// Walks the whole column before any row is written, since one late value can widen the format of
// all the rows above it. Values are read through the bundle, so they are numbers as the export
// sees them, and in blocks as ReadBlock does.
DigitsNeeded ColumnDigits(ZData::IDataBundlenD &bundle, unsigned input) {
    DigitsNeeded need;
    const auto *blocks = dynamic_cast<const ZDataBundle *>(&bundle);
    const unsigned size = bundle.GetDataSizeForInput(input);
    QVector<ZDataValue> values;
    for (unsigned first = 0; first < size; first += kExportBlock) {
        unsigned read = std::min(kExportBlock, size - first);
        const unsigned wanted = read;
        values.clear();
        if (!blocks || blocks->GetDataRangeAtIndexFromInput(input, first, read, values) != ZData::DataError::NoError ||
            read != wanted || unsigned(values.size()) != wanted) {
            // Whatever a failed block read left behind goes first, or those values would be judged
            // next to the ones read again here.
            values.clear();
            for (unsigned row = first; row < first + wanted; ++row) {
                ZDataValue value;
                bundle.GetDataFromInput(input, row, value);
                values.append(value);
            }
        }
        for (const ZDataValue &value : std::as_const(values))
            if (!value.IsEmpty() && value.GetKind() != 3)
                Need(need, value.GetNumber());
    }
    return need;
}

// One format for a column: the column's own, in fixed decimals, widened to the decimals its
// values need, never to fewer; values too small or too fine for that go into scientific form,
// the whole column alike. A column of another form (dates, times of day) keeps its own.
ZNumberFormatter FitColumnFormat(ZNumberFormatter own, const DigitsNeeded &need) {
    // A column without finite numbers gives nothing to judge by and keeps the format it came with.
    if (!need.any || own.GetNumericOutputFormatMode() != NumericOutputFormatMode::FixedDecimals)
        return own;
    constexpr int MostDecimals = 15;
    // The limit on decimals is 14 less the exponent of the largest value, so only a column whose
    // largest magnitude is below 0.1 can exceed 15 and go on to scientific form. One holding just
    // 2.5e-20 needs 21 decimals and is written with 2 mantissa digits. Beside a value of 5, the
    // limit is 14 and the column stays fixed.
    if (need.Decimals() <= MostDecimals) {
        // The larger of the two wins: a need of 7 turns three decimals into seven, while a need of
        // 1 leaves three.
        own.SetFixedPrecision(std::max(own.GetFixedPrecision(), need.Decimals()));
        // The choice between fixed and scientific form has been made for the column, so the
        // formatter must not make it again for a single value.
        own.SetAllowAutoTransitionToScientificNotation(false);
        own.SetAllowZeroThresholdDetection(false);
        return own;
    }
    own.SetNumericOutputFormatMode(NumericOutputFormatMode::ScientificNotation);
    own.SetScientificNotationExponentFormatMode(ScientificNotationExponentFormatMode::ScientificENotation);
    own.SetScientificNotationDigitsCount(need.significant);  // digits of the mantissa
    own.SetAllowZeroThresholdDetection(false);
    return own;
}

// The data rows' text on its way to the file. When the stream writes UTF-8 without a byte order
// mark, the rows go as UTF-8 into a large buffer written past the stream's small one and its codec:
// a cell of plain ASCII without quote, line break or delimiter (nearly every number) is copied byte
// by byte, any other cell as QuoteCell gives it. Else the rows go through the stream.
class RowWriter {
public:
    RowWriter(QTextStream &stream, const QString &delimiter)
        : mStream(stream)
        , mDelimiter(delimiter)
        , mDelimiterBytes(delimiter.toStdString())
        , mDevice(stream.device()) {
        // 106 is the registered number of UTF-8 among character sets. A stream that writes into a
        // string has no device and therefore takes the slower way through the stream.
        mDirect = mDevice && stream.codec() && stream.codec()->mibEnum() == 106 && !stream.generateByteOrderMark();
        // Zero means that the delimiter is not a single character. Cell then cannot compare
        // character by character and hands every cell that has text to QuoteCell.
        mSingle = delimiter.size() == 1 ? delimiter.at(0).unicode() : 0;
        if (mDirect) {
            mStream.flush(); // the header lines first
            // WriteIfFull is called between blocks of rows, so the buffer runs past its mark
            // before it is written. The extra eighth usually takes that up without a new
            // allocation.
            mBuffer.reserve(kBufferSize + kBufferSize / 8);
        }
    }

    // Copies on the assumption that the cell is plain and takes the copy back at the first
    // character that is not. Room for the whole cell is made beforehand, which lets the loop store
    // bytes without growing the buffer.
    void Cell(const QString &cell) {
        if (!mDirect) {
            mStream << ZDataExport::QuoteCell(cell, mDelimiter);
            return;
        }
        const std::size_t at = mBuffer.size();
        const int n = cell.size();
        mBuffer.resize(at + std::size_t(n));
        const ushort *const from = cell.utf16();
        char *const to = &mBuffer[at];
        for (int i = 0; i < n; ++i) {
            const ushort c = from[i];
            if (c >= 0x80 || c == '"' || c == '\n' || c == '\r' || c == mSingle || mSingle == 0) {
                // Drops the part already copied, or it would stand twice. For a"b the letter a is
                // in the buffer when the quote stops the loop; the buffer shrinks to where the
                // cell began and "a""b" is appended instead.
                mBuffer.resize(at);
                Append(ZDataExport::QuoteCell(cell, mDelimiter));
                return;
            }
            to[i] = char(c);
        }
    }
    void Delimiter() {
        if (mDirect)
            mBuffer += mDelimiterBytes;
        else
            mStream << mDelimiter;
    }
    void EndOfLine() {
        if (mDirect)
            mBuffer += '\n';
        else
            mStream << ZDataExport::END_OF_LINE;
    }
    // Text as it stands.
    void Text(const QString &text) {
        // No quoting happens here: the caller passes a finished line end whose cells have been
        // through QuoteCell and whose delimiters must survive.
        if (mDirect)
            Append(text);
        else
            mStream << text;
    }
    // Writes the buffer once it holds enough; false when the file refused it.
    bool WriteIfFull() { return mBuffer.size() < kBufferSize || Write(); }
    // Has to follow the last row, because anything short of a full buffer is still only in memory.
    // After a refused write it does nothing and returns true, so the outcome is to be read from
    // the stream's status, not from here.
    bool Finish() { return Write(); }

private:
    // 1,048,576 bytes. This is the mark at which WriteIfFull writes, not an upper limit.
    static constexpr std::size_t kBufferSize = 1 << 20;

    void Append(const QString &text) {
        const QByteArray bytes = text.toUtf8();
        mBuffer.append(bytes.constData(), std::size_t(bytes.size()));
    }
    bool Write() {
        if (!mDirect || mBuffer.empty())
            return true;
        // A file's own buffer only fails when flushed (a full disk): flushed here, as the stream does.
        auto *const file = qobject_cast<QFileDevice *>(mDevice);
        // A short write counts as a failure too, and the flush is tried only after a complete one.
        const bool written = mDevice->write(mBuffer.data(), qint64(mBuffer.size())) == qint64(mBuffer.size()) &&
                             (!file || file->flush());
        mBuffer.clear();
        if (!written) {
            // The status is how the failure reaches ExportAllDataToFile, which checks it before
            // committing the file.
            mStream.setStatus(QTextStream::WriteFailed);
            mDirect = false; // nothing more goes to the file
        }
        return written;
    }

    QTextStream &mStream;
    const QString mDelimiter;
    const std::string mDelimiterBytes;
    // Null when the stream writes into a string; the constructor then leaves mDirect false, and
    // Write returns before using it.
    QIODevice *const mDevice;
    bool mDirect = false;
    ushort mSingle = 0;
    std::string mBuffer;
};

} // namespace

ZDataExport::~ZDataExport() = default;

// Where the decimal point is a comma, a comma between cells would cut 3,14 in two, so both comma
// formats change to a semicolon there.
QString ZDataExport::GetDelimiterString(int format) {
    switch (format) {
    case Tab:
        return QStringLiteral("\t");
    case Comma:
    case CommaToo:
        return ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint() == QLatin1String(",")
                   ? QStringLiteral(";")
                   : QStringLiteral(",");
    }
    return QString();
}

// A cell holding a quote, a line break or the delimiter is put in quotes, with the quotes inside
// doubled: 5" pipe becomes "5"" pipe". Other cells come back unchanged. RowWriter::Cell tests for
// the same characters on its fast path, so a new reason to quote must be added in both places.
QString ZDataExport::QuoteCell(const QString &cell, const QString &delimiter) {
    // One pass over the cell: nearly every cell is a number that needs nothing.
    const QChar single = delimiter.size() == 1 ? delimiter.at(0) : QChar();
    // Only a delimiter of several characters needs this search; a single one is found in the loop
    // below.
    bool quote = delimiter.size() > 1 && cell.contains(delimiter);
    for (const QChar c : cell) {
        if (quote)
            break;
        quote = c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
                (!single.isNull() && c == single);
    }
    if (!quote)
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// ---- the file ----

int ZDataExport::ExportAllDataToFile(const QString &fileName, int format, ZData::ZAlignmentMode::Enum,
                                     const ZDataExportElements &elements, const QStringList &notes,
                                     const ZDataExportContextData &context) {
    if (!IsKnownFormat(format)) {
        qDebug() << "ZDataExport::ExportAllDataToFile: unknown format" << format;
        return UnknownFormat;
    }
    // QSaveFile writes beside the target and replaces it at commit, so an existing file keeps its
    // contents through each failure below.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "ZDataExport::ExportAllDataToFile: cannot open" << fileName << file.errorString();
        return CannotOpen;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setGenerateByteOrderMark(false);

    // Every bundle aligns by index, whatever the caller asked.
    QList<ZData::IDataBundlenD *> bundles;
    const int count = GenerateBundles(elements, ZData::ZAlignmentMode::Index, bundles);
    if (count > 0) {
        // A bundle is only made for an element, so a count above zero also means that the list has
        // a first element. Its flags decide the header style for the whole file.
        const quint32 headerStyle = elements.first().mFlags & ZDataExportElement::HeaderStyleMask;
        ExportAllBundleDataToFile(stream, format, bundles, elements, notes, headerStyle, context);
    }
    // After the rows have been written the list is already empty, as ExportAllBundleDataToFile
    // releases the bundles itself. A second call then finds nothing to release.
    ReleaseBundleList(bundles, bundles.size());
    // One missing bundle is enough, even when others were made and their rows written.
    if (mBundleMissing) {
        // A file without the values asked for would pass for a complete export.
        file.cancelWriting();
        return CannotRead;
    }
    // Text still in the stream's buffer can fail only when it is written out, so the flush must
    // come before the status is read. With a bad status the commit is not even tried.
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        qDebug() << "ZDataExport::ExportAllDataToFile: cannot write" << fileName << file.errorString();
        file.cancelWriting();
        return CannotWrite;
    }
    return Ok;
}

// ---- grouping ----

int ZDataExport::PreprocessExportElements(const ZDataExportElements &elements, QList<int> &groupStarts,
                                          QList<ExperimentUID> &groupSources) {
    // Fills two parallel lists: where each group starts, and the set whose independent values
    // stand for the group. A group is recorded when the next one opens. Time runs of 100 and 250
    // values followed by a wavelength run give the starts 0 and 2, with the second run as the
    // first group's source because it is the longer, and the third run as the source of the other.
    int groupStart = 0;
    ExperimentUID source = ZData::NullSetID;
    unsigned largest = 0;
    int previousType = 0;
    double previousInterval = 0.0;
    ZData::IDataRead *previousWavelength = nullptr;
    ExperimentUID previousWavelengthSet = ZData::NullSetID;

    for (int i = 0; i < elements.size(); ++i) {
        const ZDataExportElement &element = elements[i];
        if (!(element.mFlags & ZDataExportElement::Grouping))
            continue;
        ZData::IDataMeasurement *measurement = Measurement(element.mMeasurementID);
        if (!measurement)
            continue;
        ZData::IDataRead *data = measurement->GetData(element.mDataSetID);
        if (!data)
            break; // this element and every later one stay in the current group
        ZData::IDataInfo *info = data->GetDataInfo();
        // A set without info is taken to be of the type before it, so it does not cause a change
        // of type.
        const int type = info ? int(info->GetIndependentVariableType()) : previousType;
        // Element 0 cannot open a group, since the group that starts at 0 is already under way.
        const bool typeChanged = i > 0 && type != previousType;
        bool opens = typeChanged;
        bool intervalChange = false;
        unsigned size = 0;

        if (type == kWavelength) {
            if (previousWavelength && previousWavelengthSet != element.mDataSetID &&
                !AreAlike(previousWavelength, data))
                opens = true;
            // Remembered for each wavelength run, so a run is compared with the one just before it
            // and not with the first of its group. A set that follows itself is not compared at
            // all.
            previousWavelength = data;
            previousWavelengthSet = element.mDataSetID;
            previousInterval = 0.0;
        } else if (type == kTime) {
            const double interval = info ? info->GetIndependentDataInterval() : 0.0;
            size = data->GetDataSize();
            // The interval matters only to elements that ask for it. An undefined interval counts
            // as a change, so two such runs in a row do not share a group.
            if (i > 0 && (element.mFlags & ZDataExportElement::NewGroupOnIntervalChange) &&
                (std::isnan(interval) || std::isnan(previousInterval) || interval != previousInterval)) {
                opens = true;
                intervalChange = true;
            } else if (!opens && size > largest) {
                // The longest run becomes the source, so that the independent column reaches as
                // far down as the longest column beside it.
                source = element.mDataSetID;
                largest = size;
            }
            previousInterval = interval;
        } else if (i > 0) {
            // Runs of any other type do not share a group: each one after element 0 opens its own,
            // and its source stays unset.
            opens = true;
        }

        if (opens) {
            // The group that ends is written down with its own start and source before both are
            // reset for the new one.
            groupStarts.append(groupStart);
            groupSources.append(source);
            groupStart = i;
            source = ZData::NullSetID;
            largest = 0;
            if (type == kWavelength) {
                source = element.mDataSetID;
            } else if (type == kTime) {
                // An empty run that opens a group only by its type leaves the source unset; the
                // next run with values in that group then takes it, as any size exceeds a largest
                // of 0.
                if (intervalChange || size > 0) {
                    source = element.mDataSetID;
                    largest = size;
                }
            }
        } else if (type == kWavelength && source == ZData::NullSetID) {
            source = element.mDataSetID; // the group's first wavelength run
        }
        previousType = type;
    }
    // The last group has no successor to record it. This also means there is at least one group,
    // starting at 0, even for an empty list.
    groupStarts.append(groupStart);
    groupSources.append(source);
    return groupStarts.size();
}

// ---- bundles ----

ZData::IDataBundlenD *ZDataExport::PrepareNewBundle(ZData::ZAlignmentMode::Enum alignmentMode) {
    // Returns a bundle in the middle of a batch: inputs may be added until CloseBundle ends the
    // batch and completes the alignment. On failure it returns null and GenerateBundles passes
    // over the elements of that group.
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataBundle *made = repository ? repository->CreateDataBundlenD(this) : nullptr;
    auto *bundle = dynamic_cast<ZData::IDataBundlenD *>(made);
    if (!bundle) {
        qDebug() << "ZDataExport::PrepareNewBundle: the repository gave no n-input bundle";
        mBundleMissing = true;
        // The repository did make something, only not of the kind needed, and it has to go back.
        if (made)
            repository->ReleaseBundleInterface(made);
        return nullptr;
    }
    bundle->DisableBundleStatistics();
    bundle->SetAlignmentMode(alignmentMode);
    bundle->SetAlignmentOption(2);
    bundle->SetGenericTokenMode(0);
    bundle->SetLockAllInputs(true);
    bundle->BeginBatchAdd();
    return bundle;
}

void ZDataExport::CloseBundle(ZData::IDataBundlenD *bundle, const QMap<unsigned, quint32> &inputs,
                              QList<ZData::IDataBundlenD *> &bundles) {
    if (!bundle)
        return;
    // The key is the place the bundle is about to take in the list, so this must come before the
    // append at the end.
    mBundleInputElements.insert(bundles.size(), inputs);
    bundle->EndBatchAdd();
    // The columns are read for their digits right after this, so the alignment has to be complete
    // first.
    bundle->CompleteAlignment();
    // Each column in one format that keeps its values: three decimals wrote 0.0008141 as 0.001.
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        const unsigned input = it.key();
        ZNumberFormatter own = ColumnFormatter();
        if (it.value() & kIndependentBit) {
            ZData::IDataMeasurement *measurement = bundle->GetDataMeasurementAccess(input);
            if (!measurement)
                continue;
            own = measurement->GetNumberFormatter();
        }
        bundle->SetNumberFormatterForInput(input, FitColumnFormat(own, ColumnDigits(*bundle, input)));
    }
    bundles.append(bundle);
}

int ZDataExport::GenerateBundles(const ZDataExportElements &elements, ZData::ZAlignmentMode::Enum alignmentMode,
                                 QList<ZData::IDataBundlenD *> &bundles) {
    // The flag belongs to one run; left over from an earlier one, it would fail this export too.
    mBundleMissing = false;
    QList<int> groupStarts;
    QList<ExperimentUID> groupSources;
    PreprocessExportElements(elements, groupStarts, groupSources);

    const ZNumberFormatter formatter = ColumnFormatter();

    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataBundlenD *bundle = nullptr;
    QMap<unsigned, quint32> inputs;
    ExperimentUID source = ZData::NullSetID;
    bool hasIndependent = false;
    int group = 0;

    // The bundle reads an independent column through its own copy of the master, which takes up
    // the group's runs from the inputs beside it: once they are all there, the column is connected
    // again, to the run it now holds.
    constexpr unsigned kNoInput = 0xFFFFFFFFu;
    unsigned independentInput = kNoInput;
    ZDataToken independentToken;
    // Works by reference on whichever bundle is current. It runs at the start of each group and
    // once after the loop, and does nothing on the first call, when there is no bundle yet.
    auto closeGroup = [&] {
        // An input still waiting for a set only looks again when the set it waits for changes.
        if (bundle && independentInput != kNoInput && !bundle->GetInputDataInfo(independentInput)) {
            // Connecting to the same set again would be no change, so the input is moved to the
            // null set first and then back.
            bundle->ChangeInputDataConnection(independentInput, ZData::NullSetID);
            bundle->ChangeInputDataConnection(independentInput, independentToken.GetDataSetID());
        }
        independentInput = kNoInput;
        CloseBundle(bundle, inputs, bundles);
    };
    for (int k = 0; k < elements.size(); ++k) {
        // The starts ascend and the first is 0, so the first element opens a bundle and no start
        // is passed over.
        if (group < groupStarts.size() && k == groupStarts[group]) {
            closeGroup();
            bundle = PrepareNewBundle(alignmentMode);
            inputs.clear();
            source = groupSources[group];
            hasIndependent = false;
            ++group;
        }
        const ZDataExportElement &element = elements[k];
        if (!bundle || !(element.mFlags & (ZDataExportElement::ExportValues | ZDataExportElement::Grouping)))
            continue;
        ZData::IDataMeasurement *measurement = Measurement(element.mMeasurementID);
        ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(element.mDataSetID) : nullptr;
        if (!info)
            continue;

        // The group's independent column goes in ahead of the values of the element that brings
        // it. If the master has no column for the source, hasIndependent stays false and the next
        // grouping element tries again.
        if ((element.mFlags & ZDataExportElement::Grouping) && !hasIndependent && repository) {
            const int type = int(info->GetIndependentVariableType());
            ZData::IDataMeasurement *independent = nullptr;
            if (type == kWavelength)
                independent = Measurement(repository->GetWavelengthDataToken().GetDataSourceID());
            else if (type == kTime)
                independent = Measurement(repository->GetTimeDataToken().GetDataSourceID());
            if (ZData::IDataInfo *column = independent ? independent->GetDataInfo(source) : nullptr) {
                independentToken = column->GetDataToken();
                independentInput = bundle->AddDataInput(independentToken);
                inputs.insert(independentInput, quint32(k) | kIndependentBit);
                hasIndependent = true;
            }
        }
        if (element.mFlags & ZDataExportElement::ExportValues) {
            const unsigned input = bundle->AddDataInput(info->GetDataToken());
            inputs.insert(input, quint32(k));
            bundle->SetNumberFormatterForInput(input, formatter);
            // Inverse wins when both flags are set. DetermineMeasurementAndUnitName tests them in
            // the same order, which keeps the header in agreement with the values.
            if (element.mFlags & ZDataExportElement::QuickCalcInverse)
                bundle->ProcessAdapterToken(input,
                                            ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Inverse));
            else if (element.mFlags & ZDataExportElement::QuickCalcNaturalLog)
                bundle->ProcessAdapterToken(
                    input, ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::NaturalLog));
        }
    }
    closeGroup();
    return bundles.size();
}

void ZDataExport::ReleaseBundleList(QList<ZData::IDataBundlenD *> &bundles, int count) {
    ZData::IRepository *repository = ZData::Repository();
    for (int i = 0; i < count && i < bundles.size(); ++i) {
        // Alignment is stopped before the bundle is given back. The list is cleared as a whole
        // afterwards, so count has to cover all of it, as it does in the calls here.
        bundles[i]->PauseAlignment();
        if (repository)
            repository->ReleaseBundleInterface(bundles[i]);
    }
    bundles.clear();
}

// ---- writing ----

QString ZDataExport::DetermineMeasurementAndUnitName(ZData::IDataInfo *info, const ZDataExportElement &element,
                                                     bool isIndependentColumn) {
    // Names a column for the header. A custom name applies to values only: the independent column
    // refers to the same element but keeps the name of its own measurement.
    if (!info)
        return QStringLiteral("Unknown");
    ZData::IDataMeasurement *source = info->GetDataSource();
    QString unit = source ? source->GetDefaultUnitString() : QString();
    QString name;
    if ((element.mFlags & ZDataExportElement::CustomName) && !isIndependentColumn)
        name = element.mName;
    else if (source)
        name = (element.mFlags & ZDataExportElement::ShortName) ? source->GetShortName() : source->GetLongName();

    if (element.mFlags & ZDataExportElement::QuickCalcInverse) {
        name = ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse, name, false);
        // An empty unit stays empty; formatted, it would turn into the inverse of nothing.
        if (!unit.isEmpty())
            unit = ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse, unit, true);
        return QStringHelper::BuildMeasurementUnitName(name, unit, false, false);
    }
    // The logarithm is written without a unit.
    if (element.mFlags & ZDataExportElement::QuickCalcNaturalLog)
        return ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::NaturalLog, name, false);
    return QStringHelper::BuildMeasurementUnitName(name, unit, false, false);
}

unsigned ZDataExport::ExportSpecialRow(WriteNameType nameType, const ZDataExportElements &elements,
                                       QTextStream &stream, const QString &delimiter, int bundleCount,
                                       const QList<ZData::IDataBundlenD *> &bundles) {
    static const ZDataExportElement sNoElement;
    // Besides writing the header line, this finds the longest input of all bundles, from which the
    // caller gets the number of rows.
    unsigned largest = 0;
    bool first = true;
    for (int b = 0; b < bundleCount && b < bundles.size(); ++b) {
        ZData::IDataBundlenD *bundle = bundles[b];
        const QMap<unsigned, quint32> inputs = mBundleInputElements.value(b);
        const unsigned count = bundle->GetNumberOfInputs();
        for (unsigned c = 0; c < count; ++c) {
            largest = std::max(largest, bundle->GetDataSizeForInput(c));
            const quint32 reference = inputs.value(c, 0);
            // The mask takes off the independent bit: 0x40000003 leads to element 3. An index past
            // the list falls back to an element with default values.
            const int index = int(reference & kElementMask);
            const ZDataExportElement &element = index < elements.size() ? elements[index] : sNoElement;
            const bool independent = reference & kIndependentBit;
            ZData::IDataInfo *info = bundle->GetInputDataInfo(c);
            QString cell;
            switch (nameType) {
            case MeasurementNames:
                if (info)
                    cell = DetermineMeasurementAndUnitName(info, element, independent);
                break;
            case DataSetNames:
                if (info)
                    cell = info->GetName();
                break;
            case CombinedNames:
                if (!independent && (element.mFlags & ZDataExportElement::CustomCombinedName)) {
                    cell = element.mName;
                } else if (info) {
                    const QString name = DetermineMeasurementAndUnitName(info, element, independent);
                    // The independent column serves the whole group, so no data set name is added
                    // to it. For other columns the two names change places in a right-to-left
                    // layout.
                    if (independent)
                        cell = name;
                    else if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout())
                        cell = QStringLiteral("%2 %1").arg(name, info->GetName());
                    else
                        cell = QStringLiteral("%1 %2").arg(name, info->GetName());
                }
                break;
            }
            if (!first)
                stream << delimiter;
            first = false;
            // Written even when empty, so that the names to the right stay above their columns.
            stream << QuoteCell(cell, delimiter);
        }
    }
    return largest;
}

void ZDataExport::ExportContextDataLine(QTextStream &stream, const QString &delimiter, int line,
                                        const ZDataExportContextData &context) {
    if (line == 0) {
        stream << delimiter << delimiter;
        for (const QString &name : context.mColumnNames)
            stream << QuoteCell(name, delimiter) << delimiter;
    } else {
        stream << delimiter << QuoteCell(context.mRowNames.value(line - 1), delimiter) << delimiter;
        for (const QStringList &column : context.mColumns)
            stream << QuoteCell(column.value(line - 1), delimiter) << delimiter;
    }
    stream << ZDataExport::END_OF_LINE;
}

void ZDataExport::ExportLineTail(QTextStream &stream, const QString &delimiter, int line, bool header,
                                 const QStringList &notes, int contextLines, const ZDataExportContextData &context) {
    // Ends a line begun by the caller. The number counts header lines as well, so notes and
    // context data start beside the first header line.
    const QString note = notes.value(line);
    if (line < contextLines) {
        // The note's cell is written even when it is empty, which keeps the context data in the
        // same columns on each line. Two delimiters leave one empty column after the data;
        // ExportContextDataLine writes the line's end.
        stream << delimiter << delimiter << QuoteCell(note, delimiter) << delimiter;
        ExportContextDataLine(stream, delimiter, line, context);
    } else if (header ? !note.isEmpty() : line < notes.size()) {
        // In a header line an empty note is left out, while among the data rows each line within
        // the list of notes gets its cell.
        stream << delimiter << delimiter << QuoteCell(note, delimiter) << END_OF_LINE;
    } else {
        stream << END_OF_LINE;
    }
}

bool ZDataExport::ExportAllBundleDataToFile(QTextStream &stream, int format, QList<ZData::IDataBundlenD *> &bundles,
                                            const ZDataExportElements &elements, const QStringList &notes,
                                            quint32 headerStyle, const ZDataExportContextData &context) {
    const int count = bundles.size();
    if (count == 0)
        return false;
    const QString delimiter = GetDelimiterString(format);
    // One line more than there are row names, for the line with the column names.
    const int contextLines = context.mIsEmpty ? 0 : context.mRowNames.size() + 1;

    QList<WriteNameType> headers;
    // The choice also fixes the number of header lines, one or two, by which the line numbers of
    // the data rows are shifted below.
    if (headerStyle == 0x8)
        headers = {CombinedNames};
    else if (headerStyle == 0x4 || headerStyle == 0xC)
        headers = {MeasurementNames};
    else
        headers = {DataSetNames, MeasurementNames};

    unsigned largest = 0;
    for (int j = 0; j < headers.size(); ++j) {
        const unsigned size = ExportSpecialRow(headers[j], elements, stream, delimiter, count, bundles);
        // Each header line goes over the same inputs, so the size found by the first serves for
        // all.
        if (j == 0)
            largest = size;
        ExportLineTail(stream, delimiter, j, true, notes, contextLines, context);
    }

    // Rows go on past the data while notes or context data may still follow; ReadBlock supplies
    // empty cells for them.
    const unsigned lines = std::max({largest, unsigned(notes.size()), unsigned(contextLines)});
    std::vector<std::vector<QVector<ZStringValue>>> columns(static_cast<std::size_t>(count));
    // Made only after the header lines, which its constructor flushes. From here on the rows must
    // go through it alone: text sent straight to the stream could overtake rows still waiting in
    // its buffer.
    RowWriter out(stream, delimiter);
    for (unsigned first = 0; first < lines; first += kExportBlock) {
        const unsigned rows = std::min(kExportBlock, lines - first);
        for (int b = 0; b < count; ++b)
            ReadBlock(*bundles[b], first, rows, columns[std::size_t(b)]);
        for (unsigned r = 0; r < rows; ++r) {
            for (int b = 0; b < count; ++b) {
                bool firstCell = b == 0;
                for (const QVector<ZStringValue> &column : columns[std::size_t(b)]) {
                    if (!firstCell)
                        out.Delimiter();
                    firstCell = false;
                    out.Cell(column[int(r)].GetStringRef());
                }
                if (b > 0 && columns[std::size_t(b)].empty())
                    out.Delimiter();
            }
            const int line = int(first + r) + headers.size();
            if (line >= contextLines && line >= notes.size()) {
                // The shortcut for nearly all rows of a long export; ExportLineTail would write
                // the same bare line end.
                out.EndOfLine();
            } else {
                // ExportLineTail needs a stream, and the real one is behind the rows in the
                // buffer. The tail is therefore built in a string and handed to the writer in its
                // proper place.
                QString text;
                QTextStream tail(&text);
                ExportLineTail(tail, delimiter, line, false, notes, contextLines, context);
                tail.flush();
                out.Text(text);
            }
        }
        if (!out.WriteIfFull())
            break;
    }
    out.Finish();
    // The bundles end here, not with the caller: the list is empty on return.
    ReleaseBundleList(bundles, count);
    return true;
}

// ---- the clipboard's rows ----

bool ZDataExport::ExportData(int format, ZData::IDataBundlenD *bundle, const QList<unsigned> &inputs, int firstRow,
                             int lastRow, QString &headerText, QString &dataText) {
    if (!bundle || !IsKnownFormat(format) || firstRow < 0)
        return false;
    const unsigned size = bundle->GetMaxDataSizeOfAllInputs(true);
    if (size == 0)
        return false;
    // A last row at or past the data (or negative) stands for the last row there is.
    const bool cut = lastRow < 0 || unsigned(lastRow) >= size;
    // With 10 rows, a request for 2 to 50 becomes 2 to 9, and 12 to -1 is cut to 9 and refused
    // without touching the texts. A request for 5 to 3 is not cut, so it still gets its headers
    // and returns false after them.
    const unsigned last = cut ? size - 1 : unsigned(lastRow);
    // Rows past the data export nothing; rows within it that end before they begin still name
    // their columns, as a copy of cells below the data shows what it copied.
    if (cut && last < unsigned(firstRow))
        return false;
    const QString delimiter = GetDelimiterString(format);

    // Two header lines, data set names above measurement names with units, both in the order of
    // the inputs given. An input without info still gets an empty cell, so the lines match the
    // columns.
    if (!inputs.isEmpty()) {
        QStringList names, units;
        for (unsigned input : inputs) {
            ZData::IDataInfo *info = bundle->GetInputDataInfo(input);
            names << QuoteCell(info ? info->GetName() : QString(), delimiter);
            ZData::IDataMeasurement *measurement = bundle->GetDataMeasurementAccess(input);
            QString unit;
            bundle->GetCurrentUnitForInput(input, unit);
            units << QuoteCell(QStringHelper::BuildMeasurementUnitName(
                                   measurement ? measurement->GetLongName() : QString(), unit, false, false),
                               delimiter);
        }
        headerText += names.join(delimiter) + END_OF_LINE + units.join(delimiter) + END_OF_LINE;
    }
    // The header text has been extended by now, although the result is false.
    if (last < unsigned(firstRow))
        return false;
    // The last row is at most size - 1, so the unsigned counter goes past it without wrapping
    // round.
    for (unsigned row = unsigned(firstRow); row <= last; ++row) {
        for (int i = 0; i < inputs.size(); ++i) {
            if (i > 0)
                dataText += delimiter;
            ZStringValue value;
            // A value that cannot be read leaves its cell empty; the delimiter is already written,
            // so the cells after it keep their columns.
            if (bundle->GetDataFromInput(inputs[i], row, value) == ZData::DataError::NoError)
                dataText += QuoteCell(value.GetString(), delimiter);
        }
        // Line ends stand between rows only, so the text does not finish with an empty line.
        if (row != last)
            dataText += END_OF_LINE;
    }
    return true;
}
