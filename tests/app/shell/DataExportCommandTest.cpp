/*
 * Checks the data export of the main window at three levels: the choice of file name and
 * delimiter, the context block built for a page, and a whole file written to disk. The last two
 * share a fixture that creates measurement sets in a repository and fills fakes with run data,
 * settings and lines looked up by run number. A set's run number is therefore the link between its
 * data and its context values, and has to match the key used in the fakes. The end-to-end test
 * shows a page, exports it with either delimiter and lets a Python script check the file cell by
 * cell.
 */
#include "app/shell/MainWindow.h"

#include "app/dialogs/DialogTestSupport.h"
#include "app/shell/ShellJournalFakes.h"

#include "data/storage/ExportTestSupport.h"
#include "data/storage/StorageTestSupport.h"

#include "base/PythonRunner.h"
#include "base/locale/NumberTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Flags = ZDataExportElement::Flag;

class DataExportCommand : public StagingFolderTest {
protected:
    // Runs once before the first test of the suite. The capture lives to the end of the function,
    // so it spans the loading of the strings.
    static void SetUpTestSuite() {
        MessageCapture quiet;
        DialogTest::LoadStrings();
    }
    // A set of the measurement under id, with its own run number and name, holding y at x.
    static void Run(ZConfigurableMeasurement &measurement, const ExperimentUID &id, unsigned number,
                    const QString &name, const QVector<double> &x, const QVector<double> &y) {
        // The parameter is const, so CreateDataSet gets a copy. The lookup that follows uses the
        // original id and so relies on the set being filed under exactly that id.
        ExperimentUID made = id;
        measurement.CreateDataSet(made, name, number);
        ZDataSet *set = measurement.GetDataSet(id);
        // A fatal assertion returns from this helper only, not from the test that called it; the
        // test goes on after the failure is recorded.
        ASSERT_NE(set, nullptr);
        QVector<ZDataValue> xs, ys;
        // The length of x drives the loop, so y needs at least as many values.
        for (int i = 0; i < x.size(); ++i) {
            xs << ZDataValue(x[i]);
            ys << ZDataValue(y[i]);
        }
        ASSERT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
    }
    static ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
    QString File(const QString &name) const { return mStaging.filePath(name); }

    // GoogleTest builds a new fixture object for each test, so runs and settings entered by one
    // test are not there in the next.
    ShellFakes mFakes;
    ExportRepository mRepository;
};

}  // namespace

// The name the user chose and the filter the dialog reports give the file and its delimiter.
TEST(DataExportFileName, SuffixAndDelimiterFollowTheChoice) {
    struct Case {
        const char *chosen, *filter, *path;
        bool comma;
    };
    const Case cases[] = {
        {"/d/data", "*.csv", "/d/data.csv", true},         // the csv filter adds its suffix
        {"/d/data.CSV", "*.csv", "/d/data.CSV", true},     // a csv name in capitals is kept
        {"/d/data.csv", "", "/d/data.csv", true},
        {"/d/data.txt", "*.txt", "/d/data.txt.txt", false},  // another filter: tab-separated
        {"/d/data.txt", ".CSV", "/d/data.txt.CSV", false},   // the filter's case counts
        {"/d/data", "", "/d/data.csv", true},              // no filter reported: ".csv"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen + std::string(" / ") + c.filter);
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // parameter alone fails the check instead of passing by luck.
        bool comma = !c.comma;
        EXPECT_EQ(MainWindow::ExportPathForChoice(QString::fromUtf8(c.chosen), QString::fromUtf8(c.filter), comma),
                  QString::fromUtf8(c.path));
        EXPECT_EQ(comma, c.comma);
    }
}

