// The modified mark on the document road, driven through the window on a real X server: the demo
// document opened without a spectrometer, then each edit a person makes, each followed by New, Open
// and Quit from the document menu, every one of which asks whether to save (answered Cancel, so the
// experiment stays as it was for the next edit); and what a person only looks at, after which New,
// Open and Quit ask nothing; and a run's name with markup in it, shown as it was typed.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/document/SpectrometerDocumentManager.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/SampleRateTool.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerTypes.h"

#include "gui/tables/ZTableSection.h"

#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabBar>

#include <functional>

namespace {

using namespace SolutionRoad;

class DocumentRoadEdits : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // The save question answered with Cancel: whatever asked stops, and nothing is lost.
        SpectrometerSaveWarningBox::sShow = [this] {
            ++mSaveQuestions;
            return -1;
        };
    }

    // The demo document opened without a spectrometer, as a teacher prepares a lesson.
    void OpenDemo() {
        mDocument = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(mDocument));
        mBus.reset();
        Start();
        CollectPageWarnings();
        ASSERT_NO_FATAL_FAILURE(Open(mDocument));
        ASSERT_FALSE(Control()->IsExperimentChanged()) << "opened, and marked modified";
    }

    // New, Open and Quit chosen from the document menu as a person chooses them: how many of them
    // asked whether to save. A question answered Cancel leaves the experiment open as it was.
    int AskedByNewOpenAndQuit() {
        const int before = mSaveQuestions;
        for (const int entry : {0, 1, 4}) {
            DocumentMenu(entry, mDocument);
            WindowManagerFocus();
        }
        return mSaveQuestions - before;
    }

    // An edit made on that page and tab: it marks the experiment modified, and New, Open and Quit
    // each ask before it is gone; the mark is then cleared for the next edit.
    void ExpectAskedAfter(int page, int tab, const std::function<void()> &edit) {
        ASSERT_NO_FATAL_FAILURE(ShowTab(page, tab));
        ASSERT_FALSE(Control()->IsExperimentChanged());
        ASSERT_NO_FATAL_FAILURE(edit());
        // Unmarked, New would go on to a new experiment: the edits after it need this one.
        const bool marked = Control()->IsExperimentChanged();
        EXPECT_TRUE(marked);
        if (marked) {
            EXPECT_EQ(AskedByNewOpenAndQuit(), 3);
            // Each answered Cancel: the experiment is still the document, still modified.
            EXPECT_EQ(Window()->windowFilePath(), mDocument);
            EXPECT_TRUE(Control()->IsExperimentChanged());
        }
        AcceptChange();
    }

    // What a person saw last as the document's: the mark cleared as a save clears it.
    static void AcceptChange() {
        Control()->ClearExperimentChanged();
        Window()->setWindowModified(false);
    }

    // The page's button, then the tab's on a tabbed page, as a person clicks them.
    static void ShowTab(int page, int tab) {
        Click(Window()->GetMainTools()->GetPageButton(page));
        ASSERT_TRUE(WaitFor([&] { return Window()->GetPageManager()->currentIndex() == page; }));
        if (SpectrometerTabbedPage *tabbed = TabbedPage(page)) {
            QTabBar *bar = tabbed->GetTabWidget()->tabBar();
            if (bar->currentIndex() != tab)
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
            ASSERT_TRUE(WaitFor([&] { return bar->currentIndex() == tab; }));
        }
        ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    }

    static SpectrometerPageTools *ToolsOf(int page) {
        return page == 0 ? dynamic_cast<SpectrometerPage *>(Window()->GetPageManager()->GetPage(0))->GetPageTools()
                         : TabPage(page)->GetPageTools();
    }
    static QString CellText(SpectrometerTable *table, int row) {
        return table->GetSpectrometerContent()->GetCellText(row, 0);
    }
    // A number typed into a line edit of a page's tools: a click, the old text selected, the
    // number and Return.
    static void TypeInto(QLineEdit *edit, const QString &text) {
        ASSERT_TRUE(edit && edit->isVisible() && edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The coordinates tools of a page's graph.
    static QList<SpecCoordinatesTool *> ToolsOnGraph(int page) {
        QList<SpecCoordinatesTool *> tools;
        for (ZGraphTool *tool : ViewOf(page)->GetMainGraph()->GetTools())
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
                tools << coordinates;
        return tools;
    }

    QString mDocument;  // the document open
};

}  // namespace

