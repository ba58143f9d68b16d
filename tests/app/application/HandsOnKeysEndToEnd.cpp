// Keys as a user presses them, with the demo document open, on a real X server (xvfb-run, xcb):
// the Concentration page's two tables, the coordinates boxes of the Analyze Light, Analyze
// Solution and Time pages, the Time page's slope and intercept fields, the help message, a new
// annotation on a graph. Every row types into the widget that has the keyboard focus, as a
// keyboard does, and reads what the program stored through its data, what it shows and what it
// said when it refused. Screenshots: build/test/screenshots/hands-on-*.png.
#include "app/application/DemoDocument.h"
#include "app/application/ProgramSteps.h"
#include "app/controller/IDataParameterHelper.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/graphtools/SpecIndependentEdit.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTypes.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/storage/IDataRead.h"

#include "base/PythonRunner.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

namespace {

using ZTableSupport::Cell;

// The texts the program says a refusal with.
enum : unsigned {
    NotANumberInCell = 11280,
    MeasuredValue = 11281,
    UnknownConcentrationNotYet = 11282,
    DragHint = 11283,
    WavelengthNotOnSolution = 11284,
    NotANumberInField = 11285,
    NotAWavelength = 11286,
    NoWebBrowser = 11253,
};

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// Acts inside the loop of a dialog, which blocks the call that opened it: each step runs once its
// condition holds, in order, from a timer of the GUI thread.
class Steps {
public:
    Steps() {
        mTimer.setInterval(20);
        QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
            if (mSteps.empty() || !mSteps.front().ready())
                return;
            const Step step = mSteps.front();
            mSteps.pop_front();
            step.act();
        });
        mTimer.start();
    }
    Steps &Then(const std::function<bool()> &ready, const std::function<void()> &act) {
        mSteps.push_back({ready, act});
        return *this;
    }
    bool Done() const { return mSteps.empty(); }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    QTimer mTimer;
    std::deque<Step> mSteps;
};

// The dialog over the window once its panel has opened to its full size; null when none.
ZAppDialog *OpenDialog() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *dialog = qobject_cast<ZAppDialog *>(window);
        QObject *panel = dialog && dialog->isVisible() && dialog->rootObject()
                             ? dialog->rootObject()->findChild<QObject *>(QStringLiteral("zAppDialog"))
                             : nullptr;
        const int w = panel ? panel->property("desiredWidth").toInt() : 0, h = panel ? panel->property("desiredHeight").toInt() : 0;
        if (panel && w > 0 && h > 1 && qRound(panel->property("width").toDouble()) == w &&
            qRound(panel->property("height").toDouble()) == h)
            return dialog;
    }
    return nullptr;
}
QString DialogMessage(ZAppDialog *dialog) {
    QObject *panel = dialog->rootObject()->findChild<QObject *>(QStringLiteral("zAppDialog"));
    return panel ? panel->property("message").toString() : QString();
}

// Keys as a keyboard sends them, to the widget that has the keyboard focus: ⇥ Tab, ⇤ Shift+Tab,
// ⏎ Return, ⎋ Escape, ↑ ↓ the arrows, ⌫ Backspace, ⌘ Ctrl+A; any other character is typed.
void Keys(const QString &script) {
    for (const QChar c : script) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard focus";
        switch (c.unicode()) {
        case 0x21E5: QTest::keyClick(focus, Qt::Key_Tab); break;
        case 0x21E4: QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier); break;
        case 0x23CE: QTest::keyClick(focus, Qt::Key_Return); break;
        case 0x238B: QTest::keyClick(focus, Qt::Key_Escape); break;
        case 0x2191: QTest::keyClick(focus, Qt::Key_Up); break;
        case 0x2193: QTest::keyClick(focus, Qt::Key_Down); break;
        case 0x232B: QTest::keyClick(focus, Qt::Key_Backspace); break;
        case 0x2318: QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier); break;
        default: QTest::keyClick(focus, c.toLatin1()); break;
        }
    }
}

// The pointer goes there first, as a person's does: the scene looks for the items under a press
// where the pointer last moved.
void ClickView(QGraphicsView *view, const QPointF &scene, bool twice = false) {
    const QPoint point = view->mapFromScene(scene);
    ASSERT_TRUE(view->viewport()->rect().contains(point));
    QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}
void ClickItem(QGraphicsView *view, QGraphicsItem *item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    ClickView(view, item->mapToScene(item->boundingRect().center()));
}
// A press on one scene point, the pointer moved with the button held, the release on another.
void DragView(QGraphicsView *view, const QPointF &from, const QPointF &to) {
    const QPoint a = view->mapFromScene(from), b = view->mapFromScene(to);
    QWidget *port = view->viewport();
    QMouseEvent hover(QEvent::MouseMove, a, port->mapToGlobal(a), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &hover);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, a);
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = a + (b - a) * step / 10;
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, b);
}

