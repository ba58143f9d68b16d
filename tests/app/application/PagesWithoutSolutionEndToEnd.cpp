// What a user meets on the Concentration and Time pages before any solution run: the page warning
// with its "Go to page", controls that cannot act yet shown disabled, the tables' headers and the
// graphs' axes once the spectrometer is announced. Real start-up with a simulated spectrometer at
// the USB seam, driven through the window on a real X server (xvfb-run, xcb).
#include "app/application/ProgramSteps.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/pages/SampleRateTool.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTabbedPage.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/tables/ZDataHeaderTable.h"
#include "gui/tables/ZTableSection.h"

#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZNumberedObjectID.h"
#include "hardware/interfaces/OOInterface.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Controller = SpectrometerController;

constexpr int Product = 0x1022;

// A rectangle of a scene item in main-window pixels.
QRectF InWindow(SpectrometerView *view, const QGraphicsItem *item, const QRectF &rect) {
    const QRectF inView = view->mapFromScene(item->mapRectToScene(rect)).boundingRect();
    return inView.translated(view->viewport()->mapTo(view->window(), QPoint(0, 0)));
}

// Python's check of a screenshot: below the graph's data area the axis' labels are clusters of
// ink, one per division of the range the axis gives, each centred where its value maps to (the
// two end labels may be pushed inside the ruler); and every table header box holds text.
const char *const AxisCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
ink = image.sum(axis=2) < 3 * 140
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
left, right, bottom = int(round(dx)), int(round(dx + dw)), int(round(dy + dh))
# At the data area's bottom the axis line with its ticks, a clear row, then the labels down to
# the next clear row.
def inked(y):
    return ink[y, left - 20:right + 20].any()
y = bottom - 2
while not inked(y):
    y += 1
while inked(y):
    y += 1
while not inked(y):
    y += 1
top = end = y
while inked(end):
    end += 1
band = ink[top:end, left - 20:right + 20].any(axis=0)
clusters, start = [], None
for i, on in enumerate(list(band) + [False]):
    if on and start is None:
        start = i
    gap = not on and start is not None and not band[i:i + 3].any()
    if gap:
        clusters.append((start + i - 1) / 2.0 + left - 20 + 0.5)
        start = None
values = np.arange(np.ceil(xmin), np.floor(xmax) + 1)
expected = dx + (values - xmin) * dw / (xmax - xmin)
bad = []
if len(clusters) != len(values):
    bad.append('%d labels for %d divisions' % (len(clusters), len(values)))
else:
    for k, (found, want) in enumerate(zip(clusters, expected)):
        if 0 < k < len(values) - 1 and abs(found - want) > 2:
            bad.append('label %g at %.1f, expected %.1f' % (values[k], found, want))
for name, (hx, hy, hw, hh) in info['headers'].items():
    box = ink[int(hy) + 2:int(hy + hh) - 2, int(hx) + 4:int(hx + hw) - 4]
    if box.sum() < 20:
        bad.append('header %s holds no text (%d ink pixels)' % (name, box.sum()))
print('labels at %s for %s..%s, rows %d-%d' % ([round(c, 1) for c in clusters], xmin, xmax, top, end))
print('ok' if not bad else 'bad: ' + '; '.join(bad))
)";

