/*
 * Checks the way of a page into the snapshot journal and out again as HTML: the annotation text,
 * the formatted value lines, the page picture, the snapshot button, the exported file and the
 * count badge. Fake pages, runs and settings feed SpectrometerMainTools, whose results are read
 * from the ZSnapshotManager singleton, from the badge or from the written file. Python scripts
 * judge the HTML independently of the C++ code. The journal, the dialog hooks and the layout
 * direction are shared by the whole process, so the fixture resets them around the tests.
 */
#include "app/shell/SpectrometerMainTools.h"

#include "app/dialogs/DialogTestSupport.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/shell/ShellJournalFakes.h"
#include "app/shell/SpectrometerAppearance.h"

#include "gui/foundation/ZSnapshot.h"
#include "gui/foundation/ZSnapshotManager.h"

#include "data/storage/StorageTestSupport.h"

#include "base/PythonRunner.h"
#include "base/locale/NumberTestSupport.h"
#include "support/TestPaths.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// U+200F, the invisible right-to-left mark. Kept as a QString so that adding a literal to it joins
// strings.
const QString RLM = QString(QChar(0x200F));

// Base of the tests below; the staging folder in mStaging comes from the parent class.
class JournalExport : public StagingFolderTest {
protected:
    // Runs once before the suite's first test. The capture object lives only as long as the
    // loading.
    static void SetUpTestSuite() {
        MessageCapture quiet;
        DialogTest::LoadStrings();
    }
    void SetUp() override {
        StagingFolderTest::SetUp();
        // The journal is a singleton, so snapshots from an earlier test in the same process would
        // otherwise shift the counts and indexes checked here.
        ZSnapshotManager::Instance()->ClearSnapshots();
    }
    void TearDown() override {
        ZSnapshotManager::Instance()->ClearSnapshots();
        // The hooks set by the tests capture local variables by reference, and those are gone once
        // a test body ends. Clearing the hooks here keeps a later test from calling into them.
        SpectrometerMainTools::sChooseHtmlFile = nullptr;
        SpectrometerMainTools::sShowJournal = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
        // googletest runs TearDown() even after a failed ASSERT, so a right-to-left test that
        // stops early does not mirror the tests after it.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // A picture of the snapshot size: a colour with a pattern, so each compresses differently.
    static QPixmap Picture(const QColor &colour, int stripes) {
        // The export test's script demands 1024 x 768 in the PNG header, so pictures must have the
        // snapshot's own size.
        QPixmap picture(SpectrometerMainTools::SnapshotWidth, SpectrometerMainTools::SnapshotHeight);
        picture.fill(colour);
        QPainter painter(&picture);
        // The remainders keep each stripe's corner inside the picture while position, size and hue
        // change with i. For i = 39 the corner is (443, 429), the size 44 x 7 and the hue 51.
        for (int i = 0; i < stripes; ++i)
            painter.fillRect(i * 37 % 1000, i * 11 % 700, 5 + i, 3 + i % 7, QColor::fromHsv(i * 29 % 360, 200, 200));
        return picture;
    }
    // Encodes in memory with the default PNG settings. The export test compares these bytes with
    // those embedded in the page, so another format or quality here would break the match.
    static QByteArray Png(const QPixmap &picture) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    // googletest builds a new fixture object for each test, so changes to these fakes do not carry
    // over.
    ShellFakes mFakes;
};

}  // namespace