// A rectangle of a scene item in main-window pixels.
QRectF InWindow(QGraphicsView *view, const QGraphicsItem *item, const QRectF &rect, QWidget *window) {
    const QRectF inView = view->mapFromScene(item->mapRectToScene(rect)).boundingRect();
    return inView.translated(view->viewport()->mapTo(window, QPoint(0, 0)));
}
QJsonArray Json(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// Python's reading of a screenshot: how much of each named rectangle (x, y, w, h, [r, g, b]) is
// that colour, within 6, its edges left out.
const char *const ColourShare = R"(
import sys, json
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
out = {}
for name, (x, y, w, h, colour) in json.loads(sys.argv[2]).items():
    part = image[int(y) + 3:int(y + h) - 3, int(x) + 3:int(x + w) - 3]
    out[name] = round(float((np.abs(part - np.array(colour)).max(axis=2) <= 6).mean()), 3) if part.size else 0.0
print(json.dumps(out))
)";

class HandsOnKeys : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        MainWindow::sChooseFile = [this](MainWindow::FileChoice, QWidget *, const QString &, const QString &,
                                         const QString &) { return mOpenChoice; };
        // The start's "Sensor Not Found", and any other: counted, answered as closed.
        MainWindow::sShowConnectionWarning = [this](bool, const QString &) {
            ++mConnectionWarnings;
            return -1;
        };
        SpectrometerSaveWarningBox::sShow = [] { return 0; };  // a changed experiment is let go
    }

    // The start, then the keyboard given to the window and the start's check for a spectrometer
    // come and gone, as a person starts typing.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::Start());
        ASSERT_NO_FATAL_FAILURE(WindowManagerFocus());
        ASSERT_NO_FATAL_FAILURE(ConnectionChecked());
    }
    // The check for a spectrometer that follows a start or an Open has come, with its "Sensor Not
    // Found": on a busy machine it came while a row typed, and was counted as a key's doing.
    static void ConnectionChecked() {
        ASSERT_TRUE(WaitFor([] { return !Window()->IsConnectionCheckPending(); }));
    }
    // What a window manager does when the window shows or a window over it closes: the window gets
    // the keyboard. The virtual X server has no window manager.
    static void WindowManagerFocus() {
        if (QApplication::activeWindow() == Window())
            return;
        Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window(), 30000));
    }
    // The demo document recorded, the program started without a spectrometer and the document
    // opened through File > Open.
    void StartAndOpenDemo() {
        const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(demo));
        ASSERT_NO_FATAL_FAILURE(Start());
        mOpenChoice = demo;
        Window()->GetMainTools()->GetDocumentActions().value(1)->trigger();  // Open
        ASSERT_EQ(Window()->windowFilePath(), demo);
        ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
        ASSERT_NO_FATAL_FAILURE(ConnectionChecked());
        // The progress of the opening was a window of its own.
        ASSERT_NO_FATAL_FAILURE(WindowManagerFocus());
    }

    static void ShowPage(int page) {
        QTest::mouseClick(Window()->GetMainTools()->GetPageButton(page), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([page] { return Window()->GetPageManager()->currentIndex() == page; }));
    }
    static SpectrometerTabPage *TabPage(int page) {
        return dynamic_cast<SpectrometerTabPage *>(Window()->GetPageManager()->GetTabPage(page, 0));
    }
    static SpectrometerView *View(int page) {
        if (page == 0)
            return dynamic_cast<SpectrometerPage *>(Window()->GetPageManager()->GetPage(0))->GetView();
        return TabPage(page)->GetView();
    }
    static ZToolButton *ToolButton(SpectrometerTypes::DisplayToolsType tool) {
        return Window()->GetDisplayTools()->GetToolButton(tool);
    }
    // The window as the screen shows it, saved as hands-on-NAME.png; its path.
    static QString Shot(const QString &name) {
        // The scenes' changes reach their views through posted events: those go first.
        QCoreApplication::processEvents();
        Window()->repaint();
        const QString path = PrismTest::ScreenshotPath(QStringLiteral("hands-on-%1.png").arg(name));
        EXPECT_TRUE(Window()->screen()->grabWindow(0).toImage().copy(Window()->geometry()).save(path));
        return path;
    }
    // The coordinates boxes (not the monitor read-out) of a page's graph.
    static QList<SpecCoordinatesTool *> Boxes(int page) {
        QList<SpecCoordinatesTool *> boxes;
        for (ZGraphTool *tool : View(page)->GetMainGraph()->GetTools())
            if (auto *box = dynamic_cast<SpecCoordinatesTool *>(tool); box && !box->IsMonitorTool())
                boxes << box;
        return boxes;
    }
    // The solution run the demo recorded.
    static unsigned SolutionRun() {
        IDataParameterHelper *helper = Window()->GetController();
        SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
        int run = 0;
        if (!SpectrometerTypes::GetMeasurementTypeForTab(0, false, type) || !helper->GetFirstSolutionRun(type, run))
            return 0;
        return unsigned(run);
    }

    QString mOpenChoice;
    int mConnectionWarnings = 0;
};

// ---- the Concentration page's tables ----

// A number as the data set holds it ("" for none), read through the repository.
QString Stored(SpectrometerTable *table, int row, int column) {
    ZDataToken independent, dependent;
    table->GetDataTokens(independent, dependent);
    ZData::IDataRead *read = ZData::Repository()->GetDataFromToken(column == 0 ? independent : dependent);
    ZDataValue value;
    if (!read || unsigned(row) >= read->GetDataSize() || read->GetDataAtIndex(unsigned(row), value) != ZData::DataError::NoError ||
        value.IsEmpty())
        return QString();
    return QString::number(value.GetNumber(), 'g', 12);
}

