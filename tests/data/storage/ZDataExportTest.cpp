/*
 * Exports runs of measurements to delimited text files with ZDataExport and compares the bytes, or
 * what Python reads from them, with expected cells. The fixture makes measurements and runs in a
 * test repository, and a list of export elements names a measurement, a run and flags for each
 * wanted column. The export reads its values through bundles that it gets from that repository and
 * gives back; the repository keeps them afterwards, so tests can look at their inputs or read the
 * same cells again. The master time or wavelength measurement has to be registered in the
 * repository before an export that is to begin a group with its column. Number texts depend on the
 * application language, so tests that compare them set one for the length of their scope.
 */
#include "data/storage/ZDataExport.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/NumberTestSupport.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/ZConfigurableMeasurement.h"
#include "data/storage/ExportTestSupport.h"
#include "data/storage/StorageTestSupport.h"
#include "data/storage/ZDataSet.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Flags = ZDataExportElement::Flag;
// The default type of independent variable for measurements and interval runs; the spectra in the
// grouping test are the exception and use the one below.
constexpr auto kTime = ZData::IndependentVariableType::Enum(1);
constexpr auto kWavelength = ZData::IndependentVariableType::Enum(6);

// Ids come from a process-wide singleton, so their values depend on what ran before. Tests
// therefore compare ids with each other and never with fixed numbers.
ExperimentUID NextID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// GoogleTest builds a new fixture for each test, so measurements, bundles and counters in the
// repository start afresh. Formats set through static calls do not, and a test that changes them
// has to put them back.
class ZDataExportTest : public StagingFolderTest {
protected:
    // Tests hold several of the returned references at once, so the repository has to keep a
    // measurement in place when another one is added.
    ZConfigurableMeasurement &Measurement(const QString &name, const QString &unit, bool text = false,
                                          ZData::IndependentVariableType::Enum type = kTime) {
        return mRepository.Measurement(name, unit, text, type);
    }
    // x holds the independent values and y the measured ones. A time or wavelength run passes the
    // same list twice, because its values are its own independent variable. One id used with
    // several measurements ties their data together as one run.
    static ZDataSet &Run(ZConfigurableMeasurement &measurement, const ExperimentUID &id, const QString &name,
                         const QVector<double> &x, const QVector<double> &y) {
        ZDataSet *set = ExportRepository::Run(measurement, id, name, x, y);
        EXPECT_NE(set, nullptr);
        return *set;
    }
    // A run whose times are regular, interval apart.
    static void IntervalRun(ZConfigurableMeasurement &measurement, const ExperimentUID &id, double interval,
                            const QVector<double> &y) {
        // The interval storage is what makes the run regular. Both storages are held by unique_ptr
        // only until release() below hands them to the measurement, after which nothing here
        // deletes them.
        std::unique_ptr<IDataStorage> times = ZDataRepository::CreateIntervalDataStorage(interval);
        std::unique_ptr<IDataStorage> values =
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, false, false);
        measurement.AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum(2), 1, id, QStringLiteral("run"), kTime,
                                      false, times.release(), values.release(), 0.0);
        // The ASSERT macros need a function that returns void, and a failure leaves only this
        // helper, not the test that called it. Run returns a reference and so has to use
        // EXPECT_NE.
        ZDataSet *set = measurement.GetDataSet(id);
        ASSERT_NE(set, nullptr);
        for (int i = 0; i < y.size(); ++i)
            ASSERT_EQ(set->AppendDataValue(ZDataValue(i * interval), ZDataValue(y[i])), ZData::DataError::NoError);
        // The comparison is exact: after all appends the set must still report the interval it was
        // made with. Grouping by interval depends on that, so a set that had lost its regular
        // spacing would make those tests meaningless.
        ASSERT_EQ(set->GetIndependentDataInterval(), interval);
    }
    static void TextRun(ZConfigurableMeasurement &measurement, const ExperimentUID &id, const QString &name,
                        const QStringList &texts) {
        // id is const, so the call gets a copy of its own. The lookup below uses the id passed in,
        // which works only if the set was created under it.
        ExperimentUID made = id;
        measurement.CreateDataSet(made, name, 1);
        ZDataSet *set = measurement.GetDataSet(id);
        ASSERT_NE(set, nullptr);
        // The position in the list serves as the independent value: texts[2] is stored at 2.0,
        // whatever times the numeric runs beside it have.
        for (int i = 0; i < texts.size(); ++i) {
            ZStringValue value;
            value = texts[i];
            ASSERT_EQ(set->AppendDataValue(ZDataValue(double(i)), value), ZData::DataError::NoError);
        }
    }
    // Makes the time measurement and registers it as the repository's master time, which lets an
    // export put a time column before a group that names only other measurements. Runs still have
    // to be added under the ids of the data to export. Its two fixed decimals are why expected
    // files show 0.5 as 0.50.
    ZConfigurableMeasurement &TimeMaster() {
        ZConfigurableMeasurement &time = Measurement(QStringLiteral("Time"), QStringLiteral("s"));
        ZNumberFormatter formatter;
        formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
        formatter.SetFixedPrecision(2);
        time.SetNumberFormatter(formatter);
        mRepository.mTime = time.GetDataToken();
        return time;
    }
    // An element refers to its data by source id and run id, not by pointer, so it can also name
    // data the repository does not have. The name counts only together with the CustomName flag,
    // as in the quick calculation test.
    static ZDataExportElement Element(const ZDataMeasurement &measurement, const ExperimentUID &set, quint32 flags,
                                      const QString &name = QString()) {
        return ZDataExportElement{measurement.GetDataSourceID(), set, flags, name};
    }
    // Every export in a test goes to this one path, so each replaces the result of the one before.
    QString File() const { return mStaging.filePath(QStringLiteral("export.txt")); }
    // The marker text keeps a file that cannot be opened apart from an empty one, since an export
    // without elements is expected to write zero bytes.
    QByteArray Written() const {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Hands out the bundles and records what the export does with them: the bundles made, how many
    // were released and who asked. Its mNoBundles switch makes the export run without any.
    ExportRepository mRepository;
};