class PagesWithoutSolutionEndToEnd : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        Controller::SetLampSettleTime(0);
        MainWindow::sShowConnectionWarning = [](bool, const QString &) { return -1; };
        SpectrometerSaveWarningBox::sShow = [] { return 0; };
        // The spectrometer is on the bus from the start, unplugged until a test plugs it.
        mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{{Product, false, false}});
        mBus->SetPlugged(0, false);
    }

    // Plugs the spectrometer in and waits until the tool bar shows it connected.
    bool PlugAndWaitForConnection() {
        mBus->SetPlugged(0, true);
        SimulatedSpectrometerBus::Poll();
        return WaitFor([] { return Window()->GetMainTools()->GetConnectedButton()->isVisible(); });
    }

    static QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }
    static SpectrometerTabPage *TabPage(int page) {
        return dynamic_cast<SpectrometerTabPage *>(Window()->GetPageManager()->GetTabPage(page, 0));
    }
    static ZLinearAxis *XAxis(int page) { return TabPage(page)->GetView()->GetMainGraph()->GetXAxis(); }

    // The dialog window over the main window, once its panel has opened.
    static QObject *ShownDialogPanel(ZAppDialog **dialog) {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *shown = qobject_cast<ZAppDialog *>(window);
            if (!shown || !shown->isVisible() || !shown->rootObject())
                continue;
            auto *panel = shown->rootObject()->findChild<QQuickItem *>(QStringLiteral("zAppDialog"));
            const int w = panel ? panel->property("desiredWidth").toInt() : 0;
            if (!panel || w <= 0 || qRound(panel->width()) != w)
                continue;  // still opening
            *dialog = shown;
            return panel;
        }
        return nullptr;
    }
    static QQuickItem *FindItem(QQuickItem *item, const QString &name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = FindItem(child, name))
                return found;
        return nullptr;
    }

    // Clicks a page button of the main tool bar; the page warning that comes up is read and
    // answered by a click on its button `answer` ("okButton" is "Go to page", "closeButton" the
    // cross). The warning's message, empty when none came.
    QString ClickPage(int page, const QString &answer) {
        QString message;
        QTimer poll;
        QElapsedTimer shown;
        QObject::connect(&poll, &QTimer::timeout, Window(), [&] {
            ZAppDialog *dialog = nullptr;
            QObject *panel = ShownDialogPanel(&dialog);
            QQuickItem *button = panel ? FindItem(dialog->rootObject(), answer) : nullptr;
            if (!button)
                return;
            if (!shown.isValid())
                shown.start();
            message = panel->property("message").toString();
            // A click that came while the panel was still settling is repeated; a dialog that
            // takes no click at all is closed, so that the test fails instead of hanging.
            if (shown.elapsed() > WaitCeilingMs) {
                emit dialog->ForceClose(-99);
                return;
            }
            const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        });
        poll.start(200);
        QTest::mouseClick(Window()->GetMainTools()->GetPageButton(page), Qt::LeftButton);
        // The warning runs its own loop inside the click; once it has been answered and closed
        // the window is the active one again.
        EXPECT_TRUE(WaitFor([&] {
            ZAppDialog *dialog = nullptr;
            return !message.isEmpty() && !ShownDialogPanel(&dialog) && !QGuiApplication::modalWindow();
        }));
        poll.stop();
        return message;
    }

    // Clicks a page button while the page warning answers by itself.
    static void ShowPage(int page) {
        QTest::mouseClick(Window()->GetMainTools()->GetPageButton(page), Qt::LeftButton);
        ASSERT_EQ(Window()->GetPageManager()->currentIndex(), page);
    }

    // Clicks a cell of the standards table's concentration column and types text with Enter.
    void TypeConcentration(int row, const QString &text) {
        SpectrometerView *view = TabPage(2)->GetView();
        ZTableSection *content = view->GetStandardsTable()->GetContentSection();
        const QPointF at = content->mapToScene(content->GetCellBounds(row, 0).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(at));
        QTest::keyClicks(view->viewport(), text);
        QTest::keyClick(view->viewport(), Qt::Key_Return);
    }
    static bool ConcentrationEditable(int row) {
        ZTableSection *content = TabPage(2)->GetView()->GetStandardsTable()->GetContentSection();
        return content->IsCellEditable(ZTableSupport::Cell(row, 0));
    }
    static QString ConcentrationText(int row) {
        return TabPage(2)->GetView()->GetStandardsTable()->GetContentSection()->GetCellText(row, 0);
    }

    // A screenshot of the Concentration page; Python reads the middle of the standards table's
    // cells of row 1: the concentration grey (Qt's gray) while nothing would keep it, white once
    // it takes typing; the measured absorbance grey as every cell that takes no typing.
    QByteArray CheckCellColours(const QString &name, bool concentrationTypable) {
        // Whatever the last change left to paint is painted now and handed to the X server.
        QApplication::processEvents();
        Window()->repaint();
        QGuiApplication::sync();
        const QImage image = Window()->screen()->grabWindow(Window()->winId()).toImage();
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        SpectrometerView *view = TabPage(2)->GetView();
        ZTableSection *content = view->GetStandardsTable()->GetContentSection();
        const QPointF concentration = InWindow(view, content, content->GetCellBounds(1, 0)).center();
        const QPointF absorbance = InWindow(view, content, content->GetCellBounds(1, 1)).center();
        QByteArray out;
        EXPECT_TRUE(RunPython(QStringLiteral(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert('RGB')
concentration = image.getpixel((int(float(sys.argv[2])), int(float(sys.argv[3]))))
absorbance = image.getpixel((int(float(sys.argv[4])), int(float(sys.argv[5]))))
typable = sys.argv[6] == '1'
near = lambda a, b: all(abs(x - y) <= 8 for x, y in zip(a, b))
grey, white = (160, 160, 164), (255, 255, 255)
print('concentration %s, absorbance %s' % (concentration, absorbance))
print('ok' if near(concentration, white if typable else grey) and near(absorbance, grey) else 'bad')
)"),
                              &out,
                              {path, QString::number(concentration.x()), QString::number(concentration.y()),
                               QString::number(absorbance.x()), QString::number(absorbance.y()),
                               concentrationTypable ? QStringLiteral("1") : QStringLiteral("0")}))
            << out.constData();
        std::printf("%s: %s", qPrintable(name), out.constData());
        return out.trimmed().split('\n').last();
    }

    // A screenshot of the window with the shown page's data area, X range and table header boxes
    // for Python; its check's last line.
    QByteArray GrabAndCheck(int page, const QString &name) {
        // Whatever the last change left to paint is painted now and handed to the X server.
        QApplication::processEvents();
        Window()->repaint();
        QGuiApplication::sync();
        const QImage image = Window()->screen()->grabWindow(Window()->winId()).toImage();
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        SpectrometerView *view = TabPage(page)->GetView();
        ZDataArea *area = view->GetMainGraph()->GetPlotArea()->GetDataArea();
        const QRectF data = InWindow(view, area, area->rect());
        QStringList headers;
        const auto header = [&](const char *name, SpectrometerTable *table, int column) {
            auto *section = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
            ZDataSelectorGraphicsItem *picker = section ? section->GetColumnMeasurementPicker(column) : nullptr;
            ASSERT_NE(picker, nullptr);
            const QRectF box = InWindow(view, picker, picker->boundingRect());
            headers << QStringLiteral("\"%1\":[%2,%3,%4,%5]").arg(QLatin1String(name)).arg(box.x()).arg(box.y())
                           .arg(box.width()).arg(box.height());
        };
        if (SpectrometerTable *standards = view->GetStandardsTable()) {
            header("standards concentration", standards, 0);
            header("standards absorbance", standards, 1);
            header("unknowns concentration", view->GetUnknownsTable(), 0);
            header("unknowns absorbance", view->GetUnknownsTable(), 1);
        }
        ZLinearAxis *x = XAxis(page);
        QFile json(path + QStringLiteral(".json"));
        EXPECT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"x\":[%5,%6],\"headers\":{%7}}")
                       .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
                       .arg(x->GetUnitMinimum(), 0, 'g', 17).arg(x->GetUnitMaximum(), 0, 'g', 17)
                       .arg(headers.join(QLatin1Char(',')))
                       .toUtf8());
        json.close();
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(AxisCheck), &out, {path, path + QStringLiteral(".json")}))
            << out.constData();
        std::printf("%s: %s", qPrintable(name), out.constData());
        return out.trimmed().split('\n').last();
    }
};