// What a table shows in a cell: the open editor's text over it, else the cell's text.
QString Shown(SpectrometerContentTable *content, int row, int column) {
    if (content->IsEditingCell() && content->GetEditedCell() == Cell(row, column))
        return content->GetCellEditor()->toPlainText();
    return content->GetCellText(row, column);
}

struct TableRow {
    const char *name;
    bool unknowns;             // the unknowns table, else the standards
    Cell start;                // the cell clicked first
    bool doubleClick;          // the editor opened on the cell's text, all of it selected
    const char *keys;          // as Keys() reads them
    int clickRow;              // a click on this row's concentration afterwards; -1 for none
    std::vector<std::pair<Cell, const char *>> stored;  // expected in the data; "=" unchanged
    unsigned reason;           // the refusal said beside the cell; 0 for none
    const char *typed;         // the %1 of a refusal that quotes the text
    Cell focus;                // the cell selected afterwards
    bool editing;              // the editor stays open on a refused text
};

// The demo's standards hold 0.2, 0.4, 0.6 and 0.8 in rows 0 to 3; rows 4 and up are empty and
// take what the rows type, in this order.
const TableRow kTableRows[] = {
    {"Tab stores the cell and moves to the next", false, {4, 0}, false, "0.9⇥0.7⏎", -1,
     {{{4, 0}, "0.9"}, {{5, 0}, "0.7"}}, 0, "", {6, 0}, false},
    {"Shift+Tab stores the cell and goes back", false, {5, 0}, false, "0.75⇤0.95⏎", -1,
     {{{5, 0}, "0.75"}, {{4, 0}, "0.95"}}, 0, "", {5, 0}, false},
    {"Escape leaves the cell as it was", false, {4, 0}, false, "0.1⎋", -1, {{{4, 0}, "0.95"}}, 0, "", {4, 0}, false},
    {"Down stores the cell and goes down", false, {4, 0}, false, "0.85↓", -1, {{{4, 0}, "0.85"}}, 0, "", {5, 0},
     false},
    {"Up stores the cell and goes up", false, {5, 0}, false, "0.65↑", -1, {{{5, 0}, "0.65"}}, 0, "", {4, 0}, false},
    {"A click elsewhere stores the cell", false, {4, 0}, false, "0.88", 6, {{{4, 0}, "0.88"}}, 0, "", {6, 0}, false},
    {"Two decimal points are refused and left to mend", false, {4, 0}, false, "0.9.7⏎", -1, {{{4, 0}, "0.88"}},
     NotANumberInCell, "0.9.7", {4, 0}, true},
    {"An exponent without digits is refused", false, {4, 0}, false, "1e⏎", -1, {{{4, 0}, "0.88"}}, NotANumberInCell,
     "1e", {4, 0}, true},
    {"Two signs are refused, by Tab as well", false, {5, 0}, false, "--2⇥", -1, {{{5, 0}, "0.65"}}, NotANumberInCell,
     "--2", {5, 0}, true},
    {"A refused text left by a click is dropped", false, {4, 0}, false, "0.9.7", 6, {{{4, 0}, "0.88"}},
     NotANumberInCell, "0.9.7", {6, 0}, false},
    {"An emptied cell is cleared", false, {5, 0}, true, "⌫⏎", -1, {{{5, 0}, ""}, {{4, 0}, "0.88"}}, 0, "", {6, 0},
     false},
    {"A measured absorbance takes no typing and says why", false, {0, 1}, false, "2", -1, {{{0, 1}, "="}},
     MeasuredValue, "", {0, 1}, false},
    {"An unknown's concentration waits for its value and says why", true, {0, 0}, false, "1", -1, {{{0, 0}, "="}},
     UnknownConcentrationNotYet, "", {0, 0}, false},
    {"An unknown's absorbance takes no typing and says why", true, {0, 1}, false, "0.5", -1, {{{0, 1}, "="}},
     MeasuredValue, "", {0, 1}, false},
};