// One number and delimiter setting to export under. A null language selects the Arabic header
// built in the test instead of a known abbreviation.
struct FormatCase {
    const char *name;
    const char *language; // abbreviation of the application language
    QLocale system;
    int format;
    QString decimalPoint, delimiter;
    bool arabicDigits = false;
};

} // namespace

TEST_F(ZDataExportTest, DelimitersAndQuoting) {
    // Format 2 follows the language: it gives a comma here but a semicolon in the German case
    // further down, where the comma is already the decimal point. A number outside the known
    // formats gives an empty string.
    EXPECT_EQ(ZDataExport::GetDelimiterString(0), QStringLiteral("\t"));
    EXPECT_EQ(ZDataExport::GetDelimiterString(1), QStringLiteral(","));
    EXPECT_EQ(ZDataExport::GetDelimiterString(2), QStringLiteral(","));
    EXPECT_EQ(ZDataExport::GetDelimiterString(3), QString());
    // A cell is quoted only if it contains the delimiter in use, a quote, a line feed or a
    // carriage return, and quotes inside are doubled. So a,b is quoted between commas and stays
    // bare between tabs, while say "hi" becomes "say ""hi""" under either.
    const struct {
        const char *cell, *delimiter, *written;
    } cases[] = {{"plain", ",", "plain"},         {"a,b", ",", "\"a,b\""},          {"a,b", "\t", "a,b"},
                 {"a\tb", "\t", "\"a\tb\""},      {"say \"hi\"", "\t", "\"say \"\"hi\"\"\""},
                 {"two\nlines", ";", "\"two\nlines\""}, {"cr\r", ",", "\"cr\r\""}, {"1,500", ";", "1,500"},
                 {"", ",", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(ZDataExport::QuoteCell(QString::fromUtf8(c.cell), QString::fromUtf8(c.delimiter)),
                  QString::fromUtf8(c.written));
    }
}

// Runs with names, notes and texts full of delimiters, quotes, line feeds and non-ASCII characters:
// Python's csv module gives back exactly the cells, numpy the numbers, for each format and language.
TEST_F(ZDataExportTest, PythonReadsBackEveryCell) {
    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &pressure = Measurement(QStringLiteral("Pressure, \"abs\""), QStringLiteral("µS/cm"));
    ZConfigurableMeasurement &remark = Measurement(QStringLiteral("λ"), QStringLiteral("nm"), true);
    // The three measurements share this id, so the export can set their columns side by side and
    // take the time column from the same run.
    const ExperimentUID run = NextID();
    const QVector<double> t{0.0, 0.5, 1.0, 1.5};
    Run(time, run, QStringLiteral("Run 1"), t, t);
    Run(pressure, run, QStringLiteral("Run \"1\", warm"), t, {1.5, -2.25, 1000.125, 3.14159});
    const QStringList texts{QStringLiteral("a,b"), QStringLiteral("say \"hi\""), QStringLiteral("two\nlines"),
                            QStringLiteral("مرحبا؛ x")};
    // These texts stand at 0, 1, 2 and 3 while the numbers stand at 0, 0.5, 1 and 1.5. The
    // expected rows still pair texts[1] with time 0.50, because rows are matched by index although
    // the call asks for Time_Interpolated.
    TextRun(remark, run, QStringLiteral("تشغيل 1"), texts);

    // Grouping on the first element starts a group and brings in the time column. The remark joins
    // that group without the flag, so the time is written once, before the pressure.
    const ZDataExportElements elements{Element(pressure, run, Flags::ExportValues | Flags::Grouping),
                                       Element(remark, run, Flags::ExportValues)};
    const QStringList notes{QStringLiteral("doc, \"name\".pr"), QStringLiteral("2026-12-12 10:00:00"),
                            QStringLiteral("µ;λ\tend")};
    ZDataExportContextData context;
    context.mIsEmpty = false;
    context.mRowNames = QStringList{QStringLiteral("Rate"), QStringLiteral("Mode")};
    context.mColumnNames = QStringList{QStringLiteral("Setting"), QStringLiteral("Value2")};
    // The context is given column by column. Each list runs over the row names, so the line for
    // Mode takes the second entry of each: a,b under Setting and y under Value2.
    context.mColumns = {QStringList{QStringLiteral("2 Hz"), QStringLiteral("a,b")},
                        QStringList{QStringLiteral("x"), QStringLiteral("y")}};

    // A language header made from an existing one, with U+066B as decimal point. That sign differs
    // from the comma, so numbers in the comma-delimited file need no quotes.
    LanguageHeader arabicComma = LanguageHeaderOf(QStringLiteral("arx"));
    arabicComma.abbreviation = "ary";
    arabicComma.decimalPoint = u8"\u066B";
    arabicComma.numericSeparator = u8"\u066C";
    // Here c is the C locale; inside the loop below the same name is the current case.
    const QLocale c = QLocale::c(), german(QLocale::German), arabic(QLocale::Arabic, QLocale::Egypt);
    const FormatCase cases[] = {{"tab, point", "enu", c, 0, ".", "\t"},
                                {"tab, comma", "deu", german, 0, ",", "\t"},
                                {"comma, point", "enu", c, 1, ".", ","},
                                {"comma, Arabic point", nullptr, arabic, 1, QString(QChar(0x066B)), ",", true},
                                {"semicolon, comma", "deu", german, 2, ",", ";"}};
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The language has to last until the end of the pass, because both the export and the
        // expected texts use the decimal point it sets. The two constructors differ, hence the
        // pointer; it is destroyed before the next case sets its own.
        std::unique_ptr<ScopedApplicationLanguage> language =
            c.language ? std::make_unique<ScopedApplicationLanguage>(QString::fromLatin1(c.language), c.system)
                       : std::make_unique<ScopedApplicationLanguage>(arabicComma, c.system);
        EnglishNumberTexts signs;
        // Stops the case if the language did not take effect; otherwise a file with the wrong
        // decimal point would show up only as a long list of differing cells.
        ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), c.decimalPoint);
        ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), c.format, ZData::ZAlignmentMode::Time_Interpolated,
                                                    elements, notes, context),
                  ZDataExport::Ok);
        const QByteArray bytes = Written();
        // Python's utf-8 codec does not strip a byte order mark, so one would become part of the
        // first header cell. Lines end in a single line feed, and none of the data holds a
        // carriage return.
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_FALSE(bytes.contains('\r'));

        // Turns an English number text into the one this case expects: the point becomes the
        // language's, and for Arabic each digit moves to the block at U+0660, so 1 becomes U+0661.
        // The minus sign is left alone; digitValue() is -1 for anything but a digit, hence the
        // isDigit() test.
        auto number = [&](const char *text) {
            QString written = QString::fromLatin1(text).replace(".", c.decimalPoint);
            for (QChar &ch : written)
                if (c.arabicDigits && ch.isDigit())
                    ch = QChar(0x0660 + ch.digitValue());
            return written;
        };
        // Notes and context stand to the right of the data, each after an empty column, and make
        // only the first three lines longer. A column has one number of decimals: 3.14159 needs
        // five, so 1.5 is written as 1.50000. Units follow the names in parentheses.
        const QList<QStringList> expected{
            {"Run 1", "Run \"1\", warm", "تشغيل 1", "", notes[0], "", "", "Setting", "Value2", ""},
            {"Time (s)", "Pressure, \"abs\" (µS/cm)", "λ (nm)", "", notes[1], "", "Rate", "2 Hz", "x", ""},
            {number("0.00"), number("1.50000"), texts[0], "", notes[2], "", "Mode", "a,b", "y", ""},
            {number("0.50"), number("-2.25000"), texts[1]},
            {number("1.00"), number("1000.12500"), texts[2]},
            {number("1.50"), number("3.14159"), texts[3]}};
        QByteArray out;
        // The strict csv reader raises an error on malformed quoting and returns the cells as
        // text. For the numeric readers the script first turns the decimal point and digits into
        // ASCII; that also changes commas in text cells, which does no harm because only the first
        // two columns after the two header lines are used. Quoting still matters there, since one
        // text holds a line feed inside its cell.
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import csv, io, json, sys, unicodedata
import numpy
path, delimiter, point = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter, strict=True))
text = open(path, encoding='utf-8').read()
if point != '.':
    text = text.replace(point, '.')
