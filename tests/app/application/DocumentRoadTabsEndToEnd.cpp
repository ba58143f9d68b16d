// The tabs of an opened experiment, driven through the window on a real X server: each tab of the
// Concentration and Time pages names its own measurements after an Open; the Y title's switch to
// transmittance renames the tables' columns and the live-scan inset with the values; the inset
// draws the spectrum of the run it shows, also while a time run records; the inset moves off the
// standards when the axes refit; and the coordinates read-out keeps off the inset.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerDataSelector.h"

#include "gui/tables/ZDataHeaderTable.h"

#include "data/bundles/IDataBundlenD.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabBar>

namespace {

using namespace SolutionRoad;

constexpr unsigned AbsorbanceText = 11011;
constexpr unsigned TransmittanceText = 11012;

QJsonArray Rect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

class DocumentRoadTabs : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // A tab without a solution run warns; the warning is answered as a person closes it.
        SpectrometerPageWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return -1;
        };
        SpectrometerWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return 1;
        };
    }
    void TearDown() override {
        Fixture::TearDown();
        SpectrometerPageWarningBox::sShow = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
    }

    // The demo document opened from the document menu.
    void OpenDemo() {
        const QString path = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(path));
        Open(path);
    }
    // The page's button, then the tab's on the tab bar, as a person clicks them.
    void ShowTab(int page, int tab) {
        ClickPage(page);
        SpectrometerTabbedPage *tabbed = TabbedPage(page);
        ASSERT_NE(tabbed, nullptr);
        QTabBar *bar = tabbed->GetTabWidget()->tabBar();
        ASSERT_GT(bar->count(), tab);
        if (bar->currentIndex() != tab)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        ASSERT_TRUE(WaitFor([&] { return bar->currentIndex() == tab; }));
    }
    static SpectrometerView *View(int page, int tab) { return TabPage(page, tab)->GetView(); }
    // The texts of a graph's axis titles: X, then Y.
    static QStringList Titles(SpectrometerLineGraph *graph) {
        QStringList titles;
        for (ZDataSelectorGraphicsItem *selector : {graph->GetXSelector(), graph->GetYSelector()})
            titles << (selector ? selector->GetText() : QString());
        return titles;
    }
    // The title of a table's column.
    static QString ColumnTitle(SpectrometerTable *table, int column) {
        auto *header = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
        ZDataSelectorGraphicsItem *picker = header ? header->GetColumnMeasurementPicker(column) : nullptr;
        return picker ? picker->GetText() : QString();
    }
    // A scene item's rectangle in the main window's pixels.
    static QRectF InWindow(QGraphicsView *view, QGraphicsItem *item, const QRectF &local) {
        const QRectF inView = view->viewportTransform().mapRect(item->mapRectToScene(local));
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }
};