// Typing into the standards and unknowns tables: Tab, Shift+Tab, Escape, the arrows and a click
// elsewhere each store what was typed into its own cell, and move on; a text that is not one
// number is refused with the reason beside the cell; a cell that takes no typing is drawn grey
// and says why.
TEST_F(HandsOnKeys, TablesTakeOneNumberACell) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(2));
    SpectrometerView *view = View(2);
    SpectrometerTable *standards = view->GetStandardsTable();
    SpectrometerTable *unknowns = view->GetUnknownsTable();
    ASSERT_TRUE(standards && unknowns);
    ASSERT_TRUE(WaitFor([&] { return Stored(standards, 3, 0) == QLatin1String("0.8"); }))
        << "the demo's standards did not come";

    for (const TableRow &row : kTableRows) {
        SCOPED_TRACE(row.name);
        SpectrometerTable *table = row.unknowns ? unknowns : standards;
        SpectrometerContentTable *content = table->GetSpectrometerContent();
        std::vector<QString> before;
        for (const auto &expected : row.stored)
            before.push_back(Stored(table, expected.first.mRow, expected.first.mColumn));

        ASSERT_NO_FATAL_FAILURE(ClickView(
            view, content->mapToScene(content->GetCellBounds(row.start.mRow, row.start.mColumn).center()),
            row.doubleClick));
        ASSERT_NO_FATAL_FAILURE(Keys(QString::fromUtf8(row.keys)));
        if (row.clickRow >= 0)
            ASSERT_NO_FATAL_FAILURE(
                ClickView(view, content->mapToScene(content->GetCellBounds(row.clickRow, 0).center())));

        for (size_t i = 0; i < row.stored.size(); ++i) {
            const Cell cell = row.stored[i].first;
            const QString want =
                QLatin1String(row.stored[i].second) == QLatin1String("=") ? before[i] : QString::fromUtf8(row.stored[i].second);
            EXPECT_TRUE(WaitFor([&] { return Stored(table, cell.mRow, cell.mColumn) == want; }))
                << "cell " << cell.mRow << "," << cell.mColumn << " holds \""
                << qPrintable(Stored(table, cell.mRow, cell.mColumn)) << "\", not \"" << qPrintable(want) << "\"";
            // Shown as stored, in the column's three decimals, unless a refused text is being mended.
            if (!(row.editing && cell == row.start))
                EXPECT_EQ(Shown(content, cell.mRow, cell.mColumn),
                          want.isEmpty() ? QString() : QString::number(want.toDouble(), 'f', 3));
        }
        EXPECT_EQ(content->IsEditingCell(), row.editing);
        if (row.editing)
            EXPECT_EQ(Shown(content, row.start.mRow, row.start.mColumn), QString::fromUtf8(row.typed));
        const QString reason = !row.reason ? QString()
                               : row.reason == NotANumberInCell
                                   ? Text(row.reason).arg(QString::fromUtf8(row.typed), QStringLiteral("0.25"))
                                   : Text(row.reason);
        EXPECT_EQ(content->GetCellMessage(), reason);
        EXPECT_EQ(content->GetFocusCell(), row.focus);
        if (content->IsEditingCell())
            ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("⎋")));
        EXPECT_FALSE(content->IsEditingCell());
    }

    // The last refusal on screen: beside the unknown's absorbance, whose cell is grey as the
    // concentration beside it and as the standards' measured absorbances are; a standard's
    // concentration stays white.
    SpectrometerContentTable *unknownContent = unknowns->GetSpectrometerContent();
    SpectrometerContentTable *standardContent = standards->GetSpectrometerContent();
    const QString shot = Shot(QStringLiteral("tables"));
    QGraphicsItem *message = nullptr;
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *object = dynamic_cast<QGraphicsObject *>(item); object && object->objectName() == QLatin1String("MessageBubble") && item->isVisible())
            message = item;
    ASSERT_NE(message, nullptr);
    const QJsonArray grey{0xa0, 0xa0, 0xa4}, white{255, 255, 255}, bubble{0xFF, 0xF4, 0xD6};
    const auto cell = [&](SpectrometerContentTable *content, int row, int column, const QJsonArray &colour) {
        QJsonArray area = Json(InWindow(view, content, content->GetCellBounds(row, column), Window()));
        area.append(colour);
        return area;
    };
    // An empty cell's inside is all of its fill; beside a value the left quarter is.
    QRectF absorbance = standardContent->GetCellBounds(0, 1);
    absorbance.setWidth(absorbance.width() / 4);
    QJsonArray measured = Json(InWindow(view, standardContent, absorbance, Window()));
    measured.append(grey);
    QJsonArray box = Json(InWindow(view, message, message->boundingRect().adjusted(4, 4, -4, -4), Window()));
    box.append(bubble);
    const QJsonObject areas{
        {"unknown absorbance", cell(unknownContent, 0, 1, grey)},
        {"unknown concentration", cell(unknownContent, 0, 0, grey)},
        {"standard absorbance", measured},
        {"empty standard", cell(standardContent, 7, 0, white)},
        {"message", box},
    };
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(ColourShare), &out,
                          {shot, QString::fromUtf8(QJsonDocument(areas).toJson(QJsonDocument::Compact))}))
        << out.constData();
    const QJsonObject shares = QJsonDocument::fromJson(out.trimmed()).object();
    std::printf("tables: %s\n", out.trimmed().constData());
    EXPECT_GE(shares["unknown absorbance"].toDouble(), 0.98);
    EXPECT_GE(shares["unknown concentration"].toDouble(), 0.98);
    EXPECT_GE(shares["standard absorbance"].toDouble(), 0.98);
    EXPECT_GE(shares["empty standard"].toDouble(), 0.98);
    // The message's text is dark on the bubble's fill.
    EXPECT_GE(shares["message"].toDouble(), 0.5);
    EXPECT_LE(shares["message"].toDouble(), 0.98);
}

// ---- the coordinates boxes ----