text = ''.join(str(unicodedata.decimal(ch)) if ch.isdecimal() else ch for ch in text)
table = numpy.loadtxt(io.StringIO(text), delimiter=delimiter, quotechar='"', skiprows=2, usecols=(0, 1), ndmin=2)
try:
    import pandas
    frame = pandas.read_csv(io.StringIO(text), sep=delimiter, quotechar='"', skiprows=2, header=None, usecols=[0, 1])
    framed = frame.values.tolist()
except ImportError:
    framed = table.tolist()  # pandas is optional
print(json.dumps({'rows': rows, 'numbers': table.tolist(), 'pandas': framed}))
)"),
                              &out, {File(), c.delimiter, c.decimalPoint}))
            << out.constData() << Written().toPercentEncoding().constData();
        const QJsonObject read = QJsonDocument::fromJson(out).object();
        QList<QStringList> rows;
        for (const QJsonValue &row : read.value(QStringLiteral("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells << cell.toString();
            rows << cells;
        }
        EXPECT_EQ(rows, expected);
        const double values[][2] = {{0, 1.5}, {0.5, -2.25}, {1.0, 1000.125}, {1.5, 3.14159}};
        for (const char *reader : {"numbers", "pandas"}) {
            SCOPED_TRACE(reader);
            const QJsonArray numbers = read.value(QString::fromLatin1(reader)).toArray();
            // Four rows, not five: the line feed inside the quoted text must not start a new one.
            ASSERT_EQ(numbers.size(), 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(numbers[i].toArray()[0].toDouble(), values[i][0], 0.0005);
                EXPECT_NEAR(numbers[i].toArray()[1].toDouble(), values[i][1], 0.0005);
            }
        }
    }
    // Each of the five exports has to give back every bundle it took, whatever the language or
    // format.
    EXPECT_EQ(mRepository.mReleased, int(mRepository.mBundles.size()));
    EXPECT_EQ(mRepository.mOwners.first(), QStringLiteral("ZDataExport"));
    // The bundle as the export set it up: no statistics, by index to the longest input, the sets
    // given and no other, aligned and then paused.
    const ZDataBundlenD &first = *mRepository.mBundles.front();
    EXPECT_TRUE(first.AreStatisticsDisabled());
    EXPECT_EQ(first.GetAlignmentMode(), ZData::ZAlignmentMode::Index);
    EXPECT_EQ(first.GetAlignedLengthMode(), 2);
    EXPECT_EQ(first.GetGenericTokenMode(), 0);
    EXPECT_FALSE(first.AreAllInputsUnlocked());
    // The size is read after the release, which works because the repository keeps its bundles.
    EXPECT_EQ(first.GetAlignedDataSize(), 4u);
}