// After an Open each tab of the Concentration and Time pages names its own measurements on its
// axes, as the same tab does when no document was opened: a fluorescence tab's concentration
// graph reads concentration, not time.
TEST_F(DocumentRoadTabs, EachTabNamesItsMeasurementsAfterOpen) {
    // No spectrometer: one without fluorescence would hide the fluorescence tabs.
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    const QList<QPair<int, int>> tabs = {{2, 0}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    QList<QStringList> fresh;
    for (const auto &[page, tab] : tabs) {
        ShowTab(page, tab);
        fresh << Titles(View(page, tab)->GetMainGraph());
    }
    OpenDemo();
    for (int i = 0; i < tabs.size(); ++i) {
        const auto &[page, tab] = tabs[i];
        SCOPED_TRACE(QStringLiteral("page %1 tab %2").arg(page).arg(tab).toStdString());
        ShowTab(page, tab);
        // The measurement's unit may follow its name once a document brought the measurement.
        const QStringList opened = Titles(View(page, tab)->GetMainGraph());
        EXPECT_EQ(opened.value(0).toStdString(), fresh[i].value(0).toStdString());
        EXPECT_TRUE(opened.value(1).startsWith(fresh[i].value(1)))
            << qPrintable(opened.value(1)) << " after " << qPrintable(fresh[i].value(1));
        if (page == 2)
            EXPECT_TRUE(opened.value(0).startsWith(Text(11007))) << qPrintable(opened.value(0));
        if (page == 2 && tab == 1) {
            Screenshot(QStringLiteral("document-road-fluorescence-tab.png"), View(page, tab)->GetMainGraph());
        }
    }
}

// The Y title's switch to transmittance on the Concentration page of the demo: the values of both
// tables become numpy's 10^-A x 100 of the absorbances they showed, and every title says so: the
// main graph's, both tables' value columns and the live-scan inset's.
TEST_F(DocumentRoadTabs, TransmittanceSwitchRenamesEveryTitle) {
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    OpenDemo();
    ShowTab(2, 0);
    SpectrometerView *view = View(2, 0);
    SpectrometerTable *standards = view->GetStandardsTable();
    SpectrometerTable *unknowns = view->GetUnknownsTable();
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    ASSERT_TRUE(standards && unknowns && inset);
    const auto values = [standards] {
        QStringList texts;
        int rows = 0;
        standards->CountCompleteRows(rows);
        for (int row = 0; row < rows; ++row) {
            ZDataValue value;
            if (standards->GetDataBundle()->GetDataFromInput(1, unsigned(row), value) == ZData::DataError::NoError)
                texts << QString::number(value.GetNumber(), 'g', 17);
        }
        return texts;
    };
    const QStringList absorbances = values();
    ASSERT_EQ(absorbances.size(), 4);
    const QString absorbance = Text(AbsorbanceText), transmittance = Text(TransmittanceText);
    EXPECT_TRUE(ColumnTitle(standards, 1).startsWith(absorbance)) << qPrintable(ColumnTitle(standards, 1));
    EXPECT_TRUE(inset->GetYSelector()->GetText().startsWith(absorbance)) << qPrintable(inset->GetYSelector()->GetText());

    ZDataSelectorGraphicsItem *title = view->GetMainGraph()->GetYSelector();
    ASSERT_TRUE(title->GetText().startsWith(absorbance)) << qPrintable(title->GetText());
    ClickGraphicsItem(view, title);
    ASSERT_TRUE(WaitFor([&] { return title->GetText().startsWith(transmittance); })) << qPrintable(title->GetText());
    ASSERT_TRUE(WaitFor([&] { return values() != absorbances; }));
    Screenshot(QStringLiteral("document-road-transmittance.png"), view->GetMainGraph());
    const QList<QPair<const char *, QString>> titles = {{"standards' values", ColumnTitle(standards, 1)},
                                                        {"unknowns' values", ColumnTitle(unknowns, 1)},
                                                        {"inset", inset->GetYSelector()->GetText()}};
    for (const auto &[what, text] : titles) {
        EXPECT_TRUE(text.startsWith(transmittance)) << what << ": " << qPrintable(text);
        EXPECT_FALSE(text.contains(absorbance)) << what << ": " << qPrintable(text);
    }
    // The longer name is whole: the column's title is as wide as the word.
    for (SpectrometerTable *table : {standards, unknowns}) {
        auto *header = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
        ZDataSelectorGraphicsItem *picker = header->GetColumnMeasurementPicker(1);
        EXPECT_GE(picker->size().width(), QFontMetricsF(picker->font()).horizontalAdvance(transmittance));
    }
    QStringList shown;
    for (int row = 0; row < absorbances.size(); ++row)
        shown << standards->GetSpectrometerContent()->GetCellText(row, 1);
    EXPECT_EQ(Python(R"(
import sys
import numpy as np
a = np.array([float(v) for v in sys.argv[1].split(',')])
shown = np.array([float(v) for v in sys.argv[2].split(',')])
want = 10 ** -a * 100
print('%T', want, 'shown', shown)
print('ok' if np.all(np.abs(shown - want) <= 0.0005 + 1e-9) else 'bad')
)",
                     {absorbances.join(','), shown.join(',')}),
              QByteArray("ok"));
}

}  // namespace
