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

QList<QStringList> ZDataContentTable::SplitClipboardText(const QString &text) {
    QList<QStringList> lines;
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    QStringList fields;
    QString field;
    while (p < end) {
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
            fields.append(field);
            field.clear();
            ++p;
        } else if (*p == QLatin1Char('\n') || (*p == QLatin1Char('\r') && p + 1 < end && p[1] == QLatin1Char('\n'))) {
            p += *p == QLatin1Char('\r') ? 2 : 1;
            fields.append(field);
            field.clear();
            lines.append(fields);
            fields.clear();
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
    if (!field.isEmpty() || !fields.isEmpty())
        lines.append(fields << field);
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
    const QList<QStringList> lines = SplitClipboardText(text);
    text.clear();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    StartBatchSetCellText();
    const int columns = GetColumnCount();
    qint64 aimed = 0;
    for (const QStringList &fields : lines)
        aimed += std::min(fields.size(), std::max(columns - firstColumn, 0));
    previous.reserve(int(std::min<qint64>(previous.size() + aimed, INT_MAX)));
    int row = firstRow;
    int rightmost = firstColumn;
    for (const QStringList &fields : lines) {
        for (int i = 0; i < fields.size(); ++i) {
            const int column = firstColumn + i;
            // Extra fields never add columns.
            if (column >= columns)
                break;
            const Cell cell(row, column);
            CellInfo info = GetStoredCellInfo(row, column);
            info.mOwnsWidget = false;
            info.mOwnsObject = false;
            info.mValue = GetCellDataValue(row, column);
            previous.insert(cell, info);
            SetCellText(row, column, fields[i]);
            rightmost = std::max(rightmost, column);
        }
        if (row == INT_MAX)
            break;
        ++row;
    }
    EndBatchSetCellText();
    QApplication::restoreOverrideCursor();
    const int lastWritten = lines.isEmpty() ? firstRow : row - 1;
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