TEST_F(ZDataExportTest, HeaderStylesNotesAndContext) {
    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &a = Measurement(QStringLiteral("A"), QString());
    const ExperimentUID run = NextID();
    Run(time, run, QStringLiteral("R1"), {0, 1}, {0, 1});
    Run(a, run, QStringLiteral("R1"), {0, 1}, {4, 5});
    const QStringList notes{QStringLiteral("doc"), QStringLiteral("date")};
    ZDataExportContextData none;
    // Column names without rows or values. mIsEmpty is cleared by hand, while the context above
    // stays as constructed and adds no cells to any line.
    ZDataExportContextData headerOnly;
    headerOnly.mIsEmpty = false;
    headerOnly.mColumnNames = QStringList{QStringLiteral("C")};
    struct Case {
        const char *name;
        quint32 style;
        QStringList notes;
        const ZDataExportContextData *context;
        QString text;
    };
    // 0x4 drops the line of run names and 0x8 puts the run name behind the measurement name. With
    // both set, as in 0xC, the result is that of 0x4 alone: A, not A R1. Notes start on the first
    // header line and run on beside the data, and there are at least as many data lines as notes.
    // With one header line, two rows and four notes, that makes four data lines: the third carries
    // note 4 and the last is just the tab between two empty cells.
    const Case cases[] = {
        {"two header lines", 0, notes, &none, "R1\tR1\t\tdoc\nTime (s)\tA\t\tdate\n0.00\t4.000\n1.00\t5.000\n"},
        {"one header line", 0x4, notes, &none, "Time (s)\tA\t\tdoc\n0.00\t4.000\t\tdate\n1.00\t5.000\n"},
        {"combined names", 0x8, {}, &none, "Time (s)\tA R1\n0.00\t4.000\n1.00\t5.000\n"},
        {"context header only", 0xC, {QStringLiteral("doc")}, &headerOnly,
         "Time (s)\tA\t\tdoc\t\t\tC\t\n0.00\t4.000\n1.00\t5.000\n"},
        {"notes beyond the data", 0x4, {"1", "2", "3", "4"}, &none,
         "Time (s)\tA\t\t1\n0.00\t4.000\t\t2\n1.00\t5.000\t\t3\n\t\t\t4\n\t\n"}};
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZDataExportElements elements{Element(a, run, Flags::ExportValues | Flags::Grouping | c.style)};
        ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, c.notes,
                                                    *c.context),
                  ZDataExport::Ok);
        EXPECT_EQ(QString::fromUtf8(Written()), c.text) << Written().toPercentEncoding().constData();
    }
    // No elements: an empty file. Elements that add no input: header and note lines only.
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 1, ZData::ZAlignmentMode::Index, {}, notes, none),
              ZDataExport::Ok);
    EXPECT_EQ(Written(), QByteArray());
    // A fresh id stands in for the measurement, so no measurement has it. The export still returns
    // Ok and merely has no column to write.
    const ZDataExportElements missing{ZDataExportElement{NextID(), run, 0x3, QString()}};
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 1, ZData::ZAlignmentMode::Index, missing, notes, none),
              ZDataExport::Ok);
    // The data lines still number as many as the notes.
    EXPECT_EQ(Written(), QByteArray(",,doc\n,,date\n\n\n"));
}