// The annotation's lines per page kind, with the edge cases of missing settings.
TEST_F(JournalExport, AnnotationLinesPerPage) {
    // The expected texts hold English labels and decimal points, so language and number locale are
    // fixed before any text is built.
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    SpectrometerTypes::MeasurementType absorbance{}, absorbanceOverTime{}, fluorescence{};
    ASSERT_TRUE(SpectrometerTypes::GetMeasurementTypeForTab(0, false, absorbance));
    ASSERT_TRUE(SpectrometerTypes::GetMeasurementTypeForTab(0, true, absorbanceOverTime));
    ASSERT_TRUE(SpectrometerTypes::GetMeasurementTypeForTab(1, false, fluorescence));
    // The key is the run number that a page names as selected or active. A fifth value, where
    // given, is the analysis wavelength: 610.0 shows up as "610.000 nm".
    auto &runs = mFakes.helper.mRuns;
    runs[5] = {SpectrometerTypes::MeasurementType(0), 1, {}, QStringLiteral("Lamp")};
    runs[9] = {absorbance, 2, {}, QStringLiteral("Copper"), 610.0};
    runs[10] = {absorbance, 2, {}, QStringLiteral("Blue")};  // no analysis wavelength
    runs[11] = {fluorescence, 2, {}, QStringLiteral("Glow"), 520.5};
    runs[12] = {absorbanceOverTime, 0, {}, QStringLiteral("Kinetics")};
    runs[12].bandwidth = 2.5;
    // The first three values are integration time, scans to average and smoothing, as the text
    // expected for run 5 shows.
    mFakes.helper.mSettings[5] = {100, 3, 2};
    mFakes.helper.mSettings[10] = {15, 1, 0};
    // The 0.5 comes out as its reciprocal, "Sample Rate = 2 Hz". The three -1 values appear in no
    // expected text, because the Time page's annotation has no lines for them.
    mFakes.helper.mSettings[12] = {-1, -1, -1, 0.5, false};
    // Slope, intercept and a number that tells where the line came from. Run 11 has 0 and its line
    // is shown on the concentration page. Run 9 has 1, so that page leaves slope and intercept
    // blank while the Time page prints 0.500 and -0.250.
    mFakes.controller.mLines[11] = {1.25, 0.5, 0};
    mFakes.controller.mLines[9] = {0.5, -0.25, 1};  // typed on the Time page

    struct Case {
        const char *name;
        int page, tab;
        ZData::ZRunNumber selected, active;
        QString text;
    };
    // Run number 0 means no run. Without a selected run the text is empty; on the Time page an
    // active run adds its name as a second line, and the sample rate and bandwidth lines.
    const Case cases[] = {
        {"light: four lines, no break after the last", 0, 3, 5, 0,
         "Lamp<br>Integration Time = 100 ms<br>Number of Scans to Average = 3<br>Smoothing = 2"},
        {"light without a selected run: no name", 0, 3, 0, 0, ""},
        {"solution without wavelength keeps the two blanks", 1, 0, 10, 0,
         "Blue<br>Analysis Wavelength =  <br>Integration Time = 15 ms<br>Number of Scans to Average = 1<br>Smoothing = 0"},
        {"concentration tab 0 without a line from its fit", 2, 0, 9, 0,
         "Copper<br>Analysis Wavelength = 610.000 nm<br>Absorbance vs. Concentration:<br>slope (m) = <br>y-intercept (b) = "},
        {"concentration fluorescence with its fit", 2, 1, 11, 0,
         "Glow<br>Analysis Wavelength = 520.500 nm<br>Fluorescence @ 405 nm vs. Concentration:<br>slope (m) = 1.250<br>"
         "y-intercept (b) = 0.500"},
        {"concentration without a selected run", 2, 0, 0, 0, ""},
        {"time with an active time run", 3, 0, 9, 12,
         "Copper<br>Kinetics<br>Analysis Wavelength = 610.000 nm<br>Sample Rate = 2 Hz<br>Bandwidth = 2.500 nm<br>"
         "Absorbance vs. Concentration:<br>slope (m) = 0.500<br>y-intercept (b) = -0.250"},
        {"time without one: no rate", 3, 0, 9, 0,
         "Copper<br>Analysis Wavelength = 610.000 nm<br>Absorbance vs. Concentration:<br>slope (m) = 0.500<br>"
         "y-intercept (b) = -0.250"},
    };
    // Each case gets its own page, and EXPECT rather than ASSERT lets the remaining cases run
    // after a mismatch; the trace names the one that failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShellPage page(c.page, c.tab);
        page.mSelected = c.selected;
        page.mActive = c.active;
        mFakes.Show(page);
        // QString treats null and empty as equal, so the cases that expect "" accept either.
        EXPECT_EQ(SpectrometerMainTools::BuildSnapshotAnnotation(), c.text);
    }
    // Without a helper there are no runs to look up, and the builder must return an empty text
    // instead of using the null pointer. The fixture is rebuilt for the next test, so the helper
    // need not be put back.
    mFakes.services.mHelper = nullptr;
    EXPECT_EQ(SpectrometerMainTools::BuildSnapshotAnnotation(), QString());
}