// Every edit marks the experiment modified, so that New, Open and Quit each ask before it is
// gone: the concentrations typed into the standards table and one cleared (typed ones were thrown
// away without a word), the analysis wavelength accepted, the
// sample rate, bandwidth and smoothing, the vertical axis switched, Scale to Fit, coordinates
// tools placed, moved and deleted, a text annotation, a snapshot and a run renamed.
TEST_F(DocumentRoadEdits, EveryEditAsksBeforeItIsGone) {
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    using Step = std::function<void()>;
    const struct {
        const char *name;
        int page, tab;
        Step edit;
    } edits[] = {
        {"a standard's concentration typed", 2, 0,
         [] {
             SpectrometerTable *standards = ViewOf(2)->GetStandardsTable();
             TypeConcentration(ViewOf(2), standards, 0, QStringLiteral("0.250"));
             ASSERT_TRUE(WaitFor([&] { return CellText(standards, 0) == QLatin1String("0.250"); }))
                 << qPrintable(CellText(standards, 0));
         }},
        {"a concentration typed into an empty row", 2, 0,
         [] {
             SpectrometerTable *standards = ViewOf(2)->GetStandardsTable();
             ASSERT_TRUE(CellText(standards, 4).isEmpty());
             TypeConcentration(ViewOf(2), standards, 4, QStringLiteral("0.3"));
             ASSERT_TRUE(WaitFor([&] { return CellText(standards, 4).startsWith(QLatin1String("0.3")); }));
         }},
        {"a standard's concentration cleared", 2, 0,
         [] {
             // Its editor opened with the text selected, Backspace and Return.
             SpectrometerTable *standards = ViewOf(2)->GetStandardsTable();
             ASSERT_FALSE(CellText(standards, 1).isEmpty());
             TypeConcentration(ViewOf(2), standards, 1, QStringLiteral("\b"));
             ASSERT_TRUE(WaitFor([&] { return CellText(standards, 1).isEmpty(); })) << qPrintable(CellText(standards, 1));
         }},
        {"the analysis wavelength accepted", 1, 0,
         [this] {
             unsigned run = 0;
             ASSERT_TRUE(SolutionView()->GetActiveRunNumber(run));
             TypeWavelength(QStringLiteral("480"));
             EXPECT_FALSE(ClickAcceptWavelength());
             ASSERT_TRUE(WaitFor([&] { return RunParameter(run, Controller::WavelengthStr).toString() == "480"; }))
                 << qPrintable(RunParameter(run, Controller::WavelengthStr).toString());
         }},
        {"the sample rate", 3, 0, [] { Click(ToolsOf(3)->GetSampleRateTool()->GetIncrementButton()); }},
        {"the bandwidth", 3, 0,
         [] {
             BandwidthTool *bandwidth = ToolsOf(3)->GetBandwidthTool();
             MoveSlider(bandwidth, bandwidth->GetValue() + 5);
         }},
        {"the smoothing", 0, 0,
         [] {
             SavitzkyGolaySmoothingTool *smoothing = ToolsOf(0)->GetSGSmoothingTool();
             MoveSlider(smoothing, smoothing->GetValue() + 1);
         }},
        {"the vertical axis switched to transmittance", 2, 0,
         [] {
             ZDataSelectorGraphicsItem *selector = ViewOf(2)->GetMainGraph()->GetYSelector();
             ClickGraphicsItem(ViewOf(2), selector);
             ASSERT_TRUE(WaitFor([&] { return selector->GetText().startsWith(QLatin1String("Transmittance")); }));
         }},
        {"Scale to Fit", 0, 0, [] { Click(DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool)); }},
        {"a coordinates tool placed", 0, 0,
         [] {
             const int before = ToolsOnGraph(0).size();
             Click(DisplayTools()->GetToolButton(SpectrometerTypes::CoordinatesDisplayTool));
             ASSERT_TRUE(WaitFor([&] { return ToolsOnGraph(0).size() == before + 1; }));
         }},
        {"a coordinates tool moved to a typed wavelength", 1, 0, [this] { TypeWavelength(QStringLiteral("450")); }},
        {"a coordinates tool deleted", 0, 0,
         [] {
             const QList<SpecCoordinatesTool *> tools = ToolsOnGraph(0);
             ASSERT_FALSE(tools.isEmpty());
             SpecCoordinatesTool *tool = tools.last();
             // The delete icon shows while the pointer is over the tool's read-out.
             ClickGraphicsItem(ViewOf(0), tool->GetReadoutBox());
             ASSERT_TRUE(WaitFor([&] { return tool->GetDeleteIcon()->isVisible(); }));
             ClickGraphicsItem(ViewOf(0), tool->GetDeleteIcon());
             ASSERT_TRUE(WaitFor([&] { return ToolsOnGraph(0).size() == tools.size() - 1; }));
         }},
        {"a snapshot", 2, 0, [this] { SnapshotAndCloseJournal(); }},
        {"a run renamed", 1, 0, [] { RenameThroughLegend(1, 0, QStringLiteral("Sample A")); }},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.name);
        ASSERT_NO_FATAL_FAILURE(ExpectAskedAfter(e.page, e.tab, e.edit));
    }
}

