#include "data/bundles/BundleSeriesSupport.h"

#include "data/measurements/ZConfigurableMeasurement.h"
#include "data/storage/ExportTestSupport.h"
#include "data/storage/ZDataExport.h"
#include "data/storage/ZDataSet.h"

#include "base/locale/NumberTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

using Flags = ZDataExportElement::Flag;
constexpr auto kTime = ZData::IndependentVariableType::Enum(1);
constexpr auto kWavelength = ZData::IndependentVariableType::Enum(6);

// The export on the started repository: its time and wavelength masters follow the runs of the
// measurements added to it, and it makes the export's n-input bundles itself.
class DataExportEndToEnd : public BundleSeries::BundleSeriesTest {
protected:
    // A measurement the repository owns, of numbers or texts, against time or wavelength.
    ZConfigurableMeasurement &Measurement(const QString &name, bool text, ZData::IndependentVariableType::Enum type) {
        auto *measurement = new ZConfigurableMeasurement(
            ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::GenericMeasurementType::Enum(7),
            ZData::DataParameter::DataGroup::Enum(1),
            text ? ZData::BufferStorageType::Texts : ZData::BufferStorageType::Numbers,
            text ? ZData::DataType::Text : ZData::DataType::Number, type, type, false, false,
            ZData::RunTrackingMode::Enum(0), true);
        measurement->SetLongName(name);
        mRepository->_AddDataSource(measurement);
        return *measurement;
    }
    static ZDataExportElement Element(const ZConfigurableMeasurement &measurement, const ExperimentUID &set,
                                      quint32 flags) {
        return ZDataExportElement{measurement.GetDataSourceID(), set, flags, QString()};
    }
    QString File() const { return mStaging.filePath(QStringLiteral("export.csv")); }
    QByteArray Written() const {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

QJsonArray Json(const QVector<double> &values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

QVector<double> Steps(int count, double step, double start = 0.0) {
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = start + i * step;
    return values;
}

} // namespace

// Time runs of two intervals, a spectrum and a text column written through the repository's
// n-input bundles and read back with Python's csv module and pandas: every cell is the run's value
// (numpy's numbers, formatted to the decimals written) on the row the bundle aligns it to, empty
// past a run's end; each group opens with its independent column, although the runs were made
// after their measurements joined the repository.
TEST_F(DataExportEndToEnd, EveryCellIsTheRunsValue) {
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    ZConfigurableMeasurement &slow = Measurement(QStringLiteral("Slow"), false, kTime);
    ZConfigurableMeasurement &fast = Measurement(QStringLiteral("Fast"), false, kTime);
    ZConfigurableMeasurement &remark = Measurement(QStringLiteral("Remark"), true, kTime);
    ZConfigurableMeasurement &spectrum = Measurement(QStringLiteral("Absorbance"), false, kWavelength);
    const ExperimentUID slowRun = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ExperimentUID fastRun = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ExperimentUID spectrumRun = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();

    const QVector<double> slowT = Steps(6, 0.5), fastT = Steps(11, 0.2), grid = Steps(8, 0.25, 400.0);
    QVector<double> slowV, fastV, absorbance;
    for (int i = 0; i < slowT.size(); ++i)
        slowV << 20.0 + std::sin(i * 0.7) * 3.21;
    for (int i = 0; i < fastT.size(); ++i)
        fastV << -4.5 + i * i * 0.0137;
    for (int i = 0; i < grid.size(); ++i)
        absorbance << 0.05 + 0.9 * std::exp(-std::pow(grid[i] - 401.0, 2));
    // The application names the masters from its string table.
    mRepository->GetDataMeasurement(mRepository->GetTimeDataToken().GetDataSourceID())->SetLongName(QStringLiteral("Time"));
    mRepository->GetDataMeasurement(mRepository->GetWavelengthDataToken().GetDataSourceID())
        ->SetLongName(QStringLiteral("Wavelength"));
    // Three runs, numbered as the repository numbers them, made after their measurements joined it.
    ASSERT_NE(ExportRepository::Run(slow, slowRun, QStringLiteral("Run slow"), slowT, slowV, 1), nullptr);
    ASSERT_NE(ExportRepository::Run(fast, fastRun, QStringLiteral("Run fast"), fastT, fastV, 2), nullptr);
    ASSERT_NE(ExportRepository::Run(spectrum, spectrumRun, QStringLiteral("Sample"), grid, absorbance, 3), nullptr);
    // The time and wavelength masters hold each such run's own times and wavelengths.
    const struct {
        ZDataToken master;
        ExperimentUID run;
        QVector<double> values;
    } masters[] = {{mRepository->GetTimeDataToken(), slowRun, slowT},
                   {mRepository->GetTimeDataToken(), fastRun, fastT},
                   {mRepository->GetWavelengthDataToken(), spectrumRun, grid}};
    for (const auto &m : masters) {
        ZData::IDataMeasurement *master = mRepository->GetDataMeasurement(m.master.GetDataSourceID());
        ZData::IDataRead *data = master ? master->GetData(m.run) : nullptr;
        ASSERT_NE(data, nullptr) << m.run.ToString().toStdString();
        ASSERT_EQ(data->GetDataSize(), unsigned(m.values.size()));
        for (int i = 0; i < m.values.size(); ++i) {
            ZDataValue value;
            ASSERT_EQ(data->GetDataAtIndex(unsigned(i), value), ZData::DataError::NoError);
            EXPECT_DOUBLE_EQ(value.GetNumber(), m.values[i]) << i;
        }
    }
    const QStringList texts{QStringLiteral("ok"), QStringLiteral("bubble, \"big\""), QStringLiteral("two\nlines")};
    {
        ExperimentUID made = slowRun;
        remark.CreateDataSet(made, QStringLiteral("Run slow"), 1);
        ZDataSet *set = remark.GetDataSet(slowRun);
        ASSERT_NE(set, nullptr);
        for (int i = 0; i < texts.size(); ++i) {
            ZStringValue value;
            value = texts[i];
            ASSERT_EQ(set->AppendDataValue(ZDataValue(slowT[i]), value), ZData::DataError::NoError);
        }
    }

    const quint32 grouped = Flags::ExportValues | Flags::Grouping | Flags::NewGroupOnIntervalChange;
    const ZDataExportElements elements{Element(slow, slowRun, grouped), Element(remark, slowRun, Flags::ExportValues),
                                       Element(fast, fastRun, grouped), Element(spectrum, spectrumRun, grouped)};
    for (int format : {ZDataExport::Comma, ZDataExport::Tab}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), format, ZData::ZAlignmentMode::Index, elements, {}, {}),
                  ZDataExport::Ok);
        // The columns in the order written: a group opens with the times or wavelengths of its
        // longest run (the two time runs report no differing interval, so they share one group).
        const QJsonArray expected{QJsonArray{"Time", Json(fastT)},
                                  QJsonArray{"Slow", Json(slowV)},
                                  QJsonArray{"Remark", QJsonArray::fromStringList(texts)},
                                  QJsonArray{"Fast", Json(fastV)},
                                  QJsonArray{"Wavelength", Json(grid)},
                                  QJsonArray{"Absorbance", Json(absorbance)}};
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import csv, json, sys
import numpy as np
path, delimiter, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
with open(path, encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter, strict=True))
names, data = rows[1], rows[2:]
width = max(len(r) for r in rows)
columns = [[r[j] if j < len(r) else '' for r in data] for j in range(width)]
try:
    import pandas
    frame = pandas.read_csv(path, sep=delimiter, header=None, skiprows=2, dtype=str, keep_default_na=False)
    assert frame.shape[0] == len(data), 'pandas rows %d' % frame.shape[0]
    for j in range(frame.shape[1]):
        assert list(frame[j]) == columns[j][:frame.shape[0]], 'pandas column %d' % j