// The coordinates button of Analyze Solution adds a box for the shown run at each click, each
// where the others are not: never a pile of boxes on one spot.
TEST_F(HandsOnKeys, CoordinatesButtonAddsABoxClearOfTheOthers) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    const int opened = Boxes(1).size();
    EXPECT_LE(opened, 1) << "the page opens with one box";
    // Each click adds one box, a run being read at several wavelengths at once; none stands on
    // another, so every click shows what it did.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(ToolButton(SpectrometerTypes::CoordinatesDisplayTool), Qt::LeftButton);
        ASSERT_EQ(Boxes(1).size(), opened + click);
    }
    const QList<SpecCoordinatesTool *> boxes = Boxes(1);
    for (int i = 0; i < boxes.size(); ++i)
        for (int j = i + 1; j < boxes.size(); ++j) {
            const QRectF a = boxes[i]->GetReadoutBox()->sceneBoundingRect();
            const QRectF b = boxes[j]->GetReadoutBox()->sceneBoundingRect();
            EXPECT_GT((a.topLeft() - b.topLeft()).manhattanLength(), 4) << "box " << i << " stands on box " << j;
        }
    // Only the newest stays, for the steps below: the others go with their delete icons' work.
    for (int i = 0; i + 1 < boxes.size(); ++i)
        View(1)->GetMainGraph()->DeleteTool(boxes[i]);
    // The box a click brings is the shown run's: typing a wavelength places it on that run.
    ASSERT_EQ(Boxes(1).size(), 1);
    SpecCoordinatesTool *box = Boxes(1).first();
    SpectrometerView *view = View(1);
    SpecCoordinatesToolWavelengthLineRenderer *editor = box->GetWavelengthEditor();
    ASSERT_NE(editor, nullptr);
    if (!editor->GetEditor()->isVisible()) {
        ASSERT_NO_FATAL_FAILURE(ClickItem(view, box->GetReadoutBox()));
        ASSERT_TRUE(WaitFor([&] { return editor->GetEditor()->isVisible(); }));
    }
    ASSERT_NO_FATAL_FAILURE(ClickItem(view, editor->GetEditor()));
    ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("⌘540⏎")));
    EXPECT_TRUE(WaitFor([&] { return box->IsAssociatedWithData(); })) << "the box went to no run";
    Shot(QStringLiteral("solution-box"));
}

struct BoxRow {
    const char *name;
    const char *keys;
    bool clickAway;         // a click on the graph's empty top afterwards
    double placedAt;        // the wavelength the box stands on afterwards
    const char *editor;     // the editor's text afterwards
    const char *refused;    // the %1 of the refusal said under the box; "" for none
};

// The Analyze Light box's wavelength editor: Return, Tab and a click elsewhere place the box at
// the typed wavelength; Escape and an emptied editor leave it; keys and texts that are not one
// number are refused, said under the box, and leave it where it stands.
const BoxRow kBoxRows[] = {
    {"Return places the box", "⌘520⏎", false, 520, "520", ""},
    {"Tab places the box as Return does", "⌘560⇥", false, 560, "560", ""},
    {"Escape keeps the box and its text", "⌘600⎋", false, 560, "560", ""},
    {"A click elsewhere places the box", "⌘580", true, 580, "580", ""},
    {"Two decimal points are refused", "⌘0.9.7⏎", false, 580, "0.9.7", "0.9.7"},
    {"A sign is refused as typed", "⌘--2", false, 580, "2", "-"},
    {"An exponent is refused as typed", "⌘1e", false, 580, "1", "1e"},
    {"An emptied editor keeps the box", "⌘⌫⏎", false, 580, "580", ""},
};

TEST_F(HandsOnKeys, CoordinatesBoxesTakeAWavelengthOrSayWhy) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    SpectrometerView *view = View(0);
    if (Boxes(0).isEmpty())
        QTest::mouseClick(ToolButton(SpectrometerTypes::CoordinatesDisplayTool), Qt::LeftButton);
    ASSERT_EQ(Boxes(0).size(), 1);
    SpecCoordinatesTool *box = Boxes(0).first();
    SpecCoordinatesToolWavelengthLineRenderer *editor = box->GetWavelengthEditor();
    ASSERT_NE(editor, nullptr);
    ZDataArea *area = view->GetMainGraph()->GetPlotArea()->GetDataArea();
    for (const BoxRow &row : kBoxRows) {
        SCOPED_TRACE(row.name);
        if (!editor->GetEditor()->isVisible()) {
            ASSERT_NO_FATAL_FAILURE(ClickItem(view, box->GetReadoutBox()));
            ASSERT_TRUE(WaitFor([&] { return editor->GetEditor()->isVisible(); }));
        }
        ASSERT_NO_FATAL_FAILURE(ClickItem(view, editor->GetEditor()));
        ASSERT_TRUE(WaitFor([&] { return editor->HasFocus(); }));
        ASSERT_NO_FATAL_FAILURE(Keys(QString::fromUtf8(row.keys)));
        if (row.clickAway)
            ASSERT_NO_FATAL_FAILURE(ClickView(view, area->mapToScene(QPointF(area->size().width() * 0.9, 12))));
        // Where the box stands: on the run, at the point nearest the wavelength (0.3 nm apart).
        EXPECT_TRUE(WaitFor([&] { return box->IsAssociatedWithData() && std::abs(box->GetPoint().x() - row.placedAt) < 0.5; },
                            3000))
            << "the box stands at " << box->GetPoint().x();
        EXPECT_EQ(editor->GetEditorText(), QString::fromUtf8(row.editor));
        const QString refused = *row.refused ? Text(NotAWavelength).arg(QString::fromUtf8(row.refused), QStringLiteral("520.5"))
                                             : QString();
        EXPECT_EQ(editor->GetRefusal(), refused);
        if (*row.refused && QLatin1String(row.name) == QLatin1String("Two decimal points are refused"))
            Shot(QStringLiteral("light-box-refused"));
        if (editor->HasFocus())
            ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("⎋")));
    }
}