// Right to left, a Latin unit keeps the reading order of the language: with European digits unit,
// number, "=" and label; otherwise the parts are set apart by right-to-left marks.
TEST_F(JournalExport, RightToLeftValueLines) {
    // %1 is the label, %2 the number and %3 the unit. The direction is set for the whole
    // application and stays right to left through both blocks below.
    const QString format = QStringLiteral("%1 = %2 %3");
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    {
        // The inner block ends this language's scope before the next one starts, so the two
        // settings never overlap.
        ScopedApplicationLanguage arabic(QStringLiteral("arx"), QLocale::c());
        ASSERT_TRUE(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals());
        // The four parts appear in reverse: "Wavelength = 540.000 nm" becomes "nm 540.000 =
        // Wavelength".
        EXPECT_EQ(SpectrometerMainTools::FormatDoubleParameter(format, QStringLiteral("Wavelength"), 540.0, QStringLiteral("nm")),
                  QStringLiteral("nm 540.000 = Wavelength"));
        EXPECT_EQ(SpectrometerMainTools::FormatIntegerParameter(format, QStringLiteral("Time"), 100, QStringLiteral("ms")),
                  QStringLiteral("ms 100 = Time"));
        // A unit in another script, or none, follows the format.
        const QString arabicUnit = QString(QChar(0x0646)) + QChar(0x0645);
        EXPECT_EQ(SpectrometerMainTools::FormatIntegerParameter(format, QStringLiteral("Time"), 100, arabicUnit),
                  QStringLiteral("Time = 100 ") + arabicUnit);
    }
    {
        ScopedApplicationLanguage arabic(QStringLiteral("arx"), ArabicSystemLocale());
        ASSERT_FALSE(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals());
        // The digits depend on the locale, so the expected numbers come from the formatter itself.
        // The check that 100 is not written "100" shows that other digits are really in use;
        // without it this block could pass on European ones.
        const QString integer = ZNumberFormatter::IntegerToString(100, true, false);
        const QString real = ZNumberFormatter::DoubleToString(540.0, false, 3, false, true);
        EXPECT_NE(integer, QStringLiteral("100"));  // the system's digits
        // Each of the four parts has its own mark in front. The integer line starts with the unit
        // and ends with the label, while the line for a real number below keeps the order of the
        // format; the two expectations differ on purpose and cannot share one helper.
        EXPECT_EQ(SpectrometerMainTools::FormatIntegerParameter(format, QStringLiteral("Time"), 100, QStringLiteral("ms")),
                  RLM + "ms " + RLM + integer + " " + RLM + "= " + RLM + "Time");
        EXPECT_EQ(SpectrometerMainTools::FormatDoubleParameter(format, QStringLiteral("Wavelength"), 540.0, QStringLiteral("nm")),
                  RLM + "Wavelength " + RLM + "= " + RLM + real + " " + RLM + "nm");
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    // With direction and language both back, the same call follows the format as written.
    EXPECT_EQ(SpectrometerMainTools::FormatDoubleParameter(format, QStringLiteral("Wavelength"), 540.0, QStringLiteral("nm")),
              QStringLiteral("Wavelength = 540.000 nm"));
}

// The page is drawn at the snapshot size and its scene gets its own size back; the snapshot button
// adds it to the journal with its annotation, counts it and opens the journal.
TEST_F(JournalExport, GrabAndTakeSnapshot) {
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    // The null picture is checked at two stages, first without a page and then with a page that
    // has no display, so each missing piece is met on its own.
    EXPECT_TRUE(SpectrometerMainTools::GrabPageImage().isNull());  // no page
    SceneDisplay display;
    // The left half of the laid-out scene is blue.
    auto *half = display.mScene.addRect(0, 0, 512, 768, QPen(Qt::NoPen), QBrush(Qt::blue));
    // Declared after the display, the page is destroyed first and never points to a display that
    // is gone.
    ShellPage page(0, 3);
    page.mSelected = 5;
    mFakes.helper.mRuns[5] = {SpectrometerTypes::MeasurementType(0), 1, {}, QStringLiteral("Lamp")};
    mFakes.helper.mSettings[5] = {100, 3, 2};
    mFakes.Show(page);
    EXPECT_TRUE(SpectrometerMainTools::GrabPageImage().isNull());  // no display
    page.mDisplay = &display;

    const QPixmap image = SpectrometerMainTools::GrabPageImage();
    ASSERT_EQ(image.size(), QSize(1024, 768));
    const QImage pixels = image.toImage();
    // x = 100 lies in the blue half, which ends at 512, and x = 900 lies beyond it, where the bare
    // page must come out white.
    EXPECT_EQ(pixels.pixelColor(100, 400), QColor(Qt::blue));
    EXPECT_EQ(pixels.pixelColor(900, 400), QColor(Qt::white));
    // The display records the size of each layout: first the snapshot's, then the scene's former
    // 700 x 500. A missing second entry would mean the page on screen keeps the snapshot's layout.
    EXPECT_EQ(display.mSizes, (QList<QSizeF>{QSizeF(1024, 768), QSizeF(700, 500)}));
    EXPECT_EQ(display.mScene.sceneRect(), QRectF(0, 0, 700, 500));
    // Red instead of blue tells the button's picture apart from the one grabbed above, so a reused
    // old picture would fail the colour check below.
    half->setBrush(Qt::red);

    // The page is drawn in the snapshot colours: the switch is on while it is laid out and drawn.
    SpectrometerAppearance appearance;
    // Records each emission with its bool argument, which tells whether the snapshot colours go on
    // or off.
    QSignalSpy colours(&appearance, &IGUIAppearance::UpdateColorAppearance);
    QList<int> switchDuringLayout;
    // Notes at each layout how many colour signals have been sent so far. A 1 means that the
    // colours are on and not yet off again.
    display.mDuringLayout = [&colours, &switchDuringLayout] { switchDuringLayout << colours.count(); };
    int journalShown = 0;
    // Replaces the opening of the journal with a counter, so the click can be checked without a
    // window.
    SpectrometerMainTools::sShowJournal = [&journalShown](SpectrometerMainTools *) { ++journalShown; };
    SpectrometerMainTools tools(nullptr, nullptr);
    // The badge is a child of the snapshot button, which is how the test reaches the button. If
    // that nesting changes, the cast gives null and the next line stops the test.
    auto *snapshotButton = qobject_cast<QToolButton *>(tools.GetCountBadge()->parentWidget());
    ASSERT_NE(snapshotButton, nullptr);
    snapshotButton->click();
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    ASSERT_EQ(journal->GetSnapshotCount(), 1);
    QPixmap stored;
    ASSERT_TRUE(journal->GetSnapshotPixmap(0, QSize(), stored));
    EXPECT_EQ(stored.size(), QSize(1024, 768));
    EXPECT_EQ(stored.toImage().pixelColor(100, 400), QColor(Qt::red));
    QString annotation;
    ASSERT_TRUE(journal->GetSnapshotAnnotation(0, annotation));
    EXPECT_EQ(annotation, QStringLiteral("Lamp<br>Integration Time = 100 ms<br>Number of Scans to Average = 3<br>Smoothing = 2"));
    EXPECT_EQ(journal->GetSnapShot(0)->GetTitle(), QString());
    EXPECT_EQ(tools.GetCountBadge()->text(), QStringLiteral("1"));
    // The tools are never shown in this test, so isVisible() would be false in any case;
    // isHidden() tells whether the badge itself was hidden.
    EXPECT_FALSE(tools.GetCountBadge()->isHidden());
    EXPECT_EQ(mFakes.services.mModified, 1);
    EXPECT_EQ(journalShown, 1);
    // Exactly two signals, first true and then false. Together with {1, 1} below they prove that
    // the layout for the snapshot and the one that restores the old size both fall between them.
    ASSERT_EQ(colours.count(), 2);
    EXPECT_TRUE(colours.at(0).at(0).toBool());
    EXPECT_FALSE(colours.at(1).at(0).toBool());
    EXPECT_EQ(switchDuringLayout, (QList<int>{1, 1}));
}

// Three snapshots exported: Python rebuilds the page from the annotations and the pictures and
// finds it byte for byte; its HTML parser reads a whole document (doctype, head with the encoding
// and a title, every element closed where it opened, no text outside the elements that hold text)
// and finds three inline PNGs of 1024 x 768 in strict base64. An empty journal asks for no file; a
// cancelled choice writes nothing; a failed write warns.
TEST_F(JournalExport, HtmlExportIsTheLayoutPythonBuilds) {
    // Different colours and stripe counts give PNGs of different lengths, and the length modulo 3
    // decides the base64 padding: a remainder of 1 gives "==", 2 gives "=" and 0 gives none.
    const QList<QPixmap> pictures{Picture(Qt::yellow, 40), Picture(Qt::cyan, 90), Picture(Qt::darkGreen, 7)};
    // The second annotation is empty and must still get its table row. The third mixes a real
    // break with characters that need escaping: its "x < y" must come out as "x &lt; y" while its
    // <br> stays a tag.
    const QStringList annotations{QStringLiteral("Lamp<br>Integration Time = 100 ms"), QString(),
                                  QStringLiteral("A & B \"quoted\" <br>x < y")};
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    int asked = 0;
    // The chooser below captures this by reference, so changing it later steers the answer: a
    // path, an empty string for a cancelled choice, or a path in a folder that does not exist.
    QString target = mStaging.filePath(QStringLiteral("journal.html"));
    SpectrometerMainTools::sChooseHtmlFile = [&asked, &target](const QString &caption, const QString &, const QString &filter) {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Export Snapshots"));
        EXPECT_EQ(filter, QStringLiteral("Html (*.html)"));
        return target;
    };
    QStringList warnings;
    // Collects the message instead of opening a box, which would wait for a user. The return value
    // stands for the box's answer.
    SpectrometerWarningBox::sShow = [&warnings](const QString &message) {
        warnings << message;
        return 1;
    };
    SpectrometerMainTools tools(nullptr, nullptr);
    tools.SlotExportSnapshots();
    EXPECT_EQ(asked, 0);  // empty journal
    EXPECT_FALSE(QFile::exists(target));

    QJsonArray pngFiles;
    // Each picture goes both into the journal and into a PNG file of its own. The script builds
    // its page from the files, so it does not depend on the exporter's encoding.
    for (int i = 0; i < pictures.size(); ++i) {
        journal->AddSnapshot(pictures[i], QString(), QDateTime::currentDateTime(), annotations[i]);
        const QString file = mStaging.filePath(QStringLiteral("picture%1.png").arg(i));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Png(pictures[i]));
        pngFiles.append(file);
    }
    tools.SlotExportSnapshots();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(warnings.isEmpty());
    // Kept for a look in a browser.
    const QString kept = QFileInfo(PrismTest::ScreenshotPath(QStringLiteral("journal-export.html"))).dir().filePath(
        QStringLiteral("../journal-export.html"));
    // QFile::copy() does not overwrite, so without this removal the copy from an earlier run would
    // stay.
    QFile::remove(kept);
    QFile::copy(target, kept);

    QByteArray out;
    // The raw literal hands \n and \x89 to Python unchanged, and Python interprets them. The
    // arguments are the page's path, a JSON list of PNG paths and a JSON list of annotations. The
    // comparison is on bytes, so a byte order mark or a CRLF line end in the page would fail it.
    // HTMLParser lowers tag names, so TABLE and P are looked up as table and p.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import base64, html, html.parser, json, struct, sys
path, pngs, notes = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
data = open(path, 'rb').read()
def escape(text):
    return html.escape(text, quote=False).replace('"', '&quot;').replace('&lt;br&gt;', '<br>')
page = ('<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">\n'
        '<title>Journal Snapshots</title>\n</head>\n <body>\n')
for png, note in zip(pngs, notes):
    encoded = base64.b64encode(open(png, 'rb').read()).decode()
    page += ('<TABLE border=1>\n<tr><td colspan="1"><img src="data:image/png;base64,' + encoded + '"></td></tr>\n'
             '<tr><td align="left">' + escape(note) + '</td></tr>\n</TABLE>\n<P></P>\n')
page += ' </body>\n</html>\n'
assert data == page.encode('utf-8'), 'the page differs'
VOID = {'br', 'img', 'meta'}
# Where each element may stand, and which elements hold text.
PARENTS = {'html': (None,), 'head': ('html',), 'body': ('html',), 'meta': ('head',), 'title': ('head',),
           'table': ('body',), 'tr': ('table',), 'td': ('tr',), 'img': ('td',), 'br': ('td',), 'p': ('body',)}
TEXT = {'title', 'td'}
class Strict(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.problems, self.sources, self.doctype, self.started = [], [], [], None, False
        self.children, self.charset, self.title = {}, None, ''
    def handle_decl(self, decl):
        if self.started or self.doctype is not None:
            self.problems.append('a declaration after the start: ' + decl)
        self.doctype = decl
    def handle_starttag(self, tag, attrs):
        self.started = True
        parent = self.stack[-1] if self.stack else None
        if parent not in PARENTS.get(tag, ()):
            self.problems.append('<%s> inside %s' % (tag, parent))
        self.children.setdefault(parent, []).append(tag)
        attrs = dict(attrs)
        if tag == 'meta':
            self.charset = attrs.get('content')
        if tag == 'img':
            self.sources.append(attrs['src'])
        if tag not in VOID:
            self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        self.problems.append('<%s/>' % tag)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.problems.append('</%s> closes %s' % (tag, self.stack[-1:]))
        else:
            self.stack.pop()
    def handle_data(self, data):
        where = self.stack[-1] if self.stack else None
        if where == 'title':
            self.title += data
        elif data.strip() and where not in TEXT:
            self.problems.append('text %r inside %s' % (data[:20], where))
parser = Strict()
parser.feed(data.decode('utf-8'))
parser.close()
assert parser.doctype is not None and parser.doctype.lower() == 'doctype html', parser.doctype
assert not parser.problems, parser.problems
assert not parser.stack, parser.stack
assert parser.children[None] == ['html'] and parser.children['html'] == ['head', 'body'], parser.children
assert parser.charset == 'text/html; charset=UTF-8' and parser.title == 'Journal Snapshots'
assert len(parser.sources) == 3, parser.sources
padded = 0
for source in parser.sources:
    prefix = 'data:image/png;base64,'
    assert source.startswith(prefix)
    text = source[len(prefix):]
    png = base64.b64decode(text, validate=True)
    assert png[:8] == b'\x89PNG\r\n\x1a\n' and png[12:16] == b'IHDR'
    assert struct.unpack('>II', png[16:24]) == (1024, 768)
    pad = {0: '', 1: '==', 2: '='}[len(png) % 3]
    assert text.endswith(pad) and not text.endswith(pad + '='), (len(png), text[-3:])
    padded += pad != ''
print(padded)
)PY"),
                          &out,
                          {target, QString::fromUtf8(QJsonDocument(pngFiles).toJson(QJsonDocument::Compact)),
                           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(annotations)).toJson(QJsonDocument::Compact))}))
        << out.constData();
    // The script prints how many of the three pictures needed padding. At least one must, or the
    // "=" ending was never tried.
    EXPECT_GE(out.trimmed().toInt(), 1) << "no picture's length tried the padding";

    // Cancelled: nothing written, nothing said. A folder that does not exist: a warning, no file.
    target.clear();
    tools.SlotExportSnapshots();
    EXPECT_TRUE(warnings.isEmpty());
    target = mStaging.filePath(QStringLiteral("missing/journal.html"));
    tools.SlotExportSnapshots();
    // The list has gathered messages since the start of the test, so one entry also proves that
    // the earlier exports and the cancelled one stayed silent.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("The journal could not be written to the file.")});
    EXPECT_FALSE(QFile::exists(target));
    // Right to left, the annotations are aligned right.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // Reads the built page directly, as only the alignment matters here; the journal still holds
    // the three snapshots added above.
    const QByteArray mirrored = SpectrometerMainTools::BuildJournalHtml(1);
    EXPECT_TRUE(mirrored.contains("<tr><td align=\"right\">Lamp<br>Integration Time = 100 ms</td></tr>\n"));
    EXPECT_FALSE(mirrored.contains("align=\"left\""));
}