// A recorded solution's edits: the line of a solution without standards is the user's to type, in
// the Time page's tools, so a slope or an intercept typed marks the experiment modified; then, with
// standards and two unknowns kept on the Concentration page, a row added, an unknown's
// concentration typed and cleared and a kept unknown removed mark it too.
TEST_F(DocumentRoadEdits, RecordedEditsAskBeforeTheyAreGone) {
    ASSERT_NE(ReachRecordedSolution(), 0u);
    mDocument = mEnvironment.File(QStringLiteral("recorded.pr"));
    ASSERT_NO_FATAL_FAILURE(Save(mDocument));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(mDocument) && !Control()->IsExperimentChanged(); }));
    CollectPageWarnings();
    const struct {
        const char *name;
        QLineEdit *(*edit)(LineFitTool *);
        const char *text;
    } lines[] = {{"the slope typed", [](LineFitTool *t) -> QLineEdit * { return t->GetSlopeEdit(); }, "1.5"},
                 {"the intercept typed", [](LineFitTool *t) -> QLineEdit * { return t->GetInterceptEdit(); }, "0.05"}};
    for (const auto &e : lines) {
        SCOPED_TRACE(e.name);
        ASSERT_NO_FATAL_FAILURE(
            ExpectAskedAfter(3, 0, [&] { TypeInto(e.edit(ToolsOf(3)->GetLineFitTool()), QString::fromLatin1(e.text)); }));
    }

    // Two standards, the line through them, and two unknowns kept while the run records.
    ClickPage(2);
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    ASSERT_NO_FATAL_FAILURE(KeepStandard(0));
    ASSERT_NO_FATAL_FAILURE(KeepStandard(1));
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    SpectrometerView *view = ViewOf(2);
    SpectrometerTable *unknowns = view->GetUnknownsTable();
    SpectrometerTableAddUnknown *add = view->GetTableButtons()->GetAddButton();
    // A row is complete, and another can be added, with its value kept and its concentration typed.
    ASSERT_NO_FATAL_FAILURE(KeepUnknown(0));
    TypeConcentration(view, unknowns, 0, QStringLiteral("0.300"));
    ASSERT_TRUE(WaitFor([&] { return add->isVisible() && !add->IsHidden(); }));
    ClickGraphicsItem(view, add, add->GetIconRect().center());
    ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == 2; }));
    ASSERT_NO_FATAL_FAILURE(KeepUnknown(1));
    TypeConcentration(view, unknowns, 1, QStringLiteral("0.500"));
    ASSERT_TRUE(WaitFor([&] { return CellText(unknowns, 1) == QLatin1String("0.500"); })) << qPrintable(CellText(unknowns, 1));
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    AcceptChange();

    using Step = std::function<void()>;
    const struct {
        const char *name;
        Step edit;
    } rows[] = {
        {"an unknown row added",
         [&] {
             // Offered beside the last complete row, as the recording left it.
             ASSERT_TRUE(WaitFor([&] { return add->isVisible() && !add->IsHidden(); }));
             ClickGraphicsItem(view, add, add->GetIconRect().center());
             ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == 3; }));
         }},
        {"an unknown's concentration typed",
         [&] {
             TypeConcentration(view, unknowns, 0, QStringLiteral("0.400"));
             ASSERT_TRUE(WaitFor([&] { return CellText(unknowns, 0) == QLatin1String("0.400"); }))
                 << qPrintable(CellText(unknowns, 0));
         }},
        {"an unknown's concentration cleared",
         [&] {
             TypeConcentration(view, unknowns, 0, QStringLiteral("\b"));
             ASSERT_TRUE(WaitFor([&] { return CellText(unknowns, 0).isEmpty(); })) << qPrintable(CellText(unknowns, 0));
         }},
        {"a kept unknown removed", [] { RemoveUnknownRow(1); }},
    };
    for (const auto &e : rows) {
        SCOPED_TRACE(e.name);
        ASSERT_NO_FATAL_FAILURE(ExpectAskedAfter(2, 0, e.edit));
    }
}

