#pragma once

#include "base/core/ExperimentUID.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QTextStream;

namespace ZData {
class IDataBundlenD;
class IDataInfo;
} // namespace ZData

// One column (or run) the caller asks to export; the list's order is the order of the columns.
struct ZDataExportElement {
    // Bits of mFlags.
    enum Flag : quint32 {
        ExportValues = 0x1,
        Grouping = 0x2,
        HeaderStyleMask = 0xC,
        ShortName = 0x10,
        CustomName = 0x20,
        CustomCombinedName = 0x40,
        NewGroupOnIntervalChange = 0x200,
        QuickCalcInverse = 0x10000,
        QuickCalcNaturalLog = 0x20000,
    };

    ExperimentUID mMeasurementID;
    ExperimentUID mDataSetID;
    quint32 mFlags = 0;
    QString mName;
};
using ZDataExportElements = QList<ZDataExportElement>;

// The small table written to the right of the notes, such as the settings a run was taken under.
struct ZDataExportContextData {
    bool mIsEmpty = true;
    QStringList mRowNames;
    QStringList mColumnNames;
    QList<QStringList> mColumns; // each at least as long as mRowNames
};

// Writes recorded runs as delimited UTF-8 text: one block of columns per group of runs that share
// an independent variable, header lines, one line per row, notes and a context table to the right;
// and formats a rectangle of a bundle for the clipboard. Reads only through n-input bundles of the
// repository and changes no data.
//
// Made as a local object for one export and destroyed afterwards; GUI thread. A cell holding the
// delimiter, a double quote or a line break is quoted as RFC 4180 says; every other cell is raw.
class ZDataExport : public ZData::IDataBundleOwner {
public:
    enum ExportFormat { Tab = 0, Comma = 1, CommaToo = 2 };
    enum WriteNameType { MeasurementNames = 0, DataSetNames = 1, CombinedNames = 2 };
    // Results of ExportAllDataToFile.
    // CannotRead: the repository gave no bundle to read the data through; nothing is written.
    enum Result { Ok = 0, UnknownFormat = 1, CannotOpen = 2, CannotWrite = 3, CannotRead = 4 };

    static const QString END_OF_LINE; // "\n" on every platform

    ZDataExport() = default;
    ~ZDataExport() override;
    ZDataExport(const ZDataExport &) = delete;
    ZDataExport &operator=(const ZDataExport &) = delete;

    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataExport"); }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }

    // Ok, or why nothing (or not all) was written; an existing file is then left as it was.
    int ExportAllDataToFile(const QString &fileName, int format, ZData::ZAlignmentMode::Enum alignmentMode,
                            const ZDataExportElements &elements, const QStringList &notes,
                            const ZDataExportContextData &context);
    // Appends two header lines and the rows firstRow..lastRow of the listed inputs. A last row at or
    // past the data stands for the last row there is; false for a negative first row, an unknown
    // format or no row to export. A last row within the data that lies before the first row
    // appends the header lines alone (and answers false).
    static bool ExportData(int format, ZData::IDataBundlenD *bundle, const QList<unsigned> &inputs, int firstRow,
                           int lastRow, QString &headerText, QString &dataText);

    // The delimiter of a format; empty for an unknown one.
    static QString GetDelimiterString(int format);
    // The cell as written: quoted when it holds the delimiter, a double quote, CR or LF.
    static QString QuoteCell(const QString &cell, const QString &delimiter);

    // ---- steps, public for tests ----
    int PreprocessExportElements(const ZDataExportElements &elements, QList<int> &groupStarts,
                                 QList<ExperimentUID> &groupSources);
    int GenerateBundles(const ZDataExportElements &elements, ZData::ZAlignmentMode::Enum alignmentMode,
                        QList<ZData::IDataBundlenD *> &bundles);
    void ReleaseBundleList(QList<ZData::IDataBundlenD *> &bundles, int count);

private:
    ZData::IDataBundlenD *PrepareNewBundle(ZData::ZAlignmentMode::Enum alignmentMode);
    void CloseBundle(ZData::IDataBundlenD *bundle, const QMap<unsigned, quint32> &inputs,
                     QList<ZData::IDataBundlenD *> &bundles);
    bool ExportAllBundleDataToFile(QTextStream &stream, int format, QList<ZData::IDataBundlenD *> &bundles,
                                   const ZDataExportElements &elements, const QStringList &notes, quint32 headerStyle,
                                   const ZDataExportContextData &context);
    unsigned ExportSpecialRow(WriteNameType nameType, const ZDataExportElements &elements, QTextStream &stream,
                              const QString &delimiter, int bundleCount, const QList<ZData::IDataBundlenD *> &bundles);
    static void ExportContextDataLine(QTextStream &stream, const QString &delimiter, int line,
                                      const ZDataExportContextData &context);
    static void ExportLineTail(QTextStream &stream, const QString &delimiter, int line, bool header,
                               const QStringList &notes, int contextLines, const ZDataExportContextData &context);
    static QString DetermineMeasurementAndUnitName(ZData::IDataInfo *info, const ZDataExportElement &element,
                                                   bool isIndependentColumn);

    // Per bundle (by creation index), per input: the element it came from, bit 30 for the
    // group's independent column.
    QMap<int, QMap<unsigned, quint32>> mBundleInputElements;
    // Set when a group got no bundle: its values could not be read.
    bool mBundleMissing = false;
};