// Spectra alike in size and first wavelengths share one wavelength column; time runs share one
// block unless asked to part on a different interval, and the block's time column is its longest run.
TEST_F(ZDataExportTest, GroupsRunsByTheirIndependentValues) {
    ZConfigurableMeasurement &wavelength = Measurement(QStringLiteral("Wavelength"), QStringLiteral("nm"));
    // Registered as the master wavelength, this measurement supplies the shared first column of
    // each group of spectra.
    mRepository.mWavelength = wavelength.GetDataToken();
    ZConfigurableMeasurement &spectrum = Measurement(QStringLiteral("Absorbance"), QString(), false, kWavelength);
    const ExperimentUID s1 = NextID(), s2 = NextID(), s3 = NextID();
    // Both lists have six values, so only the wavelengths themselves can tell the third spectrum
    // from the other two.
    const QVector<double> grid{400, 401, 402, 403, 404, 405}, other{380, 382, 384, 386, 388, 390};
    for (const auto &[id, x] : {std::pair{s1, grid}, std::pair{s2, grid}, std::pair{s3, other}}) {
        Run(spectrum, id, QStringLiteral("S"), x, {1, 2, 3, 4, 5, 6});
        Run(wavelength, id, QStringLiteral("S"), x, x);
    }
    const quint32 both = Flags::ExportValues | Flags::Grouping;
    ZDataExport exporter;
    QList<ZData::IDataBundlenD *> bundles;
    // The caller receives the bundles and has to hand them back through ReleaseBundleList of the
    // same exporter, as happens once the inputs have been checked.
    ASSERT_EQ(exporter.GenerateBundles({Element(spectrum, s1, both), Element(spectrum, s2, both),
                                        Element(spectrum, s3, both)},
                                       ZData::ZAlignmentMode::Index, bundles),
              2);
    // Lists the run behind each input of a bundle, in column order. In the first bundle that is
    // the wavelengths of s1 and then the spectra s1 and s2; s2 adds no wavelength column of its
    // own.
    auto sources = [&](int bundle) {
        QList<ExperimentUID> list;
        const ZDataBundlenD &made = *mRepository.mBundles[size_t(bundle)];
        for (unsigned input = 0; input < made.GetNumberOfInputs(); ++input)
            list << made.GetDataTokenForInput(input).GetDataSetID();
        return list;
    };
    EXPECT_EQ(sources(0), (QList<ExperimentUID>{s1, s1, s2}));
    EXPECT_EQ(sources(1), (QList<ExperimentUID>{s3, s3}));
    exporter.ReleaseBundleList(bundles, bundles.size());

    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &temperature = Measurement(QStringLiteral("T"), QString());
    const ExperimentUID fast = NextID(), slow = NextID();
    IntervalRun(temperature, fast, 0.1, {1, 2, 3, 4, 5});
    IntervalRun(temperature, slow, 1.0, {1, 2, 3});
    IntervalRun(time, fast, 0.1, {0, 0.1, 0.2, 0.3, 0.4});
    IntervalRun(time, slow, 1.0, {0, 1, 2});
    // Starts are indexes into the element list. Without the flag there is one group from element
    // 0, and its time comes from the fast run, which has five values against three although the
    // slow run is listed first. With the flag the intervals 1.0 and 0.1 part the elements, and
    // each group uses its own run.
    for (quint32 part : {0u, quint32(Flags::NewGroupOnIntervalChange)}) {
        SCOPED_TRACE(part);
        mRepository.mBundles.clear();
        QList<int> starts;
        QList<ExperimentUID> groupSources;
        const ZDataExportElements elements{Element(temperature, slow, both | part),
                                           Element(temperature, fast, both | part)};
        exporter.PreprocessExportElements(elements, starts, groupSources);
        EXPECT_EQ(starts, part ? (QList<int>{0, 1}) : (QList<int>{0}));
        EXPECT_EQ(groupSources, part ? (QList<ExperimentUID>{slow, fast}) : (QList<ExperimentUID>{fast}));
    }
}

TEST_F(ZDataExportTest, QuickCalculationHeaders) {
    // The formats are set through static calls and outlast the test object, so ResetFormats at the
    // end restores them for the tests that follow.
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Inverse, QStringLiteral("1/%1"));
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::NaturalLog, QStringLiteral("ln(%1)"));
    ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(QStringLiteral("·/^²"));
    ZQuickCalcAdapter::SetUnitDelimiterFormatString(QStringLiteral("(%1)"));
    // The last argument says whether the text is a unit. m/s² contains characters from the list
    // above, so it is first wrapped to (m/s²) and then put into 1/%1; a plain s is not wrapped. A
    // logarithm leaves no unit, and a calculation with no format set returns the text as it was.
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse, QStringLiteral("m/s²"), true),
              QStringLiteral("1/(m/s²)"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse, QStringLiteral("s"), true),
              QStringLiteral("1/s"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::NaturalLog, QStringLiteral("s"), true),
              QString());
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Squared, QStringLiteral("x"), false),
              QStringLiteral("x"));

    ZConfigurableMeasurement &a = Measurement(QStringLiteral("Position"), QStringLiteral("m"));
    const ExperimentUID run = NextID();
    Run(a, run, QStringLiteral("R"), {0}, {2});
    // The style bit 0x4 stands on the first element only, yet the whole header becomes one line.
    // No element asks for grouping, so no time column comes first.
    const ZDataExportElements elements{Element(a, run, 0x4 | Flags::ExportValues | Flags::QuickCalcInverse),
                                       Element(a, run, Flags::ExportValues | Flags::QuickCalcNaturalLog),
                                       Element(a, run, Flags::ExportValues | Flags::CustomName, "Mine")};
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 1, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::Ok);
    // The inverse changes both name and unit, the logarithm has no unit, and a custom name
    // replaces the name but keeps the unit.
    EXPECT_TRUE(Written().startsWith("1/Position (1/m),ln(Position),Mine (m)\n"));
    const ZDataBundlenD &bundle = *mRepository.mBundles.back();
    ASSERT_EQ(bundle.GetNumberOfInputs(), 3u);
    ZAdapterToken token;
    EXPECT_TRUE(bundle.QueryAdapterToken(0, ZData::DataAdapterType::QuickCalc, token));
    EXPECT_TRUE(bundle.QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, token));
    EXPECT_FALSE(bundle.QueryAdapterToken(2, ZData::DataAdapterType::QuickCalc, token));
    // The values themselves went through the quick calculations: 1/2 and ln 2.
    ZStringValue text;
    ASSERT_EQ(bundle.GetDataFromInput(0, 0, text), ZData::DataError::NoError);
    // The value 0.5 is padded to three decimals, while ln 2 cannot be held in three and is written
    // with fifteen.
    EXPECT_EQ(text.GetString(), QStringLiteral("0.500"));
    ASSERT_EQ(bundle.GetDataFromInput(1, 0, text), ZData::DataError::NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("0.693147180559945"));
    ZQuickCalcAdapter::ResetFormats();
}

