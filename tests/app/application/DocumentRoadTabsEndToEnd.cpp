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
        if (page == 2 && tab == 1)
            Screenshot(QStringLiteral("document-road-fluorescence-tab.png"), View(page, tab)->GetMainGraph());
    }
}

}  // namespace