// A run name that is markup, typed by a user or stored in a document's annotation, comes out as
// text: Python's parser finds no script and no image beyond the snapshots', and the name as data.
TEST_F(JournalExport, HostileNamesStayText) {
    ScopedApplicationLanguage english(QStringLiteral("enu"), QLocale::c());
    const QString hostile = QStringLiteral("<script>alert(1)</script><img src=x>");
    SceneDisplay display;
    ShellPage page(0, 3);
    page.mSelected = 5;
    page.mDisplay = &display;
    // Run 5 has a name but no settings in this test, so its annotation has a single <br>. Two
    // snapshots then give the two breaks the script counts.
    mFakes.helper.mRuns[5] = {SpectrometerTypes::MeasurementType(0), 1, {}, hostile};
    mFakes.Show(page);
    SpectrometerMainTools::sShowJournal = [](SpectrometerMainTools *) {};
    SpectrometerMainTools tools(nullptr, nullptr);
    // The click takes the name through the same steps as in use: into the annotation and from
    // there into the journal.
    qobject_cast<QToolButton *>(tools.GetCountBadge()->parentWidget())->click();
    ASSERT_EQ(ZSnapshotManager::Instance()->GetSnapshotCount(), 1);

    // The same annotation read from a document's journal.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("SnapshotManager"));
    // Save has to come before the clearing, as the element is then the only place that holds the
    // snapshot. Open adds to the journal instead of replacing it, so opening twice leaves two
    // snapshots.
    ZSnapshotManager::Instance()->Save(element);
    ZSnapshotManager::Instance()->ClearSnapshots();
    ZSnapshotManager::Instance()->Open(element);
    ZSnapshotManager::Instance()->Open(element);
    ASSERT_EQ(ZSnapshotManager::Instance()->GetSnapshotCount(), 2);
    QString annotation;
    ASSERT_TRUE(ZSnapshotManager::Instance()->GetSnapshotAnnotation(1, annotation));
    // The stored annotation still has the name as typed; escaping happens only when the page is
    // written. Escaping on storing as well would show the user &lt; instead of <.
    ASSERT_TRUE(annotation.startsWith(hostile + QStringLiteral("<br>")));

    const QString target = mStaging.filePath(QStringLiteral("hostile.html"));
    ASSERT_TRUE(SpectrometerMainTools::WriteJournalHtml(target));
    QByteArray out;
    // The parser turns character references back into text, so an escaped name arrives as data and
    // is counted twice, once per snapshot. Left as markup, it would add a script tag and raise the
    // image count above 2. The pieces are joined first because the parser may deliver text in
    // parts.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import html.parser, sys
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.text = [], []
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
    def handle_data(self, data):
        self.text.append(data)
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8-sig').read())
assert 'script' not in page.tags, page.tags
assert page.tags.count('img') == 2, page.tags
assert page.tags.count('br') == 2, page.tags
text = ''.join(page.text)
assert text.count(sys.argv[2]) == 2, text
print('ok')
)PY"),
                          &out, {target, hostile}))
        << out.constData();
}