// Each column in one number format that keeps its values: typed concentrations of four digits
// beside their inverses of hundreds, computed absorbances and a column of tiny values. Python's
// csv and float() read every cell back as the value (three decimals wrote 0.0008141 as 0.001).
TEST_F(ZDataExportTest, ColumnsKeepTheirValuesInOneFormat) {
    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &concentration = Measurement(QStringLiteral("Concentration"), QStringLiteral("mol/L"));
    ZConfigurableMeasurement &absorbance = Measurement(QStringLiteral("Absorbance"), QString());
    ZConfigurableMeasurement &tiny = Measurement(QStringLiteral("Rate"), QStringLiteral("mol/s"));
    const ExperimentUID run = NextID();
    const QVector<double> t{0, 1, 2, 3, 4};
    const QVector<double> c{0.0008141, 0.001, 0.00102, 0.0014, 0.00125};
    QVector<double> a, r;
    // Computed values have no short decimal form, unlike the typed ones: 0.0008141 gives an
    // absorbance of about 0.14 and a rate of about 2.5e-12. They make the export choose between
    // many decimals and an exponent.
    for (double v : c) {
        a << 1.2 * v * 1000 / 7.0;
        r << v * 3.1e-9;
    }
    Run(time, run, QStringLiteral("Run 1"), t, t);
    Run(concentration, run, QStringLiteral("Run 1"), t, c);
    Run(absorbance, run, QStringLiteral("Run 1"), t, a);
    Run(tiny, run, QStringLiteral("Run 1"), t, r);
    // The inverse is the third column of the file, after time and concentration. The script relies
    // on this order when it inserts its own inverses at index 2 of the expected columns.
    const ZDataExportElements elements{Element(concentration, run, Flags::ExportValues | Flags::Grouping),
                                       Element(concentration, run, Flags::ExportValues | Flags::QuickCalcInverse),
                                       Element(absorbance, run, Flags::ExportValues),
                                       Element(tiny, run, Flags::ExportValues)};
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    EnglishNumberTexts signs;
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 1, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::Ok);
    QJsonArray columns;
    for (const QVector<double> *column : std::initializer_list<const QVector<double> *>{&t, &c, &a, &r}) {
        QJsonArray values;
        for (double v : *column)
            values.append(v);
        columns.append(values);
    }
    QByteArray out;
    // The form of a cell is whether it has an exponent plus its number of decimals, and a column
    // may have only one form. Values may differ by 1e-14 of their size, so a zero has to come back
    // as exactly zero. Concentrations are compared without tolerance.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import csv, json, re, sys
rows = list(csv.reader(open(sys.argv[1], newline=''), strict=True))[2:]
expected = json.loads(sys.argv[2]); expected.insert(2, [1 / v for v in expected[1]])
problems = []
for k, values in enumerate(expected):
    cells = [row[k] for row in rows]
    forms = {(('E' in x) or ('e' in x), len(x.split('.')[1].split('E')[0]) if '.' in x else 0) for x in cells}
    if len(forms) != 1: problems.append('column %d in %d forms: %s' % (k, len(forms), cells))
    for x, v in zip(cells, values):
        if abs(float(x) - v) > 1e-14 * abs(v): problems.append('column %d: %s for %r' % (k, x, v))
# typed values come back exactly, as typed
if [float(row[1]) for row in rows] != expected[1]: problems.append('concentrations %s' % [row[1] for row in rows])
print('ok' if not problems else '; '.join(problems))
)"),
                          &out,
                          {File(), QString::fromUtf8(QJsonDocument(columns).toJson(QJsonDocument::Compact))}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << Written().constData();
}