// Looking changes nothing: every page and tab shown, forward and back, the "Active Solution" menu
// opened and closed without a choice, a cell of the standards table clicked. Then New, Open and
// Quit ask nothing: the open document opened again, a new experiment, and Quit ends the program.
TEST_F(DocumentRoadEdits, LooksAskNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    QList<QPair<int, int>> places{{0, 0}};
    for (int page = 1; page <= 3; ++page) {
        QTabBar *bar = TabbedPage(page)->GetTabWidget()->tabBar();
        for (int tab = 0; tab < bar->count(); ++tab)
            if (bar->isTabVisible(tab) && bar->isTabEnabled(tab))
                places << qMakePair(page, tab);
    }
    QList<QPair<int, int>> order = places;
    for (int i = places.size() - 2; i >= 0; --i)
        order << places[i];
    for (const auto &place : order) {
        SCOPED_TRACE(testing::Message() << "page " << place.first << " tab " << place.second);
        ASSERT_NO_FATAL_FAILURE(ShowTab(place.first, place.second));
        EXPECT_FALSE(Control()->IsExperimentChanged());
    }
    ASSERT_NO_FATAL_FAILURE(ShowTab(2, 0));
    EXPECT_FALSE(RunPickerEntries().isEmpty());
    SpectrometerTable *standards = ViewOf(2)->GetStandardsTable();
    QRectF cell;
    ASSERT_TRUE(standards->GetCellRect(2, cell));
    ClickScenePoint(ViewOf(2), standards->parentItem() ? standards->parentItem()->mapToScene(cell.center()) : cell.center());
    EXPECT_FALSE(Control()->IsExperimentChanged());

    DocumentMenu(1, mDocument);
    ASSERT_TRUE(WaitFor([] { return !App()->IsOpeningDocument() && !Window()->IsPageRestorePending(); }));
    EXPECT_EQ(Window()->windowFilePath(), mDocument);
    DocumentMenu(0, QString());
    EXPECT_TRUE(WaitFor([] { return App()->GetDocumentManager()->GetCurrentFilePath().isEmpty(); }));
    // Quit ends the event loop at once.
    QTimer::singleShot(0, Window(), [] { Window()->GetMainTools()->GetDocumentActions().value(4)->trigger(); });
    QTimer::singleShot(WaitCeilingMs, App(), [] { QCoreApplication::exit(99); });
    EXPECT_EQ(App()->exec(), 0);
    EXPECT_EQ(mSaveQuestions, 0);
}

// Python's reading of the screenshot (argv[1]) where the program shows a name (argv[2], JSON: per
// place its rectangle in the window, the lines the name takes there as typed and the widest line's
// width, from the widget's font). Ink is what differs from the place's own background (its median)
// by more than 40 of 255 grey levels; its rows fall into lines, and the widest line must be the width the typed
// name takes and the lines as many: a name shown as markup ("<b>&amp;" drawn as a bold "&") is
// narrower, and shorter by lines.
const char *const NameCheck = R"PY(
import json, sys
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('L')).astype(int)
problems = []
for place in json.loads(sys.argv[2]):
    x, y, w, h = place['rect']
    part = image[y:y + h, x:x + w]
    background = int(np.median(part))
    ink = np.abs(part - background) > 40
    rows = np.where(ink.any(axis=1))[0]
    lines, start = [], None
    for i, r in enumerate(rows):
        if start is None:
            start = r
        if i + 1 == len(rows) or rows[i + 1] > r + 1:
            lines.append((start, r))
            start = None
    # A line is as wide as its ink reaches.
    widths = []
    for top, bottom in lines:
        columns = np.where(ink[top:bottom + 1].any(axis=0))[0]
        widths.append(int(columns[-1] - columns[0] + 1))
    if len(lines) != place['lines'] or not widths or abs(max(widths) - place['width']) > 0.1 * place['width'] + 4:
        problems.append('%s: %d lines %s wide, the typed name takes %d lines %d wide' % (
            place['name'], len(lines), widths, place['lines'], place['width']))