// A deleted snapshot's report: the badge shows the journal's own count, so repeated or late
// reports never count below zero.
TEST_F(JournalExport, DeletedSnapshotCountFollowsTheJournal) {
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    for (int i = 0; i < 2; ++i)
        journal->AddSnapshot(Picture(Qt::green, i), QString(), QDateTime::currentDateTime(), QString());
    SpectrometerMainTools tools(nullptr, nullptr);
    // Brings the badge to the journal's count before the first deletion, since the snapshots were
    // added before these tools existed.
    tools.SlotUpdateSnapshotCount();
    ASSERT_EQ(tools.GetCountBadge()->text(), QStringLiteral("2"));
    struct Step { bool remove; const char *badge; };
    // A step with true removes a snapshot and then reports it; one with false only repeats the
    // report. A badge that subtracted one per report would show 1, 0, -1, -2, -3 instead of 1, 1,
    // 0, 0, 0.
    const Step steps[] = {{true, "1"}, {false, "1"}, {true, "0"}, {false, "0"}, {false, "0"}};
    for (const Step &s : steps) {
        if (s.remove)
            ASSERT_TRUE(journal->RemoveSnapshot(0));
        // The snapshot is removed before the report, because the badge is read from the journal at
        // that moment.
        tools.SlotSnapshotDeleted(0);
        EXPECT_EQ(tools.GetCountBadge()->text(), QString::fromLatin1(s.badge));
    }
}