TEST_F(ZDataExportTest, FailuresLeaveTheOldFile) {
    ZConfigurableMeasurement &a = Measurement(QStringLiteral("A"), QString());
    const ExperimentUID run = NextID();
    Run(a, run, QStringLiteral("R"), {0}, {2});
    const ZDataExportElements elements{Element(a, run, Flags::ExportValues)};
    {
        // The block closes the file, so the old content is on disk before the first export tries
        // to replace it.
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    EXPECT_EQ(ZDataExport().ExportAllDataToFile(File(), 7, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::UnknownFormat);
    EXPECT_EQ(Written(), QByteArray("old"));
    {
        // A write that fails half-way (a full disk) is reported and leaves no partial file behind.
        FileSizeLimit limit(4);
        EXPECT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
                  ZDataExport::CannotWrite);
    }
    EXPECT_EQ(Written(), QByteArray("old"));
    // The pattern and the Hidden filter would also list a leftover temporary file whose name
    // begins with that of the target.
    EXPECT_EQ(QDir(mStaging.path()).entryList({QStringLiteral("export.txt*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("export.txt")});
    // A missing folder and a path that is itself a folder must both fail, but the tests leave open
    // with which error. The folder has to survive the attempt.
    EXPECT_NE(ZDataExport().ExportAllDataToFile(mStaging.filePath(QStringLiteral("no/such/folder.txt")), 0,
                                                ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::Ok);
    EXPECT_NE(ZDataExport().ExportAllDataToFile(mStaging.path(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::Ok);
    EXPECT_TRUE(QFileInfo(mStaging.path()).isDir());

    // Without a bundle to read the values through, the export fails instead of writing a file without them.
    mRepository.mNoBundles = true;
    EXPECT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::CannotRead);
    EXPECT_EQ(Written(), QByteArray("old"));
}

TEST_F(ZDataExportTest, ExportDataRows) {
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    ZConfigurableMeasurement &a = Measurement(QStringLiteral("A"), QStringLiteral("V"));
    ZConfigurableMeasurement &b = Measurement(QStringLiteral("B, b"), QString());
    const ExperimentUID run = NextID();
    Run(a, run, QStringLiteral("R"), {0, 1, 2}, {1, 2, 3});
    Run(b, run, QStringLiteral("Q"), {0, 1}, {7, 8});
    // The bundle is given a pointer to its owner, so the owner is declared first and destroyed
    // last.
    ZDataExport owner;
    ZDataBundlenD bundle(&owner);
    // The runs have three and two rows. The cases below expect rows up to the end of the longer
    // one, with an empty cell where the shorter has run out.
    bundle.SetAlignmentOption(2);
    bundle.AddDataInput(a.GetDataInfo(run)->GetDataToken());
    bundle.AddDataInput(b.GetDataInfo(run)->GetDataToken());
    // Comes after the inputs are added, so that the alignment covers both of them.
    bundle.CompleteAlignment();
    ZNumberFormatter one;
    one.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    one.SetFixedPrecision(1);
    bundle.SetNumberFormatterForInput(0, one);
    bundle.SetNumberFormatterForInput(1, one);
    struct Case {
        int first, last, format;
        bool result;
        const char *data;
    };
    // First and last row are both included, and the last line has no line feed. Rows 1 to 2 with
    // tabs give 2.0 and 8.0, then 3.0 and an empty cell. A last row of -1 means the end, but any
    // other last row before the first, a negative first row or an unknown format is refused.
    const Case cases[] = {{0, 1, 1, true, "1.0,7.0\n2.0,8.0"},
                          {1, 2, 0, true, "2.0\t8.0\n3.0\t"},
                          {2, 3, 1, true, "3.0,"},  // past the data: the last row, even alone
                          {2, -1, 1, true, "3.0,"}, // to the end
                          {1, 0, 1, false, ""},
                          {-1, 2, 1, false, ""},
                          {0, 2, 5, false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " format " << c.format);
        QString header, data;
        // The strings are new for each case, so the check of data after a refused call shows that
        // nothing was written to it.
        EXPECT_EQ(ZDataExport::ExportData(c.format, &bundle, {0, 1}, c.first, c.last, header, data), c.result);
        EXPECT_EQ(data, QString::fromUtf8(c.data));
        if (c.result) {
            // Unlike the data, the header ends with a line feed, so the two can simply be joined.
            // The name B, b is quoted only where the comma is the delimiter.
            EXPECT_EQ(header, c.format == 0 ? QStringLiteral("R\tQ\nA (V)\tB, b\n")
                                            : QStringLiteral("R,Q\nA (V),\"B, b\"\n"));
        }
    }
    QString header, data;
    ZDataBundlenD empty(&owner);
    EXPECT_FALSE(ZDataExport::ExportData(0, &empty, {}, 0, 5, header, data));
}

// Columns read a block at a time give every cell the bundle's own cell-by-cell read gives, across
// block edges, in columns of unequal length, with a quick calculation, a text column with a quote,
// and notes and context lines beside the data.
TEST_F(ZDataExportTest, BlockReadsGiveEveryCellAsReadOneByOne) {
    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &a = Measurement(QStringLiteral("A"), QStringLiteral("V"));
    ZConfigurableMeasurement &label = Measurement(QStringLiteral("Label"), QString(), true);
    const ExperimentUID fast = NextID(), slow = NextID(), texts = NextID();
    QVector<double> fastValues, slowValues;
    // The columns have 2500, 1030 and 1100 rows, so each shorter one ends at a different row while
    // the longest goes on.
    for (int i = 0; i < 2500; ++i)
        fastValues << std::sin(i * 0.01) * 1e3;
    // With 500.5 the divisor is never zero for a whole i. Zeros at every seventh row mix with
    // fractions of very different sizes, so the column's number format is put to use.
    for (int i = 0; i < 1030; ++i)
        slowValues << (i % 7 == 0 ? 0.0 : 1.0 / (i - 500.5));
    IntervalRun(a, fast, 0.01, fastValues);
    IntervalRun(a, slow, 0.5, slowValues);
    QVector<double> fastTimes(fastValues.size()), slowTimes(slowValues.size());
    for (int i = 0; i < fastTimes.size(); ++i)
        fastTimes[i] = i * 0.01;
    for (int i = 0; i < slowTimes.size(); ++i)
        slowTimes[i] = i * 0.5;
    IntervalRun(time, fast, 0.01, fastTimes);
    IntervalRun(time, slow, 0.5, slowTimes);
    QStringList words;
    for (int i = 0; i < 1100; ++i)
        words << (i % 100 == 3 ? QStringLiteral("say \"%1\"").arg(i) : QStringLiteral("w%1").arg(i));
    TextRun(label, texts, QStringLiteral("L"), words);

    // The intervals 0.01 and 0.5 have to part the runs into separate groups, which gives the file
    // several bundles side by side, each with its own time column.
    const quint32 both = Flags::ExportValues | Flags::Grouping | Flags::NewGroupOnIntervalChange;
    const ZDataExportElements elements{Element(a, fast, both), Element(a, fast, both | Flags::QuickCalcInverse),
                                       Element(a, slow, both), Element(label, texts, Flags::ExportValues)};
    const QStringList notes{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2")};
    ZDataExportContextData context;
    context.mIsEmpty = false;
    context.mRowNames = QStringList{QStringLiteral("r")};
    context.mColumnNames = QStringList{QStringLiteral("c")};
    context.mColumns = {QStringList{QStringLiteral("v")}};
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, notes, context),
              ZDataExport::Ok);
    ASSERT_GE(mRepository.mBundles.size(), 2u);

    // The bundles outlive the export in the test repository: read them again one cell at a time.
    const QList<QByteArray> lines = Written().split('\n');
    ASSERT_EQ(lines.size(), 2 + 2500 + 1); // two header lines, the rows, the empty end
    int cellsChecked = 0;
    for (int row = 0; row < 2500; ++row) {
        const QList<QByteArray> cells = lines[2 + row].split('\t');
        int k = 0;
        // k counts columns across all bundles in the order they were made, which is also their
        // order in the file.
        for (const auto &bundle : mRepository.mBundles) {
            for (unsigned input = 0; input < bundle->GetNumberOfInputs(); ++input, ++k) {
                // A new value for each cell, so that a read past the end of a short column cannot
                // pass on the text of the cell before.
                ZStringValue value;
                bundle->GetDataFromInput(input, unsigned(row), value);
                ASSERT_LT(k, cells.size()) << "row " << row;
                ASSERT_EQ(QString::fromUtf8(cells[k]), ZDataExport::QuoteCell(value.GetString(), QStringLiteral("\t")))
                    << "row " << row << " column " << k;
                cellsChecked += value.GetString().isEmpty() ? 0 : 1;
            }
        }
        // The context fills the two header lines; the third note follows the first row's cells.
        EXPECT_EQ(cells.size() - k, row == 0 ? 2 : 0) << "row " << row;
    }
    // Guards against comparing empty cells with empty cells. The minimum is 8160: time and value
    // for 2500 and 1030 rows, plus 1100 labels. The inverse column comes on top and is not counted
    // in, as its first row inverts sin 0 = 0.
    EXPECT_GE(cellsChecked, 2500 * 2 + 1030 * 2 + 1100);
    EXPECT_TRUE(lines[2 + 103].contains("\"say \"\"103\"\"\""));
    EXPECT_TRUE(lines[2 + 2499].startsWith("24.99\t")) << lines[2 + 2499].constData();
    EXPECT_TRUE(lines[2].endsWith("\t\tn2")) << lines[2].constData();
}

// An export larger than what the export holds before writing: every row arrives once and in order,
// a cell as the bundle reads it alone, with quoted and non-ASCII cells among the plain ones; a disk
// that fills after the first megabyte still leaves the old file.
TEST_F(ZDataExportTest, ExportLargerThanItsBufferWritesEveryRowOnce) {
    ZConfigurableMeasurement &time = TimeMaster();
    ZConfigurableMeasurement &a = Measurement(QStringLiteral("A"), QStringLiteral("V"));
    ZConfigurableMeasurement &label = Measurement(QStringLiteral("Label"), QString(), true);
    const ExperimentUID run = NextID(), texts = NextID();
    constexpr int kRows = 120000;
    QVector<double> values(kRows), times(kRows);
    for (int i = 0; i < kRows; ++i) {
        values[i] = std::cos(i * 0.001) * 1234.5678;
        times[i] = i * 0.01;
    }
    IntervalRun(a, run, 0.01, values);
    IntervalRun(time, run, 0.01, times);
    QStringList words;
    // Three kinds in turn: a non-ASCII character, a tab with quotes that forces quoting, and plain
    // text. The labels end at row 3000, long before the numbers do.
    for (int i = 0; i < 3000; ++i)
        words << (i % 3 == 0 ? QStringLiteral("µ%1").arg(i) : i % 3 == 1 ? QStringLiteral("a\t\"%1\"").arg(i)
                                                                        : QStringLiteral("w%1").arg(i));
    TextRun(label, texts, QStringLiteral("L"), words);
    const ZDataExportElements elements{Element(a, run, Flags::ExportValues | Flags::Grouping),
                                       Element(label, texts, Flags::ExportValues)};
    ASSERT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
              ZDataExport::Ok);
    const QByteArray written = Written();
    ASSERT_GT(written.size(), 3 << 19); // one and a half megabytes
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 2 + kRows + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    ASSERT_GE(mRepository.mBundles.size(), 1u);
    const ZDataBundlenD &bundle = *mRepository.mBundles.front();
    ASSERT_EQ(bundle.GetNumberOfInputs(), 3u);
    // Whole lines are compared instead of split cells, because the labels themselves contain tabs.
    // From row 3000 on the label is empty and the line ends with the tab before it.
    for (int row = 0; row < kRows; ++row) {
        QString expected;
        for (unsigned input = 0; input < 3; ++input) {
            ZStringValue value;
            bundle.GetDataFromInput(input, unsigned(row), value);
            expected += (input > 0 ? QStringLiteral("\t") : QString()) +
                        ZDataExport::QuoteCell(value.GetString(), QStringLiteral("\t"));
        }
        ASSERT_EQ(QString::fromUtf8(lines[2 + row]), expected) << "row " << row;
    }
    // Row 4 has the time 4 * 0.01, the value cos(0.004) * 1234.5678 and, since 4 % 3 is 1, a label
    // with tab and quotes, which is therefore quoted with its own quotes doubled.
    EXPECT_EQ(lines[2 + 4], QByteArray("0.04\t1234.55792347077\t\"a\t\"\"4\"\"\""));
    EXPECT_TRUE(lines[2 + 3].endsWith("\tµ3"));

    {
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    {
        // The same export again, with room for all but its last 1000 bytes, so it fails only after
        // nearly everything has been written.
        FileSizeLimit limit(rlim_t(written.size()) - 1000);
        EXPECT_EQ(ZDataExport().ExportAllDataToFile(File(), 0, ZData::ZAlignmentMode::Index, elements, {}, {}),
                  ZDataExport::CannotWrite);
    }
    EXPECT_EQ(Written(), QByteArray("old"));
}
