// Copy and paste of the content table: tab-separated text as a spreadsheet writes and reads it.
#include "gui/tables/ZDataContentTable.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/storage/ZDataExport.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextStream>

#include <algorithm>

using ZTableSupport::Cell;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;
using ZTableSupport::CellRange;

const QString ZDataContentTable::sCellDataMimeType = QStringLiteral("DataContentTableData");

namespace {

// A range's span in one dimension; -2 (a whole row or column) spans all count of them.
void Span(int a, int b, int count, int &first, int &last) {
    if (a == -2 || b == -2) {
        first = 0;
        last = count - 1;
    } else {
        first = std::min(a, b);
        last = std::max(a, b);
    }
}

} // namespace

void ZDataContentTable::CopySelectionToClipboard() {
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty() || !mBundle)
        return;
    QString header;
    QString data;
    for (const CellRange &range : selection) {
        int firstColumn = 0, lastColumn = 0, first = 0, last = 0;
        Span(range.mAnchorColumn, range.mEndColumn, GetColumnCount(), firstColumn, lastColumn);
        Span(range.mAnchorRow, range.mEndRow, GetRowCount(), first, last);
        if (firstColumn < 0 || first < 0)
            continue;
        QList<unsigned> inputs;
        int longest = -1;
        bool emptyColumn = false;
        for (int column = firstColumn; column <= lastColumn && column < GetColumnCount(); ++column) {
            unsigned input = 0;
            if (!ColumnInput(column, input))
                continue;
            inputs.append(input);
            const unsigned size = mBundle->GetDataSizeForInput(input);
            if (size == 0)
                emptyColumn = true;
            else
                longest = std::max(longest, int(std::min<unsigned>(size - 1, INT_MAX)));
        }
        if (inputs.isEmpty())
            continue;
        // The rows are cut to the longest column unless a column has no data at all.
        if (!emptyColumn && longest >= 0)
            last = std::min(last, longest);
        QString rangeData;
        ZDataExport::ExportData(ZDataExport::Tab, mBundle, inputs, first, last, header, rangeData);
        // Ranges' rows follow one another on lines of their own.
        if (!data.isEmpty() && !rangeData.isEmpty())
            data += ZDataExport::END_OF_LINE;
        data += rangeData;
    }
    if (header.isEmpty() && data.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), (header + data).toUtf8());
    mime->setData(sCellDataMimeType, data.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime);  // the clipboard takes it
}