// The display tool bar's buttons each page shows, none of which can act before a solution run.
struct PageCase {
    int page;
    unsigned warning;
    std::vector<SpectrometerTypes::DisplayToolsType> tools;
    const char *screenshot;
};
const PageCase Pages[] = {
    {2, 11093,
     {SpectrometerTypes::ScaleToFitDisplayTool, SpectrometerTypes::CoordinatesDisplayTool,
      SpectrometerTypes::AnnotationDisplayTool, SpectrometerTypes::LinearFitDisplayTool,
      SpectrometerTypes::LiveScanDisplayTool},
     "concentration-without-solution.png"},
    {3, 11094,
     {SpectrometerTypes::ScaleToFitDisplayTool, SpectrometerTypes::CoordinatesDisplayTool,
      SpectrometerTypes::AnnotationDisplayTool, SpectrometerTypes::LinearFitDisplayTool,
      SpectrometerTypes::ComparisonDisplayTool, SpectrometerTypes::SelectionDisplayTool,
      SpectrometerTypes::LiveScanDisplayTool, SpectrometerTypes::MonitorDisplayTool},
     "time-without-solution.png"},
};

// With the spectrometer announced but no solution run: each page warns with its own text and
// "Go to page" shows Analyze Solution; after the cross the page stays, its display tools and
// run picker shown disabled, its X axis the page's own 0 to 10, its headers named.
TEST_F(PagesWithoutSolutionEndToEnd, WarningAndDisabledTools) {
    Start();
    ASSERT_TRUE(PlugAndWaitForConnection());
    SpectrometerPageManager *manager = Window()->GetPageManager();
    SpectrometerDisplayTools *tools = Window()->GetDisplayTools();
    for (const PageCase &c : Pages) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ClickPage(c.page, QStringLiteral("okButton")), Text(c.warning));
        EXPECT_EQ(manager->currentIndex(), 1);
        EXPECT_TRUE(Window()->GetMainTools()->GetPageButton(1)->isChecked());

        EXPECT_EQ(ClickPage(c.page, QStringLiteral("closeButton")), Text(c.warning));
        ASSERT_EQ(manager->currentIndex(), c.page);
        for (SpectrometerTypes::DisplayToolsType tool : c.tools) {
            ZToolButton *button = tools->GetToolButton(tool);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << tool;
            EXPECT_FALSE(button->isEnabled()) << tool;
        }
        EXPECT_TRUE(tools->GetRunPicker()->isVisible());
        EXPECT_FALSE(tools->GetRunPicker()->isEnabled());
        EXPECT_FALSE(tools->GetRecordButton()->isEnabled());
        EXPECT_EQ(XAxis(c.page)->GetUnitMinimum(), 0.0);
        EXPECT_EQ(XAxis(c.page)->GetUnitMaximum(), 10.0);
        EXPECT_EQ(GrabAndCheck(c.page, QString::fromLatin1(c.screenshot)), QByteArray("ok"));
    }
}