print('ok' if not problems else '; '.join(problems))
)PY";

// A run renamed in the run legend with what would read as markup keeps it as typed wherever its
// name shows: the legend, the Analyze Solution tools panel's title (which drew "<b>&amp;" as a bold
// "&" and "<i>Sol</i> A&lt;B" as an italic "Sol A<B"), the "Active Solution" button and its menu.
// Each title is checked on the screenshot (document-road-names-*.png).
TEST_F(DocumentRoadEdits, NamesShowAsTyped) {
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    // The place a widget gives a name in the window: its rectangle, the lines and width the name
    // takes in its font, wrapped as the widget wraps it.
    const auto place = [](const char *name, QWidget *widget, const QString &text, bool wraps) {
        const QRect contents = widget->contentsRect();
        const QFontMetrics metrics(widget->font());
        const QRect taken = metrics.boundingRect(QRect(0, 0, contents.width(), 100000),
                                                 int(Qt::AlignLeft) | (wraps ? int(Qt::TextWordWrap) : 0), text);
        const QPoint at = widget->mapTo(Window(), contents.topLeft());
        return QJsonObject{{"name", name},
                           {"rect", QJsonArray{at.x(), at.y(), contents.width(), contents.height()}},
                           {"lines", wraps ? qRound(double(taken.height()) / metrics.lineSpacing()) : 1},
                           {"width", wraps ? taken.width() : metrics.horizontalAdvance(text)}};
    };
    const QString names[] = {QString::fromUtf8("Lösung 日本✓ <b>&amp;"), QStringLiteral("<i>Sol</i> A&lt;B")};
    for (int i = 0; i < 2; ++i) {
        const QString &name = names[i];
        SCOPED_TRACE(qPrintable(name));
        ASSERT_NO_FATAL_FAILURE(ShowTab(1, 0));
        ASSERT_NO_FATAL_FAILURE(RenameThroughLegend(1, 0, name));
        QString legend;
        LegendOf(1)->GetItem(0).GetRunName(
            ZDataRepository::Instance()->GetDataMeasurement(LegendOf(1)->GetMeasurementID()), legend);
        EXPECT_EQ(legend, name);
        QLabel *title = ToolsOf(1)->GetRunNameTool()->GetLabel();
        EXPECT_EQ(title->text(), name);
        Screenshot(QStringLiteral("document-road-names-%1-solution.png").arg(i + 1));
        const QJsonArray solution{place("the panel's title", title, name, true)};

        // The button shows "&" as it shows every other character, and so does its menu.
        ASSERT_NO_FATAL_FAILURE(ShowTab(3, 0));
        QAbstractButton *picker = DisplayTools()->GetRunPicker()->GetButton();
        EXPECT_EQ(picker->text().replace(QLatin1String("&&"), QLatin1String("&")), name);
        QStringList entries;
        for (const auto &entry : RunPickerEntries())
            entries << QString(entry.first).replace(QLatin1String("&&"), QLatin1String("&"));
        EXPECT_TRUE(entries.contains(name)) << qPrintable(entries.join(QStringLiteral(" | ")));
        Screenshot(QStringLiteral("document-road-names-%1-time.png").arg(i + 1), ViewOf(3)->GetMainGraph());
        const QJsonArray time{place("the Active Solution button", picker, name, false)};

        for (const auto &shot : {qMakePair(QStringLiteral("solution"), solution), qMakePair(QStringLiteral("time"), time)}) {
            const QString path = PrismTest::ScreenshotPath(QStringLiteral("document-road-names-%1-%2.png").arg(i + 1).arg(shot.first));
            const QByteArray verdict =
                Python(QString::fromLatin1(NameCheck), {path, QString::fromUtf8(QJsonDocument(shot.second).toJson(QJsonDocument::Compact))});
            EXPECT_EQ(verdict.toStdString(), "ok") << qPrintable(shot.first);
        }
        AcceptChange();
    }
}