// Hands each line of a pasted sheet to take(fields, count) as it is read, so that a long paste
// holds one line's fields at a time rather than the whole sheet's. Each field keeps its buffer
// from line to line (emptied, not freed): once the first line is read, a paste of numbers
// allocates nothing per field, and the allocator is not left to sort a freed block per cell.
template <class Take> static void ForEachClipboardLine(const QString &text, Take take) {
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    QVector<QString> fields(1);
    int current = 0;  // the field being read; those before it are complete
    const auto nextField = [&] {
        if (++current == fields.size())
            fields.append(QString());
        fields[current].resize(0);
    };
    while (p < end) {
        QString &field = fields[current];
        if (*p == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field: up to the quote that is not doubled; what follows it up to the
            // next tab or line end is kept as a spreadsheet would.
            ++p;
            while (p < end) {
                if (*p == QLatin1Char('"')) {
                    if (p + 1 < end && p[1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += *p++;
            }
            continue;
        }
        if (*p == QLatin1Char('\t')) {
            nextField();
            ++p;
        } else if (*p == QLatin1Char('\n') || (*p == QLatin1Char('\r') && p + 1 < end && p[1] == QLatin1Char('\n'))) {
            p += *p == QLatin1Char('\r') ? 2 : 1;
            take(std::as_const(fields), current + 1);
            current = 0;
            fields[0].resize(0);
        } else {
            // A run of ordinary characters goes in at once: a pasted sheet is mostly these.
            const QChar *run = p + 1;
            while (run < end && *run != QLatin1Char('\t') && *run != QLatin1Char('\n') &&
                   *run != QLatin1Char('\r') && *run != QLatin1Char('"'))
                ++run;
            field.append(p, int(run - p));
            p = run;
        }
    }
    // The last line needs no line end; a line end after it adds no empty line.
    if (current > 0 || !fields[0].isEmpty())
        take(std::as_const(fields), current + 1);
}

QList<QStringList> ZDataContentTable::SplitClipboardText(const QString &text) {
    QList<QStringList> lines;
    ForEachClipboardLine(text, [&lines](const QVector<QString> &fields, int count) {
        QStringList line;
        line.reserve(count);
        for (int i = 0; i < count; ++i)
            line.append(fields[i]);
        lines.append(line);
    });
    return lines;
}

void ZDataContentTable::PasteFromClipboard(CellDataMap<CellInfo> &previous) {
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const QVector<CellRange> selection = GetSelection();
    if (!mime || selection.isEmpty())
        return;
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    const CellRange &range = selection.first();
    Span(range.mAnchorRow, range.mEndRow, GetRowCount(), firstRow, lastRow);
    Span(range.mAnchorColumn, range.mEndColumn, GetColumnCount(), firstColumn, lastColumn);
    if (firstRow < 0 || firstColumn < 0)
        return;
    QByteArray bytes;
    if (mime->hasFormat(sCellDataMimeType))
        bytes = mime->data(sCellDataMimeType);
    else if (mime->hasFormat(QStringLiteral("text/plain")))
        bytes = mime->data(QStringLiteral("text/plain"));
    else
        return;
    QString text;
    {
        // UTF-8 unless a byte-order mark says UTF-16 or UTF-32; bad bytes become U+FFFD.
        QTextStream stream(&bytes, QIODevice::ReadOnly);
        stream.setCodec("UTF-8");
        stream.setAutoDetectUnicode(true);
        text = stream.readAll();
    }
    bytes.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StartBatchSetCellText();
    const int columns = GetColumnCount();
    {
        // One record per field that lands in a column: no more than the text has fields, nor than
        // its lines times the columns from the first.
        const qint64 lineCount = text.count(QLatin1Char('\n')) + 1;
        const qint64 fieldCount = text.count(QLatin1Char('\t')) + lineCount;
        const qint64 aimed = std::min(fieldCount, lineCount * std::max(columns - firstColumn, 0));
        previous.reserve(int(std::min<qint64>(previous.size() + aimed, INT_MAX / 2)));
    }
    // Every cell's record is taken before the first write, then the text is read again for the
    // writes. Each cell is written once and no write moves another cell, so the records are the
    // values each write replaces; and taken in one go, the records' many small blocks are not
    // interleaved with the data sets' growth, which made the allocator the paste's main cost.
    const auto forEachCell = [&](auto visit) {
        int row = firstRow;
        bool full = false;
        ForEachClipboardLine(text, [&](const QVector<QString> &fields, int count) {
            if (full)
                return;
            // Extra fields never add columns.
            for (int i = 0; i < count && firstColumn + i < columns; ++i)
                visit(row, firstColumn + i, fields[i]);
            if (row == INT_MAX)
                full = true;  // no row beyond it
            else
                ++row;
        });
        return full ? row : row - 1;  // the last row read
    };
    // Nothing is written while the records are taken, so each column's data size holds for the
    // whole pass: a row beyond it is empty without asking the bundle.
    QVector<qint64> dataRows(columns, -1);
    forEachCell([&](int row, int column, const QString &) {
        CellInfo info = GetStoredCellInfo(row, column);
        info.mOwnsWidget = false;
        info.mOwnsObject = false;
        qint64 &known = dataRows[column];
        if (known < 0) {
            unsigned input = 0;
            known = ColumnInput(column, input) ? qint64(mBundle->GetDataSizeForInput(input)) : 0;
        }
        if (row < known)
            info.mValue = GetCellDataValue(row, column);
        previous.insert(Cell(row, column), std::move(info));
    });
    int rightmost = firstColumn;
    const int lastRead = forEachCell([&](int row, int column, const QString &field) {
        SetCellText(row, column, field);
        rightmost = std::max(rightmost, column);
    });
    text.clear();
    EndBatchSetCellText();
    QApplication::restoreOverrideCursor();
    const int lastWritten = std::max(lastRead, firstRow);
    SetSelection({CellRange(firstRow, firstColumn, lastWritten, rightmost)});
}

bool ZDataContentTable::CanAllowPaste() const {
    if (!CanClearSelectedData())
        return false;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    return mime->hasFormat(sCellDataMimeType) || mime->hasFormat(QStringLiteral("text/plain"));
}