// The Time page's box has no editor: an unplaced one says how to place it.
TEST_F(HandsOnKeys, TimeBoxSaysHowToPlaceIt) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(3));
    const int before = Boxes(3).size();
    QTest::mouseClick(ToolButton(SpectrometerTypes::CoordinatesDisplayTool), Qt::LeftButton);
    ASSERT_EQ(Boxes(3).size(), before + 1);
    SpecCoordinatesTool *box = Boxes(3).last();
    EXPECT_TRUE(box->IsUninitialized());
    EXPECT_FALSE(box->GetWavelengthEditor() && box->GetWavelengthEditor()->GetEditor()->isVisible());
    EXPECT_TRUE(box->GetReadoutLines().contains(Text(DragHint))) << qPrintable(box->GetReadoutLines().join(" / "));
    Shot(QStringLiteral("time-box"));
}

// Analyze Solution: a box dragged off the curve has no run to give its wavelength to. Its check
// mark says so and the solution's analysis wavelength stays; Escape closes the message.
TEST_F(HandsOnKeys, RefusedCheckMarkSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    const unsigned run = SolutionRun();
    ASSERT_NE(run, 0u);
    QString wavelength;
    ASSERT_TRUE(Window()->GetController()->GetRunWavelengthText(run, wavelength));
    for (SpecCoordinatesTool *box : Boxes(1))
        View(1)->GetMainGraph()->DeleteTool(box);
    QTest::mouseClick(ToolButton(SpectrometerTypes::CoordinatesDisplayTool), Qt::LeftButton);
    ASSERT_EQ(Boxes(1).size(), 1);
    SpecCoordinatesTool *box = Boxes(1).first();
    SpectrometerView *view = View(1);
    ZDataArea *area = view->GetMainGraph()->GetPlotArea()->GetDataArea();
    // Far above the curve, which stays below a sixth of the graph's height.
    ZSmartToolBox *cursor = box->GetCursorBox();
    ASSERT_NE(cursor, nullptr);
    ASSERT_NO_FATAL_FAILURE(DragView(view, cursor->mapToScene(cursor->boundingRect().center()),
                                     area->mapToScene(QPointF(area->size().width() * 0.85, area->size().height() * 0.1))));
    EXPECT_TRUE(WaitFor([&] { return !box->IsUninitialized(); }));
    EXPECT_FALSE(box->IsAssociatedWithData()) << "the box stayed on a curve";
    SpecCoordinatesToolWavelengthLineRenderer *editor = box->GetWavelengthEditor();
    ASSERT_TRUE(editor && editor->GetAcceptButton());
    ASSERT_TRUE(WaitFor([&] { return editor->GetAcceptButton()->isVisible(); }));
    QStringList messages;
    Steps steps;
    steps.Then([] { return OpenDialog() != nullptr; },
               [&] {
                   messages << DialogMessage(OpenDialog());
                   Shot(QStringLiteral("check-mark-refused"));
                   QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
               });
    ASSERT_NO_FATAL_FAILURE(ClickItem(view, editor->GetAcceptButton()));
    EXPECT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); })) << "no message came, or it stayed";
    ASSERT_NO_FATAL_FAILURE(WindowManagerFocus());
    EXPECT_EQ(messages, QStringList{Text(WavelengthNotOnSolution)});
    QString after;
    ASSERT_TRUE(Window()->GetController()->GetRunWavelengthText(run, after));
    EXPECT_EQ(after, wavelength);
}

// ---- the slope and intercept fields ----

struct FieldRow {
    const char *name;
    const char *keys;       // typed into the slope field, its text selected first
    bool clickAway;         // a click on the graph afterwards
    double stored;          // the slope the solution run holds afterwards
    const char *shown;      // the field's text afterwards
    const char *refused;    // the %1 and %2 of the refusal under the fields; "" for none
    const char *kept;
};

const FieldRow kFieldRows[] = {
    {"Return stores the slope", "⌘1.5⏎", false, 1.5, "1.5", "", ""},
    {"Tab stores the slope and leaves", "⌘2.5⇥", false, 2.5, "2.5", "", ""},
    {"Escape puts the stored slope back", "⌘3⎋", false, 2.5, "2.5", "", ""},
    {"A click elsewhere stores the slope", "⌘3.5", true, 3.5, "3.5", "", ""},
    {"An exponent without digits is refused", "⌘1e⏎", false, 3.5, "3.5", "1e", "3.5"},
    {"An emptied field is refused", "⌘⌫⏎", false, 3.5, "3.5", "", "3.5"},
    {"A second decimal point is refused as typed", "⌘0.9.", false, 3.5, "0.9", "0.9.", "0.9"},
    {"A second sign is refused as typed", "⌘--", false, 3.5, "-", "--", "-"},
};

// The Time page's slope and intercept: the whole value shows, readable while the fit's values are
// only shown; typed values are stored by Return, Tab and a click elsewhere, and what is not one
// number is refused under the fields with the value that stays.
TEST_F(HandsOnKeys, SlopeAndInterceptFields) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(3));
    LineFitTool *fit = TabPage(3)->GetPageTools()->GetLineFitTool();
    ASSERT_NE(fit, nullptr);
    FocusNumberEdit *slope = fit->GetSlopeEdit();
    FocusNumberEdit *intercept = fit->GetInterceptEdit();
    // The demo's fit gives both: shown, not typed.
    ASSERT_TRUE(WaitFor([&] { return !slope->isEnabled() && !intercept->isEnabled(); }));
    for (FocusNumberEdit *edit : {slope, intercept}) {
        SCOPED_TRACE(qPrintable(edit->text()));
        EXPECT_GE(edit->text().size(), 6) << "the fit's value, in full";
        // The whole text inside the field's text area.
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width() - 8);
    }
    const QString shot = Shot(QStringLiteral("time-fields"));
    // Python reads the two fields on the screen: the text's ink ends inside the field, and is dark
    // on the field's light fill.
    const char *const FieldCheck = R"(