// Before the spectrometer is announced the two pages already show their own X scale, the
// concentrations cannot be typed (nothing would keep them) and the sample rate cannot be
// changed; once it is announced the scale stays, a typed concentration is kept and "+" steps
// the rate.
TEST_F(PagesWithoutSolutionEndToEnd, BeforeAndAfterTheSpectrometer) {
    Start();
    SpectrometerPageWarningBox::sShow = [](const QString &) { return -1; };
    for (int page : {2, 3}) {
        ShowPage(page);
        EXPECT_EQ(XAxis(page)->GetUnitMinimum(), 0.0) << page;
        EXPECT_EQ(XAxis(page)->GetUnitMaximum(), 10.0) << page;
    }

    ShowPage(2);
    EXPECT_FALSE(ConcentrationEditable(1));
    TypeConcentration(1, QStringLiteral("0.7"));
    EXPECT_FALSE(TabPage(2)->GetView()->GetStandardsTable()->GetContentSection()->IsEditingCell());
    EXPECT_EQ(ConcentrationText(1), QString());
    EXPECT_EQ(CheckCellColours(QStringLiteral("concentration-before-spectrometer.png"), false), QByteArray("ok"));

    ShowPage(3);
    SampleRateTool *rate = TabPage(3)->GetPageTools()->GetSampleRateTool();
    ASSERT_TRUE(rate->isVisible());
    EXPECT_FALSE(rate->GetIncrementButton()->isEnabled());
    EXPECT_FALSE(rate->GetDecrementButton()->isEnabled());
    EXPECT_FALSE(rate->GetRateButton()->isEnabled());
    EXPECT_EQ(rate->GetRateButton()->text(), QStringLiteral("1.00 Hz"));

    // The spectrometer is announced while the Time page is shown.
    ASSERT_TRUE(PlugAndWaitForConnection());
    EXPECT_TRUE(WaitFor([&] { return rate->GetIncrementButton()->isEnabled(); }));
    EXPECT_TRUE(rate->GetRateButton()->isEnabled());
    QTest::mouseClick(rate->GetIncrementButton(), Qt::LeftButton);
    EXPECT_EQ(rate->GetRateButton()->text(), QStringLiteral("2.00 Hz"));
    EXPECT_EQ(XAxis(3)->GetUnitMinimum(), 0.0);
    EXPECT_EQ(XAxis(3)->GetUnitMaximum(), 10.0);

    ShowPage(2);
    EXPECT_EQ(XAxis(2)->GetUnitMinimum(), 0.0);
    EXPECT_EQ(XAxis(2)->GetUnitMaximum(), 10.0);
    ASSERT_TRUE(WaitFor([] { return ConcentrationEditable(1); }));
    EXPECT_EQ(CheckCellColours(QStringLiteral("concentration-after-spectrometer.png"), true), QByteArray("ok"));
    TypeConcentration(1, QStringLiteral("0.7"));
    EXPECT_TRUE(WaitFor([] { return ConcentrationText(1) == QStringLiteral("0.700"); })) << qPrintable(ConcentrationText(1));
}

}  // namespace