// The context block per page kind: the parameter names in force, one run per group of columns,
// its name and settings; a run of number 0 has no values.
TEST_F(DataExportCommand, ContextFollowsThePageKind) {
    // The expected texts are English and use a decimal point, as in "540.250 nm", so language and
    // number format are pinned for the whole test.
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    ZConfigurableMeasurement &intensity = mRepository.Measurement(QStringLiteral("Intensity"), QString(), false,
                                                                  ZData::IndependentVariableType::Enum(6));
    const ExperimentUID first = NextID(), second = NextID(), orphan = NextID();
    Run(intensity, first, 4, QStringLiteral("Lamp"), {400, 401}, {1, 2});
    Run(intensity, second, 7, QStringLiteral("Sun"), {400, 401}, {3, 4});
    Run(intensity, orphan, 0, QStringLiteral("Nothing"), {400, 401}, {5, 6});
    // Keys are run numbers: 4 is "Lamp". Run 7, "Sun", gets no wavelength here, which is why its
    // Analysis Wavelength cell is expected to be blank.
    mFakes.helper.mRuns[4].wavelength = 540.25;
    mFakes.helper.mRuns[4].bandwidth = 2.5;
    mFakes.helper.mSettings[4] = {100, 3, 2, 0.5, true};
    mFakes.helper.mSettings[7] = {-1, 5, -1, -1.0, true};  // integration time and smoothing missing
    SpectrometerTypes::MeasurementType absorbance{};
    ASSERT_TRUE(SpectrometerTypes::GetMeasurementTypeForTab(0, false, absorbance));
    // Run 9 has no data set of its own in this test. It is reached only as the page's solution run
    // and supplies the name "Copper" and the 610.000 nm, while the line entered under the same key
    // supplies slope 0.500 and intercept -0.250.
    mFakes.helper.mRuns[9] = {absorbance, 2, NextID(), QStringLiteral("Copper"), 610.0};
    mFakes.controller.mLines[9] = {0.5, -0.25, 0};

    const auto element = [&intensity](const ExperimentUID &set) {
        return ZDataExportElement{intensity.GetDataSourceID(), set, 0x3, QString()};
    };
    struct Case {
        const char *name;
        int page;
        ZData::ZRunNumber solutionRun;
        // How many consecutive elements form one run; the first of each group names it. With 2,
        // the elements first, orphan, second, orphan give the runs Lamp and Sun, and orphan does
        // not appear. The last case passes 0 and still expects one run per element.
        int columnsPerRun;
        ZDataExportElements elements;
        QStringList rows, runs;
        // The outer list runs over the runs, the inner one over the rows. A missing single value
        // is an empty string in its place, but a run numbered 0 has an empty inner list, not a
        // list of blanks.
        QList<QStringList> values;
    };
    const QStringList spectrumRows{"Integration Time", "Number of Scans to Average", "Smoothing"};
    // In the time case the two sources mix: wavelength, slope and intercept come from solution run
    // 9, while the bandwidth of 2.500 nm comes from Lamp's own run 4. The concentration case has
    // two elements but expects a single column, since only the solution run is described.
    const Case cases[] = {
        {"light", 0, 0, 1, {element(first), element(second)}, spectrumRows, {"Lamp", "Sun"},
         {{"100 ms", "3", "2"}, {"", "5", ""}}},
        {"solution: each run is its own solution run", 1, 0, 2,
         {element(first), element(orphan), element(second), element(orphan)},
         QStringList{"Analysis Wavelength"} + spectrumRows, {"Lamp", "Sun"},
         {{"540.250 nm", "100 ms", "3", "2"}, {"", "", "5", ""}}},
        {"concentration: the first element's solution run only", 2, 9, 1, {element(first), element(second)},
         {"Analysis Wavelength", "slope (m)", "y-intercept (b)"}, {"Copper"}, {{"610.000 nm", "0.500", "-0.250"}}},
        {"time: rate and bandwidth", 3, 9, 1, {element(first), element(orphan)},
         {"Analysis Wavelength", "slope (m)", "y-intercept (b)", "Sample Rate", "Bandwidth"}, {"Lamp", "Nothing"},
         {{"610.000 nm", "0.500", "-0.250", "2 Hz", "2.500 nm"}, {}}},
        {"a run 0 has no values", 0, 0, 0, {element(orphan), element(first)}, spectrumRows, {"Nothing", "Lamp"},
         {{}, {"100 ms", "3", "2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShellPage page(c.page, c.page == 0 ? 3 : 0);
        page.mSolutionRun = c.solutionRun;
        // A new context for each case, so rows or columns of an earlier page cannot satisfy a
        // later one.
        ZDataExportContextData context;
        ASSERT_TRUE(MainWindow::BuildExportContext(&page, c.columnsPerRun, c.elements, context));
        EXPECT_FALSE(context.mIsEmpty);
        EXPECT_EQ(context.mRowNames, c.rows);
        EXPECT_EQ(context.mColumnNames, c.runs);
        EXPECT_EQ(context.mColumns, c.values);
    }
    // Nothing to export, or a page of no known kind: the context stays as it was.
    ShellPage unknown(4, 0);
    // One object goes through both refused calls, so the checks at the end cover the two together.
    ZDataExportContextData untouched;
    EXPECT_FALSE(MainWindow::BuildExportContext(&unknown, 1, {element(first)}, untouched));
    ShellPage light(0, 3);
    EXPECT_FALSE(MainWindow::BuildExportContext(&light, 1, {}, untouched));
    EXPECT_TRUE(untouched.mIsEmpty);
    EXPECT_TRUE(untouched.mRowNames.isEmpty());
}

// Two spectra of the Analyze Solution page written through the repository's n-input bundles and
// read back by Python's csv module: the notes name the document, the time of the export (within
// the seconds the export took) and the titles; the context block names the settings and gives
// each run's; every data cell is the run's value, read back bit for bit.
TEST_F(DataExportCommand, PythonReadsHeaderContextAndData) {
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    ZConfigurableMeasurement &wavelength = mRepository.Measurement(QStringLiteral("Wavelength"), QStringLiteral("nm"),
                                                                   false, ZData::IndependentVariableType::Enum(6));
    ZConfigurableMeasurement &absorbance = mRepository.Measurement(QStringLiteral("Absorbance"), QString(), false,
                                                                   ZData::IndependentVariableType::Enum(6));
    // The page's elements name only the absorbance, yet the file's first column is the wavelength;
    // this token tells the repository which measurement that is.
    mRepository.mWavelength = wavelength.GetDataToken();
    const QVector<double> grid{400.5, 401.25, 402.0, 402.75, 403.5};
    // 0.063 and 0.001 have no exact binary form, so they match bit for bit only if the file
    // carries enough digits. The other values are exact binary fractions and would survive shorter
    // output.
    const QVector<double> blue{0.125, 0.5, 0.875, 1.25, 0.063}, red{1.5, 0.25, -0.375, 2.0, 0.001};
    const ExperimentUID blueRun = NextID(), redRun = NextID();
    // The comma in "Blue, dye" makes the comma-separated file depend on proper quoting; unquoted,
    // the name would split into two cells and shift the rest of the row.
    for (const auto &[set, number, name, values] :
         {std::tuple(blueRun, 1u, QStringLiteral("Blue, dye"), blue), std::tuple(redRun, 2u, QStringLiteral("Red"), red)}) {
        // Both measurements get a set under the same id, which ties each absorbance value to its
        // wavelength. The wavelength set holds the grid as its y values too.
        Run(wavelength, set, number, name, grid, grid);
        Run(absorbance, set, number, name, grid, values);
    }
    mFakes.helper.mRuns[1].wavelength = 470.0;
    mFakes.helper.mRuns[2].wavelength = 630.5;
    mFakes.helper.mSettings[1] = {15, 3, 1, -1.0, true};
    // A smoothing of 0 is a real setting and is expected as "0"; only the negative value in the
    // context test stands for a missing one.
    mFakes.helper.mSettings[2] = {20, 10, 0, -1.0, true};
    ShellPage page(1, 0);
    page.mPageTitle = QStringLiteral("Analyze Solution");
    page.mTabTitle = QStringLiteral("Absorbance");
    // The two elements are expected as three columns: one wavelength column shared by both runs
    // and headed with the first run's name, then one absorbance column per run.
    page.mElements = {ZDataExportElement{absorbance.GetDataSourceID(), blueRun, Flags::ExportValues | Flags::Grouping, {}},
                      ZDataExportElement{absorbance.GetDataSourceID(), redRun, Flags::ExportValues | Flags::Grouping, {}}};
    // ExportData takes no page argument and works on the page being shown, so this has to come
    // before the export.
    mFakes.Show(page);

    // Repeats the numbers of grid, blue and red as literals; a change to one has to be made in the
    // other.
    const QJsonObject expected{{"grid", QJsonArray{400.5, 401.25, 402.0, 402.75, 403.5}},
                               {"Blue, dye", QJsonArray{0.125, 0.5, 0.875, 1.25, 0.063}},
                               {"Red", QJsonArray{1.5, 0.25, -0.375, 2.0, 0.001}}};
    for (const bool comma : {true, false}) {
        SCOPED_TRACE(comma ? "comma" : "tab");
        const QString path = File(comma ? QStringLiteral("data.csv") : QStringLiteral("data.txt"));
        // Whole seconds, like the stamp in the file. An export at 10:00:00.9 is stamped 10:00:00,
        // which a lower bound with milliseconds would wrongly reject.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(MainWindow::ExportData(path, comma));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QByteArray out;
        // The script gets path, delimiter, expected values and the two times as argv 1 to 5. Cells
        // 0 to 2 of a row are data, 3 is blank, 4 holds the notes, 5 is blank, and the context
        // starts at 6 with its row names. The times are converted to local time, so the stamp has
        // to be local as well. Numpy is required, while the pandas check is skipped where pandas
        // cannot be imported. The script's output is added to the failure message.
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import csv, datetime, json, re, sys
path, delimiter, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
before, after = (datetime.datetime.fromtimestamp(int(t)) for t in sys.argv[4:6])
with open(path, encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter, strict=True))
# Two header lines, then the data; the notes sit one empty cell right of the data, the context after them.
assert rows[0][:3] == ['Blue, dye', 'Blue, dye', 'Red'], rows[0]
assert rows[1][:3] == ['Wavelength (nm)', 'Absorbance', 'Absorbance'], rows[1]
notes = [r[4] if len(r) > 4 else '' for r in rows]
assert notes[0] == 'Untitled.pr', notes
assert re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d', notes[1]), notes[1]
written = datetime.datetime.strptime(notes[1], '%Y-%m-%d %H:%M:%S')
assert before <= written <= after, (notes[1], before, after)
assert notes[2:4] == ['Analyze Solution', 'Absorbance'], notes
context = [r[6:] for r in rows[:5]]
assert context[0] == ['', 'Blue, dye', 'Red', ''], context[0]
assert context[1] == ['Analysis Wavelength', '470.000 nm', '630.500 nm', ''], context[1]
assert context[2] == ['Integration Time', '15 ms', '20 ms', ''], context[2]
assert context[3] == ['Number of Scans to Average', '3', '10', ''], context[3]
assert context[4] == ['Smoothing', '1', '0', ''], context[4]
import numpy as np
data = rows[2:2 + len(expected['grid'])]
for column, name in ((0, 'grid'), (1, 'Blue, dye'), (2, 'Red')):
    got = np.array([float(r[column]) for r in data], dtype=np.float64)
    assert np.array_equal(got, np.array(expected[name], dtype=np.float64)), (name, got)
    assert all(r[column] == '' for r in rows[2 + len(data):]), name
try:
    import pandas
except ImportError:
    pandas = None
if pandas is not None:
    frame = pandas.read_csv(path, sep=delimiter, header=None, skiprows=2, nrows=len(data), usecols=[0, 1, 2])
    for column, name in ((0, 'grid'), (1, 'Blue, dye'), (2, 'Red')):
        assert np.array_equal(frame[column].to_numpy(dtype=np.float64), np.array(expected[name])), name
print('ok')
)PY"),
                              &out, {path, comma ? QStringLiteral(",") : QStringLiteral("\t"),
                                     QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)),
                                     QString::number(before), QString::number(after)}))
            << out.constData();
    }
    // No shown page, or one with nothing to export: nothing is written.
    const QString none = File(QStringLiteral("none.csv"));
    // The page is still the one shown, so emptying its elements reaches the next export without
    // showing it again. The page is withdrawn only after that, so each refusal has its own cause.
    page.mElements.clear();
    EXPECT_FALSE(MainWindow::ExportData(none, true));
    mFakes.owner.mCurrent = nullptr;
    EXPECT_FALSE(MainWindow::ExportData(none, true));
    EXPECT_FALSE(QFile::exists(none));
}