import sys, json
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
for name, (x, y, w, h) in json.loads(sys.argv[2]).items():
    part = image[int(y) + 3:int(y + h) - 3, int(x) + 2:int(x + w) - 2]
    light = part.sum(axis=2)
    fill = np.median(light)
    ink = light < fill - 150
    cols = np.nonzero(ink.any(axis=0))[0]
    if not len(cols):
        print('%s: no text readable on the fill' % name)
        continue
    right = part.shape[1] - 1 - cols.max()
    print('%s: %s' % (name, 'ok' if right >= 3 else 'text cut at the right edge (%d px free)' % right))
)";
    const QJsonObject fields{{"slope", Json(QRectF(slope->mapTo(Window(), QPoint(0, 0)), slope->size()))},
                             {"intercept", Json(QRectF(intercept->mapTo(Window(), QPoint(0, 0)), intercept->size()))}};
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(FieldCheck), &out,
                          {shot, QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact))}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("intercept: ok\nslope: ok")) << out.constData();

    // Typed values: the solution's line as typed by hand, which the fields then take.
    const unsigned run = SolutionRun();
    ASSERT_NE(run, 0u);
    Window()->GetController()->SetSolutionRunSlopeAndIntercept(run, 1.2, -0.02, 1);
    TabPage(3)->GetPageTools()->ShowLineFitRun(run);
    ASSERT_TRUE(slope->isEnabled());
    const auto storedSlope = [run] {
        double m = 0, b = 0;
        int source = -1;
        Window()->GetController()->GetSolutionRunSlopeAndIntercept(run, m, b, source);
        return m;
    };
    QGraphicsView *graph = View(3);
    for (const FieldRow &row : kFieldRows) {
        SCOPED_TRACE(row.name);
        QTest::mouseClick(slope, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return slope->hasFocus(); }));
        ASSERT_NO_FATAL_FAILURE(Keys(QString::fromUtf8(row.keys)));
        if (row.clickAway)
            ASSERT_NO_FATAL_FAILURE(ClickView(graph, graph->mapToScene(graph->viewport()->rect().center())));
        EXPECT_TRUE(WaitFor([&] { return std::abs(storedSlope() - row.stored) < 1e-12; }))
            << "the run holds slope " << storedSlope();
        EXPECT_EQ(slope->text(), QString::fromUtf8(row.shown));
        const QString refused = *row.kept ? Text(NotANumberInField).arg(QString::fromUtf8(row.refused), QString::fromUtf8(row.kept))
                                          : QString();
        EXPECT_EQ(fit->GetRefusalLabel()->isVisible() ? fit->GetRefusalLabel()->text() : QString(), refused);
        if (QLatin1String(row.name) == QLatin1String("An exponent without digits is refused"))
            Shot(QStringLiteral("time-field-refused"));
        // Leave the field as it stands for the next row.
        if (slope->hasFocus())
            ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("⎋")));
        QTest::mouseClick(intercept, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("⎋")));
    }
}

// ---- the graphs ----

// The Time page without data: the graph's ln button keeps the axis' range, whose ticks reach the
// plot's ends (the fit of nothing gave -1..1, drawn with its last tick at 0.8).
TEST_F(HandsOnKeys, EmptyGraphsLnButtonKeepsItsTicks) {
    SpectrometerPageWarningBox::sShow = [](const QString &) { return -1; };
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ShowPage(3));
    SpectrometerView *view = View(3);
    auto *y = dynamic_cast<SpectrometerLinearAxis *>(view->GetMainGraph()->GetYAxis());
    ASSERT_NE(y, nullptr);
    const double low = y->GetUnitMinimum(), high = y->GetUnitMaximum();
    SpectrometerQuickCalcButtonWidget *quick = y->GetQuickCalcButton();
    ASSERT_NE(quick, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickItem(view, quick));
    ASSERT_EQ(int(y->GetQuickCalcType()), int(ZData::QuickCalcType::NaturalLog));
    EXPECT_EQ(y->GetUnitMinimum(), low);
    EXPECT_EQ(y->GetUnitMaximum(), high);
    ZDataArea *area = view->GetMainGraph()->GetPlotArea()->GetDataArea();
    const QString shot = Shot(QStringLiteral("empty-ln"));
    // Python finds the Y axis' labels left of the data area, as rows of ink: the spacing between
    // them is a division, and neither end of the plot lies a whole division beyond its nearest
    // label (a tick is missing there).
    const char *const TickCheck = R"(
import sys
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
x, y, w, h = [float(v) for v in sys.argv[2:6]]
band = image[int(y) - 12:int(y + h) + 12, int(x) - 48:int(x) - 6]
rows = (band.sum(axis=2) < 3 * 140).any(axis=1)
centres, start = [], None
for i, on in enumerate(list(rows) + [False]):
    if on and start is None:
        start = i
    elif not on and start is not None:
        centres.append((start + i - 1) / 2.0 + int(y) - 12)
        start = None