except ImportError:
    pass
kinds = [name.split(' ')[0] for name in names]
problems = []
if kinds != [kind for kind, _ in expected]:
    problems.append('columns %r' % names)
else:
    for j, (kind, want) in enumerate(expected):
        cells, tail = columns[j][:len(want)], columns[j][len(want):]
        if len(cells) != len(want) or any(c != '' for c in tail):
            problems.append('%s column %d: %r past the run' % (kind, j, tail))
        elif isinstance(want[0], str):
            if cells != want:
                problems.append('%s column %d: %r' % (kind, j, cells))
        elif '' in cells:
            problems.append('%s column %d: empty cells %r' % (kind, j, cells))
        else:
            # Each cell within half a unit of its last printed decimal of numpy's value.
            got = np.array([float(c) for c in cells])
            decimals = np.array([len(c.split('.')[1]) if '.' in c else 0 for c in cells])
            bad = np.abs(got - np.array(want)) > 0.5 * 10.0 ** -decimals + 1e-9
            if bad.any():
                problems.append('%s column %d rows %s: %r' % (kind, j, np.flatnonzero(bad).tolist(), cells))
print(json.dumps({'problems': problems, 'rows': len(data)}))
)PY"),
                              &out,
                              {File(), ZDataExport::GetDelimiterString(format),
                               QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact))}))
            << out.constData() << Written().constData();
        const QJsonObject read = QJsonDocument::fromJson(out).object();
        EXPECT_TRUE(read["problems"].toArray().isEmpty()) << out.constData() << "\n" << Written().constData();
        EXPECT_EQ(read["rows"].toInt(), 11);
    }

    // A write that fails leaves the old file as it was.
    {
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    {
        FileSizeLimit limit(4);
        EXPECT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
                  ZDataExport::CannotWrite);
    }
    EXPECT_EQ(Written(), QByteArray("old"));
    // The export handed its bundles back: the repository deletes them on its next turn.
    ProcessPostedEvents();
}