if len(centres) < 3:
    print('only %d labels' % len(centres))
    sys.exit()
step = float(np.median(np.diff(centres)))
top, bottom = centres[0] - y, y + h - centres[-1]
print('ok' if top < step - 2 and bottom < step - 2 else
      'labels %s, a division %.1f px: %.1f px above the top label, %.1f below the bottom one' %
      ([round(c) for c in centres], step, top, bottom))
)";
    const QRectF data = InWindow(view, area, area->rect(), Window());
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(TickCheck), &out,
                          {shot, QString::number(data.x()), QString::number(data.y()), QString::number(data.width()),
                           QString::number(data.height())}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << "y " << y->GetUnitMinimum() << ".." << y->GetUnitMaximum();
}

// Analyze Light: a new annotation takes the keys typed next, and letters typed on the graph press
// no tool bar button (the focus sat on the connection status button, whose space showed "Sensor
// Not Found", as Record does without a device).
TEST_F(HandsOnKeys, KeysTypedOnAGraphGoIntoItsNote) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    SpectrometerView *view = View(0);
    const int warnings = mConnectionWarnings;
    QTest::mouseClick(ToolButton(SpectrometerTypes::AnnotationDisplayTool), Qt::LeftButton);
    auto *note = dynamic_cast<SpecTextAnnotationTool *>(view->GetMainGraph()->GetLastTool());
    ASSERT_NE(note, nullptr);
    ZTextItemWidget *text = note->GetTextBox() ? note->GetTextBox()->GetTextItem() : nullptr;
    ASSERT_NE(text, nullptr);
    // The note has the keyboard and its caret.
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(text->hasFocus());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextEditable);
    ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("Peak A")));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Peak A"));
    const QString shot = Shot(QStringLiteral("annotation"));
    // Letters typed after a click on the graph's empty top.
    ZDataArea *area = view->GetMainGraph()->GetPlotArea()->GetDataArea();
    ASSERT_NO_FATAL_FAILURE(ClickView(view, area->mapToScene(QPointF(area->size().width() * 0.95, 12))));
    ASSERT_NO_FATAL_FAILURE(Keys(QStringLiteral("Peak A")));
    // A tool bar button a key pressed would have asked for the spectrometer: that check has come
    // and gone, with its warning, before the count is read.
    ASSERT_NO_FATAL_FAILURE(ConnectionChecked());
    EXPECT_EQ(mConnectionWarnings, warnings) << "a key pressed a tool bar button";
    EXPECT_FALSE(Window()->GetController()->GetRecordAction()->isChecked());
    // The note's typing on screen: dark ink inside its box.
    const char *const InkCheck = R"(
import sys
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
x, y, w, h = [int(float(v)) for v in sys.argv[2:6]]
ink = (image[y:y + h, x:x + w].sum(axis=2) < 3 * 100).sum()
print('ok' if ink >= 40 else 'only %d dark pixels in the note' % ink)
)";
    const QRectF box = InWindow(view, text, text->boundingRect(), Window());
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(InkCheck), &out,
                          {shot, QString::number(box.x()), QString::number(box.y()), QString::number(box.width()),
                           QString::number(box.height())}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok"));
}

// ---- the help message ----

// Help from the information menu without a web browser: Escape, pressed where the keyboard is,
// closes the message (the menu closing left the dialog without a focused panel).
TEST_F(HandsOnKeys, EscapeClosesTheHelpMessage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    QString message;
    bool escaped = false;
    Steps steps;
    steps
        .Then([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
              [] {
                  // From a timer of its own: the message's loop runs inside the click, and this
                  // timer does not fire again until its step returns.
                  QTimer::singleShot(0, [] {
                      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                        menu->actionGeometry(Window()->GetMainTools()->GetHelpAction()).center());
                  });
              })
        .Then([] { return OpenDialog() && QGuiApplication::focusWindow() == OpenDialog(); },
              [&] {
                  message = DialogMessage(OpenDialog());
                  Shot(QStringLiteral("help"));
                  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
                  escaped = true;
              });
    // A message that does not close ends at the ceiling, so that the test fails rather than hangs.
    QTimer::singleShot(WaitCeilingMs, [] {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (auto *dialog = qobject_cast<ZAppDialog *>(window); dialog && dialog->isVisible())
                dialog->done(-1);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    QTest::mouseClick(Window()->GetMainTools()->GetInfoButton(), Qt::LeftButton);
    const bool closed = WaitFor([&] { return escaped && !OpenDialog() && !QGuiApplication::modalWindow(); });
    if (!closed)
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (auto *dialog = qobject_cast<ZAppDialog *>(window); dialog && dialog->isVisible())
                dialog->done(-1);  // lets the test end
    qputenv("PATH", path);
    if (!browser.isNull())
        qputenv("BROWSER", browser);
    EXPECT_TRUE(escaped) << "the message did not come";
    EXPECT_TRUE(closed) << "Escape did not close the message";
    EXPECT_EQ(message, Text(NoWebBrowser).arg(QString::fromLatin1(SpectrometerMainTools::HelpAddress)));
}

}  // namespace
