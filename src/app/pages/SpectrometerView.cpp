/*
 * Builds and runs the drawing area of one page: a main graph and, depending on the layout given,
 * two labelled tables, a run legend and a small live-scan graph. SetupDisplay creates the contents
 * from rectangles given as fractions of the view, and Relayout applies the same fractions at each
 * resize. The scene owns what is drawn; the plain pointers kept here are nulled before the scene
 * is cleared. A content number selects a graph or table in the calls and also names it in the
 * saved document. Boxes and the inset are moved off the data once recording has stopped.
 */
#include "app/pages/SpectrometerView.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/IExtendedDataSelector.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerCurveFitObserver.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTableButtons.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"

#include "base/locale/ZResourceManager.h"
#include "base/strings/QStringHelper.h"
#include "data/core/IDataParameterControl.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDomElement>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLocale>
#include <QResizeEvent>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Texts of the string table the display shows.
enum : unsigned {
    TimeLongName = 10007,
    WavelengthLongName = 11003,
    ConcentrationName = 11007,
    IntensityName = 11010,
    AbsorbanceName = 11011,
    ConcentrationColumnName = 11007,
    StandardsLabelText = 11065,
    UnknownsLabelText = 11066,
    Fluorescence500Name = 11067,
    Fluorescence405Name = 11068,
    SlopeInterceptNotSetText = 11128,
    WavelengthNotOnSolutionText = 11284
};

// Unit type of the concentration axis among the repository's unit types.
constexpr int ConcentrationUnitType = 11777;
// Data-source type of a calculated measurement.
constexpr int CalculatedSourceType = 1007;
constexpr int InitialSmoothingSpan = 29;
const QColor DefaultBackground(230, 231, 232);
const QColor LabelColor(0, 102, 176);

QString UnitTagName(const QString &tag) {
    ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    const QString name = resources ? resources->GetLocalizedUnitName(tag) : QString();
    // A catalogue without the tag's text answers "?tag?": the tag itself reads better.
    return name.isEmpty() || name.startsWith(QLatin1Char('?')) ? tag : name;
}

// A NaN compares false with everything, so it would pass through the range checks and clamps of
// the layout code unnoticed; rectangles are tested here first.
bool IsFinite(const QRectF &rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

}  // namespace

SpectrometerView::UnattachedFitMaker SpectrometerView::sUnattachedFitMaker =
    [](const ZDataToken &x, const ZDataToken &y, SpectrometerCurveFitObserver *observer) -> ICurveFitControls * {
    return SpecLinearCurveFit::CreateUnattached(x, y, observer);
};

// Nothing is drawn yet: the scene and its contents come with SetupDisplay, which also sets the
// page and tab again.
SpectrometerView::SpectrometerView(QWidget *parent, int page, int tab, bool useAppearanceBackground)
    : ApplicationView(parent)
    , mUseAppearanceBackground(useAppearanceBackground)
    , mPage(page)
    , mTab(tab) {
    // Queued connections and spies need the run number's name.
    qRegisterMetaType<ZData::ZRunNumber>("ZData::ZRunNumber");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        connect(appearance, &IGUIAppearance::UpdateColorAppearance, this,
                &SpectrometerView::SlotUpdateColorAppearance);
}

// The order matters. The observers go first, while the graph and the fits they were given still
// exist. The table buttons go next, since their destructor asks each button for its scene and so
// needs them alive. Only then are the pointers nulled and the scene cleared.
SpectrometerView::~SpectrometerView() {
    DeleteObservers();
    mTableButtons.reset();
    // The scene is a Qt child and deletes the contents after this; nothing may report to us then.
    mMainGraph = mLiveScanGraph = nullptr;
    mStandardsTable = mUnknownsTable = nullptr;
    mRunLegend = nullptr;
    if (mScene)
        mScene->clear();
}

void SpectrometerView::DeleteObservers() {
    // Moved out first: an observer's fit may report while it goes.
    std::vector<std::unique_ptr<SpectrometerCurveFitObserver>> observers;
    observers.swap(mObservers);
    observers.clear();
}

// ---------------------------------------------------------------------------------------------
// Shared with the pages

bool SpectrometerView::GetDefaultYRange(int tab, double &minimum, double &maximum) {
    // An unknown tab returns false and leaves both values alone; SetupDisplay and
    // CreateLiveScanGraph preset them to 0 and go on with that.
    switch (tab) {
    case SpectrometerTypes::TabType::AbsorbanceTransmittanceTab:
        minimum = -0.1;
        maximum = 4.2;
        return true;
    case SpectrometerTypes::TabType::Fluorescence405Tab:
    case SpectrometerTypes::TabType::Fluorescence500Tab:
    case SpectrometerTypes::TabType::LightTab:
        minimum = -1.0;
        maximum = 101.0;
        return true;
    }
    return false;
}

// Pairs each spectrum kind with its time-run kind in both directions, so applying it twice gives
// the starting kind again: Absorbance, TimeAbsorbance, Absorbance. A value outside the enumeration
// ends at TimeIntensityMeasurement.
SpectrometerTypes::MeasurementType SpectrometerView::GetCompanionMeasurementType(SpectrometerTypes::MeasurementType type) {
    using namespace SpectrometerTypes;
    switch (type) {
    case AbsorbanceMeasurement: return TimeAbsorbanceMeasurement;
    case TransmittanceMeasurement: return TimeTransmittanceMeasurement;
    case Fluorescence405Measurement: return TimeFluorescence405Measurement;
    case Fluorescence500Measurement: return TimeFluorescence500Measurement;
    case TimeAbsorbanceMeasurement: return AbsorbanceMeasurement;
    case TimeTransmittanceMeasurement: return TransmittanceMeasurement;
    case TimeFluorescence405Measurement: return Fluorescence405Measurement;
    case TimeFluorescence500Measurement: return Fluorescence500Measurement;
    case TimeIntensityMeasurement: return IntensityMeasurement;
    case IntensityMeasurement: return TimeIntensityMeasurement;
    }
    return TimeIntensityMeasurement;
}

// ---------------------------------------------------------------------------------------------
// Building

void SpectrometerView::SetupScene() {
    // Tested before the base call, after which the scene is expected to exist. A scene that was
    // there already keeps its present background.
    const bool created = !mScene;
    ApplicationView::SetupScene();
    if (created)
        mScene->setBackgroundBrush(DefaultBackground);
}

// Fills three texts that the graphs and tables are then given: the X placeholder from the page,
// the Y placeholder from the display kind, and a custom name for kinds 3 and 4. Nothing on display
// changes until a caller passes them on, as SetupDisplay and UpdateLanguage do.
void SpectrometerView::BuildPlaceholderTexts() {
    using namespace PageToolServices;
    if (mPage == SpectrometerTypes::PageType::TimePage)
        mIndependentPlaceholder = QStringHelper::BuildDataName(LoadString(TimeLongName), QString(),
                                                               UnitTagName(QStringLiteral("s")), false);
    else if (mPage == SpectrometerTypes::PageType::ConcentrationPage)
        mIndependentPlaceholder = QStringHelper::BuildDataName(LoadString(ConcentrationName), QString(),
                                                               UnitName(ConcentrationUnitType), false);
    else
        mIndependentPlaceholder = QStringHelper::BuildDataName(LoadString(WavelengthLongName), QString(),
                                                               UnitTagName(QStringLiteral("nm")), false);
    mDependentPlaceholder = QStringLiteral("!Choose!");
    // Emptied first, so that a name from an earlier display kind cannot remain when the new kind
    // has none.
    mCustomName.clear();
    switch (mDisplayKind) {
    case 0: mDependentPlaceholder = LoadString(IntensityName); break;
    case 1: mDependentPlaceholder = LoadString(AbsorbanceName); break;
    case 3: mCustomName = LoadLocalizedString(Fluorescence405Name); break;
    case 4: mCustomName = LoadLocalizedString(Fluorescence500Name); break;
    default: break;
    }
    // For kinds 3 and 4 the custom name also serves as the placeholder; kinds other than 0, 1, 3
    // and 4 keep the "!Choose!" text.
    if (!mCustomName.isEmpty())
        mDependentPlaceholder = mCustomName;
}

// The inset has its own display kind, which may differ from the main graph's. A kind without a
// text leaves the Y placeholder as it was, while the X axis is named as a wavelength in either
// case.
void SpectrometerView::ApplyLiveScanPlaceholders() {
    using namespace PageToolServices;
    if (!mLiveScanGraph)
        return;
    QString dependent;
    switch (mLiveScanKind) {
    case 0: dependent = LoadString(IntensityName); break;
    case 1: dependent = LoadString(AbsorbanceName); break;
    case 3: dependent = LoadLocalizedString(Fluorescence405Name); break;
    case 4: dependent = LoadLocalizedString(Fluorescence500Name); break;
    default: break;
    }
    if (!dependent.isEmpty())
        mLiveScanGraph->SetYAxisPlaceholderText(dependent);
    mLiveScanGraph->SetXAxisPlaceholderText(
        QStringHelper::BuildDataName(LoadString(WavelengthLongName), QString(), UnitTagName(QStringLiteral("nm")), false));
}

void SpectrometerView::ApplyBackground() {
    SlotUpdateColorAppearance(false);
}

// An item created as a child of something in the scene is there already and is not added again;
// for such an item only the clipping flags are set.
void SpectrometerView::AddContent(QGraphicsItem *item) {
    item->setFlag(QGraphicsItem::ItemClipsToShape, true);
    item->setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
    if (!item->scene() && mScene)
        mScene->addItem(item);
}

// Needs the scene, so SetupScene must have run before a label is made.
QGraphicsTextItem *SpectrometerView::CreateLabel(unsigned textId) {
    auto *label = new QGraphicsTextItem(PageToolServices::LoadString(textId));
    label->setObjectName(QStringLiteral("DisplayLabel"));
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        label->setFont(appearance->GetMediumFont());
    label->setDefaultTextColor(LabelColor);
    mScene->addItem(label);
    return label;
}

// The number of rectangles decides what is created: one gives the main graph, two add the
// standards table, three the unknowns table and four a live-scan graph. In a view of 1000 by 600,
// the rectangle (0.5, 0, 0.5, 1) becomes x 500, y 0, width 500 and height 600.
void SpectrometerView::SetupDisplay(const QVector<QRectF> &layout, int page, int tab,
                                    SpectrometerTypes::MeasurementType type, int displayKind, double legendHeight,
                                    int legendRunKind) {
    using namespace SpectrometerTypes;
    mPage = page;
    mTab = tab;
    mMeasurementType = type;
    const QSizeF size = GetViewSize();
    const double W = size.width(), H = size.height();
    mDisplayKind = displayKind;
    BuildPlaceholderTexts();
    double yMinimum = 0.0, yMaximum = 0.0;
    GetDefaultYRange(tab, yMinimum, yMaximum);

    mLegendHeight = std::isfinite(legendHeight) && legendHeight > 0 ? legendHeight : 0.0;
    // Counted before the list is padded to four, because the padding only makes indexing valid: an
    // empty rectangle added here must not create a content.
    const int given = std::min<int>(layout.size(), 4);
    mLayout = layout.mid(0, 4);
    while (mLayout.size() < 4)
        mLayout.append(QRectF());
    for (QRectF &rect : mLayout)
        if (!IsFinite(rect))
            rect = QRectF();
    SetupScene();
    ApplyBackground();

    // The legend takes its height off the main graph's rectangle; the stored layout keeps the
    // whole rectangle, and every layout subtracts the legend again.
    QRectF main = mLayout[MainGraph];
    // With a view height of 600 and a legend of 60, a main rectangle from 0 to 1 gets its top at
    // 0.1, so the graph runs from 60 to 600. Relayout reaches the same 540 by subtracting the
    // legend's height in scene units.
    if (main.width() > 0 && main.height() > 0 && mLegendHeight > 0) {
        mRunLegend = new SpectrometerRunLegend(this, type, legendRunKind);
        AddContent(mRunLegend);
        mRunLegend->setGeometry(main.x() * W, main.y() * H, main.width() * W, mLegendHeight);
        main.setTop(main.top() + mLegendHeight / H);
    }

    if (given >= 4) {
        mLiveScanGraph = new SpectrometerLineGraph(nullptr, this, this, false, false, yMinimum, yMaximum, false,
                                                   InitialSmoothingSpan);
        if (!mCustomName.isEmpty())
            mLiveScanGraph->SetYAxisCustomName(mCustomName);
        AddContent(mLiveScanGraph);
        const QRectF rect = mLayout[LiveScanGraph];
        mLiveScanGraph->setGeometry(rect.x() * W, rect.y() * H, rect.width() * W, rect.height() * H);
        mLiveScanShown = true;
    }
    if (given >= 3)
        mUnknownsTable = CreateTable(true, UnknownsLabelText, mUnknownsLabel, mLayout[UnknownsTable]);
    if (given >= 2)
        mStandardsTable = CreateTable(false, StandardsLabelText, mStandardsLabel, mLayout[StandardsTable]);
    if (given >= 1) {
        const bool concentration = page == PageType::ConcentrationPage;
        mMainGraph = new SpectrometerLineGraph(nullptr, this, this, true, concentration, yMinimum, yMaximum,
                                               page == PageType::TimePage,
                                               page == PageType::AnalyzeSolutionPage ? InitialSmoothingSpan : 0);
        if (!mCustomName.isEmpty())
            mMainGraph->SetYAxisCustomName(mCustomName);
        mMainGraph->SetYAxisPlaceholderText(mDependentPlaceholder);
        mMainGraph->SetXAxisPlaceholderText(mIndependentPlaceholder);
        AddContent(mMainGraph);
        mMainGraph->setGeometry(main.x() * W, main.y() * H, main.width() * W, main.height() * H);
        if (page == PageType::TimePage || type == AbsorbanceMeasurement || type == TimeAbsorbanceMeasurement)
            mMainGraph->SetAxisMeasurementPickingDisabled(true, false);
        if (page == PageType::AnalyzeLightPage || page == PageType::AnalyzeSolutionPage)
            mMainGraph->SetDrawVisibleSpectrum(true);
        // Concentration and time are never wavelengths: their scale starts at 0 to 10, as the
        // spectrometer's announcement later sets it, where the graph's wavelength range put
        // "Time (s)" at 350 to 1000 until then.
        if ((page == PageType::ConcentrationPage || page == PageType::TimePage) && mMainGraph->GetXAxis())
            mMainGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(0.0, 10.0);
    }

    if (page == PageType::TimePage && mRunLegend && mMainGraph) {
        // A reaction's values are not known beforehand: the axes follow the data as they come.
        mMainGraph->SetAutoScaleOnDataChange(true);
        // Connected only when the Y selector really is a SpectrometerDataSelector, the type that
        // has the signal; with another selector the legend is simply not told of source changes.
        if (auto *selector = dynamic_cast<SpectrometerDataSelector *>(mMainGraph->GetYSelector()))
            connect(selector, &SpectrometerDataSelector::SignalTokenSourceTypeChange, mRunLegend,
                    &SpectrometerRunLegend::SlotTokenSourceTypeChange);
    }
    // Whatever the graph shows next, the boxes and the inset the program placed move off it.
    if (mMainGraph)
        connect(mMainGraph, &SpectrometerLineGraph::SignalPlacementWanted, this,
                &SpectrometerView::SlotKeepReadoutsOffLiveScan, Qt::QueuedConnection);
    if (page == PageType::ConcentrationPage) {
        // Comes after the tables and the scene exist, since the buttons take the table pointers
        // and are added to the scene as they are made.
        mTableButtons = std::make_unique<SpectrometerTableButtons>(mStandardsTable, mUnknownsTable, this, mScene);
        if (mLiveScanGraph)
            mLiveScanGraph->ResetBehaviorWhenNewDataSetAdded();
    }
}

// The label takes the top 22 units and the table the rest: a place 200 high at y 300 puts the
// table at 322 with height 178. This is a first placing; LayoutTables later works out both again
// from the scale factor and the height of the rows.
SpectrometerTable *SpectrometerView::CreateTable(bool unknowns, unsigned labelId, QGraphicsTextItem *&label,
                                                 const QRectF &rect) {
    const QSizeF size = GetViewSize();
    label = CreateLabel(labelId);
    auto *table = new SpectrometerTable(nullptr, true, unknowns);
    if (unknowns)
        table->SetColumnZeroEditable(0, false);
    if (!mCustomName.isEmpty())
        table->SetColumnCustomName(1, mCustomName);
    table->SetColumnPlaceholderText(0, PageToolServices::LoadString(ConcentrationColumnName));
    table->SetColumnPlaceholderText(1, mDependentPlaceholder);
    AddContent(table);
    const QRectF place(rect.x() * size.width(), rect.y() * size.height(), rect.width() * size.width(),
                       rect.height() * size.height());
    label->setPos(place.topLeft());
    table->setGeometry(place.x(), place.y() + 22, place.width(), std::max(0.0, place.height() - 22));
    table->SetCellListener(this);
    return table;
}

// Makes the inset as a child of the main graph's data area, so rect is a fraction of that area and
// not of the view: (0.6, 0.1, 0.35, 0.3) in an area of 800 by 500 gives x 480, y 50, width 280 and
// height 150. Does nothing when there is no main graph, when an inset exists already or when rect
// is not finite.
void SpectrometerView::CreateLiveScanGraph(const QRectF &rect, int page, int tab, int displayKind, bool spectrumMode) {
    Q_UNUSED(page)
    if (!mMainGraph || !mMainGraph->GetPlotArea() || mLiveScanGraph || !IsFinite(rect))
        return;
    ZDataArea *area = mMainGraph->GetPlotArea()->GetDataArea();
    if (!area)
        return;
    if (mLayout.size() < 4)
        mLayout.resize(4);
    mLayout[LiveScanGraph] = rect;
    double yMinimum = 0.0, yMaximum = 0.0;
    GetDefaultYRange(tab, yMinimum, yMaximum);
    mLiveScanGraph = new SpectrometerLineGraph(area, this, this, false, false, yMinimum, yMaximum, false,
                                               InitialSmoothingSpan);
    if (displayKind == 3 || displayKind == 4)
        mLiveScanGraph->SetYAxisCustomName(PageToolServices::LoadLocalizedString(
            displayKind == 3 ? Fluorescence405Name : Fluorescence500Name));
    mLiveScanKind = displayKind;
    ApplyLiveScanPlaceholders();
    // Lifts the inset above siblings in the data area that have a lower z value.
    mLiveScanGraph->setZValue(100);
    mLiveScanGraph->SetSpectrumGraphMode(spectrumMode);
    mLiveScanShown = true;
    const QSizeF areaSize = area->size();
    mLiveScanGraph->setGeometry(rect.x() * areaSize.width(), rect.y() * areaSize.height(),
                                rect.width() * areaSize.width(), rect.height() * areaSize.height());
    // Recorded before the signals below are connected. From here on this fraction is the inset's
    // true place, and its position on the screen is worked out from it.
    mLiveScanPlace = rect.topLeft();
    // A graph whose view was never shown has another size than it will have: the inset goes back
    // to its place in the graph whenever the graph's size changes, and only the user's drag gives
    // it another place. Keeping it clear of the data shows it elsewhere without moving that place,
    // which the document keeps: found again from it, the clear place is the same at each opening.
    connect(area, &QGraphicsWidget::geometryChanged, this, &SpectrometerView::PlaceLiveScan);
    // Tells a move by the program from one by the user: while mPlacingLiveScan is set the place
    // stays, otherwise the new position becomes the place. An inset dragged to x 200 in an area
    // 800 wide is stored as 0.25. An area without size is skipped, as the division would fail.
    const auto moved = [this] {
        QGraphicsWidget *parent = LiveScanParent();
        if (mPlacingLiveScan || !parent || parent->size().width() <= 0 || parent->size().height() <= 0)
            return;
        mLiveScanPlace = QPointF(mLiveScanGraph->pos().x() / parent->size().width(),
                                 mLiveScanGraph->pos().y() / parent->size().height());
    };
    // Qt reports x and y separately. A slanting drag runs the function twice, and as each run
    // stores both coordinates the last one leaves the right pair.
    connect(mLiveScanGraph, &QGraphicsObject::xChanged, this, moved);
    connect(mLiveScanGraph, &QGraphicsObject::yChanged, this, moved);
}

// The texts are built again first, then handed to the graphs and tables, which hold their own
// settings. Custom names are passed on only when there is one, so pages with a chosen measurement
// are left alone.
void SpectrometerView::UpdateLanguage() {
    BuildPlaceholderTexts();
    if (!mCustomName.isEmpty()) {
        if (mLiveScanGraph)
            mLiveScanGraph->SetYAxisCustomName(mCustomName);
        for (SpectrometerTable *table : {mStandardsTable, mUnknownsTable})
            if (table)
                table->SetColumnCustomName(1, mCustomName);
        if (mMainGraph)
            mMainGraph->SetYAxisCustomName(mCustomName);
    }
    for (SpectrometerTable *table : {mStandardsTable, mUnknownsTable}) {
        if (!table)
            continue;
        table->SetColumnPlaceholderText(0, PageToolServices::LoadString(ConcentrationColumnName));
        table->SetColumnPlaceholderText(1, mDependentPlaceholder);
    }
    if (mMainGraph) {
        mMainGraph->SetYAxisPlaceholderText(mDependentPlaceholder);
        mMainGraph->SetXAxisPlaceholderText(mIndependentPlaceholder);
    }
    ApplyLiveScanPlaceholders();
}

// ---------------------------------------------------------------------------------------------
// Layout

void SpectrometerView::resizeEvent(QResizeEvent *event) {
    // The contents are laid out for the new size before the scene is fitted, because Relayout is
    // what sets the new scene rectangle.
    QGraphicsView::resizeEvent(event);
    Relayout(GetViewSize());
    FitSceneInView();
}

bool SpectrometerView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::TouchEnd)
        setFocus(Qt::OtherFocusReason);
    return QGraphicsView::viewportEvent(event);
}

// Places the contents for a given size in the order they depend on one another: scene rectangle,
// main graph, legend, tables, inset, table buttons. Without a main graph nothing is laid out.
void SpectrometerView::Relayout(const QSizeF &size) {
    if (!mScene || !mMainGraph || mLayout.isEmpty())
        return;
    const double W = size.width(), H = size.height();
    // Must be read before the scene rectangle changes, since the fractions are taken of the old
    // one. An inset 200 wide in a scene of 1000 is 0.2, and so becomes 300 wide when the scene
    // grows to 1500.
    const QRectF liveScan = mLiveScanGraph ? GetLiveScanRect() : mLayout.value(LiveScanGraph);
    const QRectF rect(0, 0, W, H);
    setSceneRect(rect);
    mScene->setSceneRect(rect);
    const QRectF main = mLayout[MainGraph];
    mMainGraph->setGeometry(main.x() * W, main.y() * H + mLegendHeight, main.width() * W,
                            main.height() * H - mLegendHeight);
    // The legend follows the graph's left edge and width but keeps its own top and height, which
    // do not scale with the view.
    if (mRunLegend) {
        const QRectF graph = mMainGraph->geometry();
        mRunLegend->setGeometry(graph.x(), mRunLegend->geometry().y(), graph.width(), mRunLegend->geometry().height());
    }
    if (mStandardsTable || mUnknownsTable)
        LayoutTables(size);
    if (mLiveScanGraph) {
        // Its size follows the scene; its place stays where it was in the graph.
        const QScopedValueRollback<bool> placing(mPlacingLiveScan, true);
        // This call brings the size; the position it gives is then replaced by PlaceLiveScan,
        // which works from the stored place in the graph.
        SetLiveScanRect(liveScan);
        PlaceLiveScan();
    }
    // Last, because the buttons ask the tables where their rows are, and that is right only once
    // the tables have their new geometry.
    if (mTableButtons)
        mTableButtons->RepositionButtons(true);
}

// Works from the bottom up: the unknowns table gets the height its rows need, its label sits above
// it, and the standards table takes what is left over. Margins scale with the appearance: at
// factor 1 the sides are 32, a label 22 and a gap 15.
void SpectrometerView::LayoutTables(const QSizeF &size) {
    if (mLayout.size() < 3)
        return;
    const double W = size.width(), H = size.height();
    const double s = SpectrometerServices::ScaleFactor();
    const double M = 32 * s, L = 22 * s, G = 15 * s;
    const QRectF r1(mLayout[StandardsTable].x() * W, mLayout[StandardsTable].y() * H,
                    mLayout[StandardsTable].width() * W, mLayout[StandardsTable].height() * H);
    const QRectF r2(mLayout[UnknownsTable].x() * W, mLayout[UnknownsTable].y() * H,
                    mLayout[UnknownsTable].width() * W, mLayout[UnknownsTable].height() * H);
    double unknownsLabelTop = r2.y() + r2.height();
    if (mUnknownsTable && mUnknownsLabel) {
        double T = 0.0;
        mUnknownsTable->GetTableHeight(T);
        // With factor 1, a view 600 high, a rectangle ending at 600 and rows needing 100, the
        // table starts at 485 and its label at 463, which is below the middle at 300 and so stays.
        double top = r2.y() + r2.height() - T - G;
        unknownsLabelTop = top - L;
        // Never above the middle: the table then fills the lower half and scrolls.
        if (unknownsLabelTop < H / 2) {
            // When the rows need 400 the label would land at 163. It is held at 300 instead, the
            // table starts at 322, and its height is cut to 278.
            unknownsLabelTop = H / 2;
            top = H / 2 + L;
            T = H - top;
        }
        mUnknownsLabel->setPos(r2.x() + M, unknownsLabelTop);
        mUnknownsTable->setGeometry(r2.x() + M, top, std::max(0.0, r2.width() - 2 * M), std::max(0.0, T));
    }
    if (mStandardsTable && mStandardsLabel) {
        const double top = std::trunc(r1.y());
        // Ends one gap above the unknowns label: with the top at 0 and that label at 463, the
        // table starts at 22 and is 463 - 0 - 22 - 15 = 426 high. When no room is left the height
        // becomes 0 and not negative.
        mStandardsLabel->setPos(r1.x() + M, top);
        mStandardsTable->setGeometry(r1.x() + M, top + L, std::max(0.0, r1.width() - 2 * M),
                                     std::max(0.0, unknownsLabelTop - top - L - G));
    }
}

// With holdSize, mViewSize carries the given size during the layout and goes back to (-1, -1)
// afterwards. Between BeginSnapshotLayout and EndSnapshotLayout the boxes are also put back at
// their held fractions.
void SpectrometerView::UpdateLayout(const QSizeF &size, bool holdSize) {
    if (holdSize)
        mViewSize = size;
    Relayout(size);
    if (holdSize)
        mViewSize = QSizeF(-1.0, -1.0);
    if (mSnapshotLayout)
        PlaceForSnapshot();
}

// Remembers each placed box twice: its exact position, for EndSnapshotLayout, and its place as a
// fraction of the data area, for PlaceForSnapshot. A box at scene x 300 in an area that starts at
// 100 and is 400 wide gets the fraction 0.5. Without a main graph the snapshot mode is not
// entered.
void SpectrometerView::BeginSnapshotLayout() {
    mHeldPlaces.clear();
    mHeldInset.reset();
    if (!mMainGraph)
        return;
    mSnapshotLayout = true;
    const QRectF area = mMainGraph->GetDataAreaInScene();
    for (const SpectrometerLineGraph::PlacedBox &placed : mMainGraph->GetPlacedBoxes()) {
        ZSmartToolBox *box = placed.anchor ? placed.annotation->GetAnchorBox() : placed.annotation->GetMainBox();
        // Besides missing boxes this skips an empty data area, whose width or height would be a
        // zero divisor below.
        if (!box || !box->parentItem() || area.isEmpty())
            continue;
        const QPointF scene = box->mapToScene(QPointF(0, 0));
        mHeldPlaces.append({placed.annotation, placed.anchor, box->pos(),
                            QPointF((scene.x() - area.left()) / area.width(), (scene.y() - area.top()) / area.height())});
    }
    if (mLiveScanGraph)
        mHeldInset = mLiveScanGraph->pos();
}

void SpectrometerView::PlaceForSnapshot() {
    if (!mMainGraph)
        return;
    // Each box where it stood in the graph, as a fraction of the data area, kept inside it; the
    // program's own then clear of what this layout draws. The inset keeps its fractions itself.
    const QRectF area = mMainGraph->GetDataAreaInScene();
    for (const HeldPlace &held : std::as_const(mHeldPlaces)) {
        ZSmartToolBox *box = !held.annotation ? nullptr
                             : held.anchor    ? held.annotation->GetAnchorBox()
                                              : held.annotation->GetMainBox();
        if (!box || !box->parentItem())
            continue;
        const QSizeF size = box->size();
        // A box held at 0.5 goes to x 600 in an area from 200 to 1000; if it is 500 wide, it is
        // drawn back to 500 so that its right edge stays inside. The inner max keeps the upper
        // bound from falling below the lower one when the box is wider than the area, which
        // std::clamp does not allow.
        const double x = std::clamp(area.left() + held.fraction.x() * area.width(), area.left(),
                                    std::max(area.left(), area.right() - size.width()));
        const double y = std::clamp(area.top() + held.fraction.y() * area.height(), area.top(),
                                    std::max(area.top(), area.bottom() - size.height()));
        const QPointF at = box->parentItem()->mapFromScene(QPointF(x, y));
        if (held.anchor)
            held.annotation->SetAnchorPosition(at);
        else
            held.annotation->SetBoxPosition(at);
    }
    // Called directly and not queued, so the boxes are already clear of the data when the layout
    // call returns.
    SlotKeepReadoutsOffLiveScan();
}

void SpectrometerView::EndSnapshotLayout() {
    mSnapshotLayout = false;
    // Back where they stood before: the snapshot's layout moves nothing on the screen.
    if (mLiveScanGraph && mHeldInset)
        mLiveScanGraph->setPos(*mHeldInset);
    for (const HeldPlace &held : std::as_const(mHeldPlaces)) {
        if (!held.annotation)
            continue;
        // The stored position is in the coordinates of the box's parent and not a fraction, so it
        // suits a graph that has its earlier size again.
        if (held.anchor)
            held.annotation->SetAnchorPosition(held.at);
        else
            held.annotation->SetBoxPosition(held.at);
    }
    mHeldPlaces.clear();
    mHeldInset.reset();
}

QGraphicsWidget *SpectrometerView::LiveScanParent() const {
    return mLiveScanGraph ? mLiveScanGraph->parentWidget() : nullptr;
}

// Gives the inset as fractions of the whole scene. Its position is relative to the parent, so the
// parent's scene position is added: an inset at 400 in an area starting at 100, in a scene 1000
// wide, has x 0.5. The result is empty when there is no inset or the scene has no size.
QRectF SpectrometerView::GetLiveScanRect() {
    QGraphicsWidget *parent = LiveScanParent();
    if (!mLiveScanGraph || !mScene)
        return QRectF();
    const QRectF scene = mScene->sceneRect();
    if (scene.width() <= 0 || scene.height() <= 0)
        return QRectF();
    const QPointF origin = mLiveScanGraph->pos() + (parent ? parent->scenePos() : QPointF());
    const QSizeF own = mLiveScanGraph->size();
    return QRectF(origin.x() / scene.width(), origin.y() / scene.height(), own.width() / scene.width(),
                  own.height() / scene.height());
}

// The inverse of GetLiveScanRect, with the result kept inside the parent. Fractions that are not
// finite are ignored and the inset stays as it is.
void SpectrometerView::SetLiveScanRect(const QRectF &fractions) {
    QGraphicsWidget *parent = LiveScanParent();
    if (!mLiveScanGraph || !mMainGraph || !parent || !mScene)
        return;
    const QRectF scene = mScene->sceneRect();
    const QRectF bounds(parent->scenePos(), parent->size());
    if (!IsFinite(fractions))
        return;
    // Fractions far outside the scene end at its edges anyway; bounded, they cannot overflow.
    const auto bounded = [](double v, double low) { return std::clamp(v, low, 4.0); };
    QRectF rect(bounded(fractions.x(), -4.0) * scene.width(), bounded(fractions.y(), -4.0) * scene.height(),
                bounded(fractions.width(), 0.0) * scene.width(), bounded(fractions.height(), 0.0) * scene.height());
    // Inside the graph that holds it: an edge beyond the graph's is brought back, the size
    // shrinking by as much when the inset is larger than the graph.
    if (rect.left() < bounds.left())
        rect.moveLeft(bounds.left());
    // With a graph from 100 to 900, an inset from 700 to 1000 moves to 600 to 900 with its width
    // kept. One that is 1000 wide would then start at -100; its left edge is set to 100, which
    // leaves a width of 800.
    if (rect.right() > bounds.right()) {
        rect.moveRight(bounds.right());
        if (rect.left() < bounds.left())
            rect.setLeft(bounds.left());
    }
    if (rect.top() < bounds.top())
        rect.moveTop(bounds.top());
    if (rect.bottom() > bounds.bottom()) {
        rect.moveBottom(bounds.bottom());
        if (rect.top() < bounds.top())
            rect.setTop(bounds.top());
    }
    rect.setWidth(std::max(0.0, rect.width()));
    rect.setHeight(std::max(0.0, rect.height()));
    // The rectangle was worked out in scene coordinates; taking off the parent's origin turns it
    // into the parent coordinates that setGeometry expects.
    mLiveScanGraph->setGeometry(rect.translated(-bounds.topLeft()));
}

// Returns the place as "x,y" in fractions of the graph, for example "0.25,0.1". The numbers are
// written with a decimal point whatever the user's locale, so the comma can only be the separator.
QString SpectrometerView::GetLiveScanPosition() {
    QGraphicsWidget *parent = LiveScanParent();
    if (!mLiveScanGraph || !parent)
        return QString();
    const QSizeF size = parent->size();
    double x = 0.0, y = 0.0;
    if (mLiveScanPlace) {
        // Its place, also while a graph too small for it holds it elsewhere.
        x = mLiveScanPlace->x();
        y = mLiveScanPlace->y();
    } else if (size.width() > 0 && size.height() > 0) {
        x = mLiveScanGraph->pos().x() / size.width();
        y = mLiveScanGraph->pos().y() / size.height();
    }
    // The shortest text that reads back as the same number: a saved position must not drift.
    return QStringLiteral("%1,%2")
        .arg(x, 0, 'g', QLocale::FloatingPointShortest)
        .arg(y, 0, 'g', QLocale::FloatingPointShortest);
}

// Reads the text GetLiveScanPosition writes. Text without exactly two parts changes nothing, while
// "0.25,abc" sets x and keeps y. Values are limited to -4 to 4, and PlaceLiveScan then brings the
// inset inside the graph.
void SpectrometerView::SetLiveScanPosition(const QString &position) {
    QGraphicsWidget *parent = LiveScanParent();
    if (!mLiveScanGraph || !mMainGraph || !parent)
        return;
    const QStringList parts = position.split(QLatin1Char(','));
    if (parts.size() != 2)
        return;
    bool xOk = false, yOk = false;
    const double x = parts[0].trimmed().toDouble(&xOk);
    const double y = parts[1].trimmed().toDouble(&yOk);
    const QSizeF size = parent->size();
    // Without a stored place, the present position becomes one first, so that a coordinate that
    // cannot be read has something to fall back on.
    if (!mLiveScanPlace && size.width() > 0 && size.height() > 0)
        mLiveScanPlace = QPointF(mLiveScanGraph->pos().x() / size.width(), mLiveScanGraph->pos().y() / size.height());
    // A part that is no finite number leaves that coordinate as it is.
    if (mLiveScanPlace && xOk && std::isfinite(x))
        mLiveScanPlace->setX(std::clamp(x, -4.0, 4.0));
    if (mLiveScanPlace && yOk && std::isfinite(y))
        mLiveScanPlace->setY(std::clamp(y, -4.0, 4.0));
    PlaceLiveScan();
}

// Puts the inset at its stored place. A place of 0.25 in a graph 800 wide that starts at scene x
// 100 is 200 in the graph and 300 in the scene, or 0.3 of a scene 1000 wide, which SetLiveScanRect
// turns back into 200. If that call has to shift the inset to fit, mLiveScanPlace stays, so a
// larger graph later shows it at its proper place again.
void SpectrometerView::PlaceLiveScan() {
    QGraphicsWidget *parent = LiveScanParent();
    if (!mLiveScanGraph || !mMainGraph || !parent || !mLiveScanPlace)
        return;
    const QSizeF size = parent->size();
    // Marks the moves below as the program's own; otherwise a position shifted to fit a small
    // graph would be stored as the user's choice.
    const QScopedValueRollback<bool> placing(mPlacingLiveScan, true);
    const QPointF target(mLiveScanPlace->x() * size.width(), mLiveScanPlace->y() * size.height());
    const QRectF scene = mScene->sceneRect();
    if (scene.width() <= 0 || scene.height() <= 0)
        return;
    const QPointF origin = target + parent->scenePos();
    const QSizeF own = mLiveScanGraph->size();
    SetLiveScanRect(QRectF(origin.x() / scene.width(), origin.y() / scene.height(), own.width() / scene.width(),
                           own.height() / scene.height()));
    // Back at its place it may stand on the data: clear of it again once the layout settles.
    QMetaObject::invokeMethod(this, &SpectrometerView::SlotKeepReadoutsOffLiveScan, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Contents

SpectrometerTable *SpectrometerView::TableOf(int content) const {
    // The TableOf and GraphOf lookups return null both for a number of the other sort and for a
    // content this page does not have, so callers need a single test.
    if (content == StandardsTable)
        return mStandardsTable;
    if (content == UnknownsTable)
        return mUnknownsTable;
    return nullptr;
}

// Compares the reporting interface pointer with the tables held here, so no cast is needed; null
// or a table that is not ours gives null.
SpectrometerTable *SpectrometerView::TableOf(ISpectrometerTable *table) const {
    if (table && table == mStandardsTable)
        return mStandardsTable;
    if (table && table == mUnknownsTable)
        return mUnknownsTable;
    return nullptr;
}

SpectrometerLineGraph *SpectrometerView::GraphOf(int content) const {
    if (content == MainGraph)
        return mMainGraph;
    if (content == LiveScanGraph)
        return mLiveScanGraph;
    return nullptr;
}

// Returns false when the page has no such content. Tables take the measurement directly; a graph
// must be told before and after that its measurements are being changed.
bool SpectrometerView::SetContentDependentToken(int content, const ZDataToken &token) {
    if (SpectrometerTable *table = TableOf(content)) {
        table->SetDependentMeasurement(token);
        return true;
    }
    SpectrometerLineGraph *graph = GraphOf(content);
    if (!graph)
        return false;
    // The graph takes measurements only while told that its display changes them. The inset
    // changes its spectrum in place: added beside a spectrum that has data, the new one stayed
    // second and the title kept the old name.
    graph->SetChangingMeasurements(true);
    if (content == LiveScanGraph)
        graph->SetMeasurementPair(graph->GetAxisDataToken(false), token);
    else
        graph->SetDependentMeasurement(token);
    graph->SetChangingMeasurements(false);
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage) {
        // The set to show is looked for in three steps: in the new token, then in what the graph's
        // dependent axis now holds, and for the inset last in the current concentration run.
        ExperimentUID setId = token.GetDataSetID();
        if (setId.IsNull())
            setId = graph->GetAxisDataToken(true).GetDataSetID();
        // The inset shows the concentration run in whichever spectrum it is switched to.
        if (setId.IsNull() && content == LiveScanGraph && mConcentrationRun != 0)
            if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
                setId = control->GetUniqueRunGroupID(mConcentrationRun);
        graph->ShowDataSet(setId);
    }
    if (content == MainGraph && mRunLegend)
        mRunLegend->SetDataSource(token);
    // The stored scales are looked up by measurement, so after a change of spectrum they have to
    // be applied again.
    if (content == LiveScanGraph)
        ApplyLiveScanAxisScales();
    return true;
}

// Sets both axes in one step, with the same bracketing as for a single token. Unlike
// SetContentDependentToken, it neither selects a data set on the Concentration page nor applies
// the inset's scales again.
bool SpectrometerView::SetContentDataTokens(int content, const ZDataToken &independent, const ZDataToken &dependent) {
    if (SpectrometerTable *table = TableOf(content)) {
        table->SetMeasurementPair(independent, dependent);
        return true;
    }
    SpectrometerLineGraph *graph = GraphOf(content);
    if (!graph)
        return false;
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(independent, dependent);
    graph->SetChangingMeasurements(false);
    if (content == MainGraph && mRunLegend)
        mRunLegend->SetDataSource(dependent);
    return true;
}

bool SpectrometerView::SetContentSecondDependentToken(int content, const ZDataToken &token) {
    if (content != MainGraph || !mMainGraph)
        return false;
    mMainGraph->SetSecondAxisMeasurement(token);
    return true;
}

bool SpectrometerView::AddContentYMeasurements(int content, const QVector<ZDataToken> &tokens) {
    if (content != MainGraph || !mMainGraph)
        return false;
    mMainGraph->SetYAxisMeasurements(tokens, false);
    mMainGraph->ReapplyYAxisQuickCalc();
    return true;
}

// Input 0 asks for the independent axis and any other value for the dependent one. A content that
// is not there gives the empty token.
ZDataToken SpectrometerView::GetContentDataToken(int content, int input) {
    if (SpectrometerLineGraph *graph = GraphOf(content))
        return graph->GetAxisDataToken(input != 0);
    if (SpectrometerTable *table = TableOf(content))
        return table->GetAxisDataToken(input != 0);
    return ZDataToken::EMPTY_TOKEN;
}

IExtendedDataSelector *SpectrometerView::GetContentDataSelector(int content, bool dependent) {
    return content == MainGraph && mMainGraph ? mMainGraph->GetAxisDataSelector(dependent) : nullptr;
}

// The inset is not asked here: its number finds no table either, so the answer is false and
// sourceId keeps its value.
bool SpectrometerView::GetContentDataSourceID(int content, int input, ExperimentUID &sourceId) {
    if (content == MainGraph && mMainGraph)
        return mMainGraph->GetAxisMeasurementID(input != 0, sourceId);
    if (SpectrometerTable *table = TableOf(content))
        return table->GetAxisMeasurementID(input != 0, sourceId);
    return false;
}

ZDataSelectorGraphicsItem *SpectrometerView::GetDependentAxisSelector() {
    return mMainGraph ? mMainGraph->GetYSelector() : nullptr;
}

SpectrometerTwoDimensionDataRender *SpectrometerView::GetCurrentRunRenderer() {
    return mMainGraph ? mMainGraph->GetCurrentRunRenderer() : nullptr;
}

QRectF SpectrometerView::GetSceneRect() {
    return sceneRect();
}

QGraphicsScene *SpectrometerView::GetScene() {
    return mScene;
}

// ---------------------------------------------------------------------------------------------
// Display tools

void SpectrometerView::TriggerDisplayTool(int content, SpectrometerTypes::DisplayToolsType tool) {
    using namespace SpectrometerTypes;
    // The inset answers to scaling alone; other tools sent to it are dropped and do not fall
    // through to the main graph.
    if (content == LiveScanGraph) {
        if (tool == ScaleToFitDisplayTool && mLiveScanGraph)
            mLiveScanGraph->RequestScaleToFitData();
        return;
    }
    if (content != MainGraph || !mMainGraph)
        return;
    switch (tool) {
    case ScaleToFitDisplayTool:
        mMainGraph->ScaleToFitAsked();
        break;
    case CoordinatesDisplayTool:
        AddCoordinatesTool();
        break;
    case AnnotationDisplayTool:
        AddTextAnnotation();
        break;
    case LinearFitDisplayTool:
        ToggleLinearFit();
        break;
    case SelectionDisplayTool: {
        ExperimentUID key;
        // Selection works on the curve of the active run; with no active run, or a run that has no
        // curve in the graph, the click does nothing. A second click removes the tool again.
        ZTwoDimensionDataRender *renderer = GetActiveRunKey(key) ? mMainGraph->GetRendererForDataSet(key) : nullptr;
        if (!renderer)
            break;
        if (mMainGraph->HasSelectionTool(renderer))
            mMainGraph->RemoveSelectionToolsOfPlotArea(mMainGraph->GetPlotArea());
        else
            mMainGraph->AddTool(SmartTool::Selection, mMainGraph->GetPlotArea(), renderer);
        break;
    }
    case MonitorDisplayTool: {
        ExperimentUID setId;
        // The return value is not needed: setId stays null when no tool has a data set, and the
        // toggle is then called with that null id.
        mMainGraph->GetCoordinatesToolDataSet(setId);
        bool created = false;
        mMainGraph->ToggleCoordinatesTool(setId, created);
        break;
    }
    default:
        break;
    }
}

void SpectrometerView::AddCoordinatesTool() {
    SpectrometerPlotArea *plotArea = mMainGraph ? mMainGraph->GetPlotArea() : nullptr;
    if (!plotArea)
        return;
    // Each click adds a box, placed clear of the ones there (the owner counts its tools), so that a
    // run can be read at several wavelengths at once; a box goes with its own delete icon.
    ExperimentUID key;
    const bool shownRun = GetActiveRunKey(key) && !key.IsNull();
    mMainGraph->AddTool(SmartTool::Coordinates, plotArea, nullptr);
    auto *tool = dynamic_cast<SpecCoordinatesTool *>(mMainGraph->GetLastTool());
    // The last tool need not be a coordinates tool, for example if none was made; then there is
    // nothing to set up.
    if (!tool)
        return;
    tool->UpdateReadoutFont();
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage)
        tool->UseDefaultSnapDistance();
    // The run active when the button was pressed is handed to the tool, so that a wavelength typed
    // into a free box is read on that run.
    if (shownRun)
        tool->SetPendingDataSet(key);
    tool->SetWavelengthEditorShown(true, mPage);
    // These connections belong to the one new box. Since a click makes a new tool each time, no
    // box is connected twice here.
    connect(tool, &SpecCoordinatesTool::SignalWavelengthSpecified, this, &SpectrometerView::SlotWavelengthSpecified);
    connect(tool, &SpecCoordinatesTool::SignalWavelengthChanged, this, &SpectrometerView::SlotWavelengthChanged);
    // Once the new box stands where the tool puts it.
    QMetaObject::invokeMethod(this, &SpectrometerView::SlotKeepReadoutsOffLiveScan, Qt::QueuedConnection);
}

void SpectrometerView::AddTextAnnotation() {
    mMainGraph->AddTool(SmartTool::TextAnnotation, mMainGraph->GetPlotArea(), nullptr);
    // The new note takes the keyboard, with its caret: the keys typed next were lost, or pressed
    // whatever tool bar button had the focus.
    if (auto *note = dynamic_cast<SpecTextAnnotationTool *>(mMainGraph->GetLastTool())) {
        setFocus(Qt::OtherFocusReason);
        note->StartTyping();
    }
}

// On the Concentration page the fit of the active run is switched on or off, and the controller is
// told which state to keep for that run. On the other pages the plot area is asked to show the
// linear fit.
void SpectrometerView::ToggleLinearFit() {
    ExperimentUID key;
    GetActiveRunKey(key);
    // Noted before the fit is touched: only a fit that first appears through this call gets an
    // observer below, so showing an existing one again does not add a second.
    const bool existed = mMainGraph->GetCurveFitForDataSet(key) != nullptr;
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage) {
        bool visible = false;
        if (mMainGraph->ToggleLinearFitForDataSet(key, visible)) {
            ISpectrometerController *controller = SpectrometerServices::Controller();
            unsigned run = 0;
            if (controller && GetActiveRunNumber(run))
                controller->SetLinearFitShown(run, visible);
        }
    } else if (SpectrometerPlotArea *plotArea = mMainGraph->GetPlotArea()) {
        plotArea->ShowLinearCurveFit(true);
    }
    ZCurveFitDisplayItem *fit = mMainGraph->GetCurveFitForDataSet(key);
    if (!existed && fit && IsMainGraphOnStandardMeasurement())
        mObservers.push_back(std::make_unique<SpectrometerCurveFitObserver>(mSolutionRun, fit, mMainGraph));
}

// Sets a state rather than flipping it. The comparison and live-scan tools ignore content, as a
// page has one legend and one inset at most.
void SpectrometerView::SetDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool, bool on) {
    using namespace SpectrometerTypes;
    switch (tool) {
    case ColorSpectrumDisplayTool:
        if (SpectrometerLineGraph *graph = GraphOf(content))
            graph->SetDrawVisibleSpectrum(on);
        break;
    case ComparisonDisplayTool:
        if (mRunLegend)
            mRunLegend->SetComparisonMode(on);
        break;
    case DualAxesDisplayTool:
        if (content == MainGraph && mMainGraph)
            mMainGraph->SetSecondAxisEnabled(on);
        break;
    case LiveScanDisplayTool:
        // mLiveScanShown records the tool's own state, because Qt's isVisible() is also false
        // while a parent of the inset is hidden.
        if (mMainGraph && mLiveScanGraph && mLiveScanShown != on) {
            mLiveScanGraph->setVisible(on);
            mLiveScanShown = on;
        }
        break;
    default:
        break;
    }
    viewport()->update();
}

// Tools without a lasting on or off state, and contents the page does not have, answer false.
bool SpectrometerView::IsDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool) {
    using namespace SpectrometerTypes;
    if (tool == ComparisonDisplayTool)
        return mRunLegend && mRunLegend->IsComparisonMode();
    if (tool == LiveScanDisplayTool)
        return mLiveScanGraph && mLiveScanShown;
    if (content == MainGraph && mMainGraph) {
        if (tool == DualAxesDisplayTool)
            return mMainGraph->IsSecondAxisEnabled();
        if (tool == ColorSpectrumDisplayTool)
            return mMainGraph->GetDrawVisibleSpectrum();
    }
    return false;
}

// Works for the main graph alone. A type whose token names no data source clears the spectrum on
// display, so the same call serves for choosing one and for choosing none.
void SpectrometerView::SetReferenceSpectrum(int content, SpectrometerTypes::ReferenceSpectrumType type) {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (content != MainGraph || !mMainGraph || !controller)
        return;
    const ZDataToken token = controller->GetReferenceSpectrumDataToken(type);
    if (token.GetDataSourceID().IsNull())
        mMainGraph->ClearReferenceSpectrum();
    else
        mMainGraph->SetReferenceSpectrum(token);
}

void SpectrometerView::AcceptRunLegendEditing() {
    if (mRunLegend)
        mRunLegend->AcceptPendingEdit();
}

// The graph's fits and tools are made by its tool owner; without them none is shown.
ZTwoDimensionDataRender *SpectrometerView::ActiveRunRenderer() {
    ExperimentUID key;
    return mMainGraph && GetActiveRunKey(key) ? mMainGraph->GetRendererForDataSet(key) : nullptr;
}

bool SpectrometerView::IsLinearFitShown() {
    ZTwoDimensionDataRender *renderer = ActiveRunRenderer();
    return renderer && renderer->GetShowCurveFits(LinearFit);
}

bool SpectrometerView::IsSelectionToolShown() {
    ZTwoDimensionDataRender *renderer = ActiveRunRenderer();
    return renderer && mMainGraph->IsSelectionToolVisible(renderer);
}

bool SpectrometerView::IsMonitorToolShown() {
    ExperimentUID setId;
    return mMainGraph && mMainGraph->GetCoordinatesToolDataSet(setId);
}

// Always returns true: without a graph or an active run the three states are false, which is a
// valid answer and not a failure.
bool SpectrometerView::GetToolStates(bool &linearFit, bool &selection, bool &monitor) {
    linearFit = IsLinearFitShown();
    selection = IsSelectionToolShown();
    monitor = IsMonitorToolShown();
    return true;
}

bool SpectrometerView::GetKeepState(bool &onStandardsTable, int &row) {
    return mTableButtons && mTableButtons->GetKeepState(onStandardsTable, row);
}

// ---------------------------------------------------------------------------------------------
// Page state

void SpectrometerView::SetRecording(bool recording) {
    // Set before anything else, because SlotKeepReadoutsOffLiveScan moves nothing while it is
    // true. The queued call below does the placing that was put off during the recording.
    mRecording = recording;
    if (!recording) {
        // Fitted when recording stops, so the range comes from the final spectrum; on pages other
        // than Time the call returns at once.
        FitLiveScanToSpectrum();
        QMetaObject::invokeMethod(this, &SpectrometerView::SlotKeepReadoutsOffLiveScan, Qt::QueuedConnection);
    }
    if (mTableButtons)
        mTableButtons->SetRecording(recording);
    if (mRunLegend)
        mRunLegend->update();
}

// Brings a page back on view. The background is painted again only if its kind changed, and the
// inset's scales and wavelength marker are refreshed because the run's settings may have changed
// while the page was away.
void SpectrometerView::Activate(bool useAppearanceBackground) {
    if (useAppearanceBackground != mUseAppearanceBackground) {
        mUseAppearanceBackground = useAppearanceBackground;
        ApplyBackground();
    }
    if (mMainGraph) {
        mMainGraph->SetHidden(false);
        if (IExtendedDataSelector *selector = mMainGraph->GetAxisDataSelector(true))
            selector->RefreshText();
    }
    if (mLiveScanGraph) {
        mLiveScanGraph->SetHidden(false);
        ApplyLiveScanAxisScales();
        UpdateLiveScanWavelengthMarker(mSolutionRun);
    }
    for (SpectrometerTable *table : {mStandardsTable, mUnknownsTable})
        if (table)
            table->SetSamplingTargetTracking(true);
}

// The counterpart of Activate: hides the graphs and stops the tables from tracking the sampling
// target or reacting to new data sets, so a page out of view does not take values meant for the
// one on show.
void SpectrometerView::Deactivate() {
    if (mMainGraph)
        mMainGraph->SetHidden(true);
    if (mLiveScanGraph)
        mLiveScanGraph->SetHidden(true);
    for (SpectrometerTable *table : {mStandardsTable, mUnknownsTable}) {
        if (table) {
            table->SetSamplingTargetTracking(false);
            table->SetRespondToNewDataSets(false);
        }
    }
}

void SpectrometerView::TrackCellEditor(QWidget *editor, bool editing) {
    // When editing ends, or there is no editor, the view returns to the top of its parent with x
    // unchanged; while a cell is being edited it is left where it is.
    if (!editor || !editing)
        move(x(), 0);
}

void SpectrometerView::SlotUpdateColorAppearance(bool isPrinterFriendly) {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (!appearance || !mScene)
        return;
    // Printing asks for the appearance's brush as well, whatever the page's own setting. Calling
    // again with false restores the page's normal background, which is what ApplyBackground does.
    if (isPrinterFriendly || mUseAppearanceBackground)
        mScene->setBackgroundBrush(appearance->GetBackgroundBrush());
    else
        mScene->setBackgroundBrush(QBrush(DefaultBackground));
}

// Applies the run's stored scales first; on the Time page the remembered range then replaces the
// dependent one, or, when there is none yet, the spectrum is fitted.
void SpectrometerView::ApplyLiveScanAxisScales() {
    if (!mLiveScanGraph)
        return;
    ExperimentUID sourceId;
    mLiveScanGraph->GetAxisMeasurementID(true, sourceId);
    mLiveScanGraph->ApplyStoredAxisScales(mSolutionRun, sourceId, 0.0, 10.0, 0.0, 10.0);
    // The Time page's inset keeps the range it was fitted to or the document gave it: fitted again
    // at each showing, an opened document came back with a range it was not saved with (the
    // spectrum shown then is not the live one its recording ended on). The run's stored ranges
    // are the solution's, which the Concentration page's inset shares: they are no range of its.
    if (mPage == SpectrometerTypes::PageType::TimePage && mLiveScanRange) {
        ZLinearAxis *axis = mLiveScanGraph->GetPlotArea() ? mLiveScanGraph->GetPlotArea()->GetMasterDependentAxis() : nullptr;
        // The range is set only when it differs, so an axis that already has it is not made to
        // change again.
        if (axis && (axis->GetUnitMinimum() != mLiveScanRange->first || axis->GetUnitMaximum() != mLiveScanRange->second))
            axis->SetUnitMinimumAndMaximumValues(mLiveScanRange->first, mLiveScanRange->second);
        return;
    }
    FitLiveScanToSpectrum();
}

// Sets the inset's dependent range from the values it draws and remembers it in mLiveScanRange,
// which ApplyLiveScanAxisScales uses from then on. It applies to the Time page only, and when
// there is nothing to fit the present range stays.
void SpectrometerView::FitLiveScanToSpectrum() {
    // The Time page's spectrum has no range of its own where it was recorded: the defaults (up
    // to 4.2) drew a 0.5 peak in the lowest eighth of the inset, where the Concentration page's
    // inset, on the solution's ranges, fills its box.
    if (mPage != SpectrometerTypes::PageType::TimePage || !mLiveScanGraph || !mLiveScanGraph->GetPlotArea())
        return;
    SpectrometerPlotArea *plot = mLiveScanGraph->GetPlotArea();
    // The starting values are the wrong way round on purpose: the first finite value replaces
    // both, and if none is found high stays below low and the test after the loops ends the
    // method.
    double low = std::numeric_limits<double>::max(), high = -std::numeric_limits<double>::max();
    ZLinearAxis *axis = nullptr;  // the axis the spectrum is drawn on
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    plot->GetVisibleDataRenderers(sets);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set) {
            ZTwoDimensionDataRender *curve = entry.GetDataRenderer();
            ZData::IDataBundle2D *bundle = curve && curve->GetShowRenderer() ? curve->GetDataBundle() : nullptr;
            // The first usable curve decides the axis. Curves drawn on another axis are left out,
            // since their values are on a different scale; curves switched off or without data do
            // not count either.
            if (!bundle || !curve->GetDependentAxis() || (axis && curve->GetDependentAxis() != axis))
                continue;
            axis = curve->GetDependentAxis();
            for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
                ZDataValue x, y;
                if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError && !y.IsEmpty() &&
                    std::isfinite(y.GetNumber())) {
                    low = std::min(low, y.GetNumber());
                    high = std::max(high, y.GetNumber());
                }
            }
        }
    if (!axis || !(high >= low))
        return;
    // Zero is always within the range. If the values are all zero the range has no height, and the
    // next test leaves the axis alone.
    low = std::min(low, 0.0);
    if (!(high > low))
        return;
    // Five percent is added at each end: values from 0.02 to 0.5 give 0 to 0.5, a border of 0.025
    // and so an axis from -0.025 to 0.525.
    const double border = 0.05 * (high - low);
    axis->SetUnitMinimumAndMaximumValues(low - border, high + border);
    // Read back from the axis rather than taken from the sums above, because the range is later
    // compared with the axis for exact equality.
    mLiveScanRange = std::make_pair(axis->GetUnitMinimum(), axis->GetUnitMaximum());
}

// Moves the inset off the data on the Concentration and Time pages. An inset that is switched off,
// not visible or placed by the user is left alone.
void SpectrometerView::SlotKeepLiveScanClearOfData() {
    using namespace SpectrometerTypes;
    if ((mPage != PageType::ConcentrationPage && mPage != PageType::TimePage) || !mMainGraph || !mLiveScanGraph ||
        !mLiveScanShown || !mLiveScanGraph->isVisible() || mLiveScanGraph->IsPlacedByUser())
        return;
    QGraphicsWidget *parent = LiveScanParent();
    QGraphicsScene *scene = mLiveScanGraph->scene();
    // Not under the user's hand: a drag in progress ends where the user lets go.
    if (!parent || !scene || scene->mouseGrabberItem())
        return;
    const SpecBoxPlacement placement(mMainGraph->GetDataAreaInScene(),
                                     mMainGraph->CollectPlacementObstacles(mLiveScanGraph, 0));
    const QRectF at = mLiveScanGraph->mapRectToScene(mLiveScanGraph->rect());
    const QSizeF held = parent->size();
    // The search starts from the stored place and not from where the inset stands now. Repeated
    // calls therefore do not push it further along, and it returns to its place once that is
    // clear. Without a stored place its present corner is used.
    const QPointF from = mLiveScanPlace && held.width() > 0 && held.height() > 0
                             ? parent->mapToScene(QPointF(mLiveScanPlace->x() * held.width(), mLiveScanPlace->y() * held.height()))
                             : at.topLeft();
    // Its place when that is clear, else the clear place nearest it; where none is, it stays. The
    // place itself stays what it was (see CreateLiveScanGraph).
    const std::optional<QPointF> place = placement.Find(at.size(), from);
    // An inset that already stands right is not moved, which avoids needless position signals.
    if (place && *place != at.topLeft()) {
        // Keeps this move from being stored as the inset's place, which would make the next search
        // start from here.
        const QScopedValueRollback<bool> placing(mPlacingLiveScan, true);
        mLiveScanGraph->setPos(parent->mapFromScene(*place));
    }
}

void SpectrometerView::SlotKeepReadoutsOffLiveScan() {
    // Nothing moves while a run records: its points arrive many times a second, each a change of
    // the data; the boxes and the inset are placed once the recording stops.
    if (!mMainGraph || mRecording)
        return;
    // The inset first: the boxes, smaller, find room round it.
    SlotKeepLiveScanClearOfData();
    mMainGraph->PlaceFitBoxesClear();
}

bool SpectrometerView::IsLiveScanPlacedByUser() {
    return mLiveScanGraph && mLiveScanGraph->IsPlacedByUser();
}

void SpectrometerView::SetLiveScanPlacedByUser(bool byUser) {
    if (mLiveScanGraph)
        mLiveScanGraph->SetPlacedByUser(byUser);
}

// A report about a run other than the one on show is ignored, as is run 0, which stands for no run
// here. A wavelength that is missing or not finite leaves the marker where it was.
void SpectrometerView::UpdateLiveScanWavelengthMarker(ZData::ZRunNumber run) {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    if (run != mSolutionRun || run == 0 || !mLiveScanGraph || !helper)
        return;
    double wavelength = 0.0;
    if (helper->GetRunWavelength(run, wavelength) && std::isfinite(wavelength))
        mLiveScanGraph->SetWavelengthMarker(wavelength);
}

// Empties the page so that SetupDisplay can build it anew. The table buttons go before the scene
// is cleared, as they must still exist when their owner is destroyed.
void SpectrometerView::ClearDisplay() {
    mTableButtons.reset();
    mSolutionRun = 0;
    mConcentrationRun = 0;
    mPresetWavelength.clear();
    // Dropped before the scene deletes the contents, so nothing they report reaches a dead item.
    mMainGraph = nullptr;
    mLiveScanGraph = nullptr;
    mStandardsTable = nullptr;
    mUnknownsTable = nullptr;
    mStandardsLabel = nullptr;
    mUnknownsLabel = nullptr;
    mRunLegend = nullptr;
    if (mScene)
        mScene->clear();
    mRecording = false;
    mLiveScanShown = false;
    mLiveScanRange.reset();
    mUseAppearanceBackground = true;
    DeleteObservers();
}

// ---------------------------------------------------------------------------------------------
// Slots

void SpectrometerView::SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType,
                                                   ZData::ZRunNumber runNumber) {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (!mRunLegend || !controller)
        return;
    // The legend is given the data source of the standard measurement of this kind together with a
    // null group id and the run number, so the run is identified by number and not by group.
    const ZDataToken standard = controller->GetMeasurementDataToken(measType, false);
    mRunLegend->OnRunNameChanged(standard.GetDataSourceID(), ExperimentUID(), runNumber);
}

// On the Concentration and Time pages the spectrum is in the inset, so smoothing goes there.
// Elsewhere, or when those pages have no inset, it goes to the main graph.
void SpectrometerView::SlotPageToolsSGSmoothingSpanChanged(int span) {
    using namespace SpectrometerTypes;
    SpectrometerLineGraph *graph = mMainGraph;
    if ((mPage == PageType::ConcentrationPage || mPage == PageType::TimePage) && mLiveScanGraph)
        graph = mLiveScanGraph;
    if (!graph)
        return;
    graph->SetRendererSmoothingSpan(span);
    graph->SetSGSmoothingSpan(span);
}

void SpectrometerView::SlotWavelengthSpecified(QString waveLength) {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    // The light tab has no solution measurement, so a wavelength given there ends here without a
    // signal.
    if (!helper || !SpectrometerTypes::GetMeasurementTypeForTab(mTab, false, type))
        return;
    int run = 0;
    if (helper->GetFirstSolutionRun(type, run)) {
        // The box is on no solution's curve, and a solution exists: its wavelength is not taken.
        // The user is told so, not left with a check mark that did nothing.
        SpectrometerWarningBox::Ask(ZResourceManager::sInstance.LoadStringResource(WavelengthNotOnSolutionText), false);
        return;
    }
    emit SignalCoordinateWavelengthSpecified(waveLength);
    // Kept so that the Analyze Solution page can save it as PresetWavelength; a wavelength refused
    // above does not replace the earlier one.
    mPresetWavelength = waveLength;
}

void SpectrometerView::SlotWavelengthChanged(QString waveLength, SpectrometerTwoDimensionDataRender *renderer) {
    // Sent before the checks, so listeners hear of every change. What follows only decides whether
    // the wavelength is also remembered as the preset.
    emit SignalCoordinateWavelengthChanged(waveLength, renderer);
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    if (!helper || !renderer || !mMainGraph || !SpectrometerTypes::GetMeasurementTypeForTab(mTab, false, type))
        return;
    QList<unsigned> runs;
    QStringList names;
    if (!helper->GetRunList(type, 2, false, runs, names) || runs.isEmpty())
        return;
    ExperimentUID group;
    if (!helper->GetRunGroupID(runs.first(), type, 2, group))
        return;
    // Remembered only when the box reads the curve of the first run in the list; moving a box on
    // another run leaves the preset alone. The graph hands out base-class pointers, hence the cast
    // for the comparison.
    if (mMainGraph->GetRendererForDataSet(group) == static_cast<ZTwoDimensionDataRender *>(renderer))
        mPresetWavelength = waveLength;
}

// ---------------------------------------------------------------------------------------------
// Storage

void SpectrometerView::SaveContents(QDomElement &pageElement) {
    QDomDocument document = pageElement.ownerDocument();
    // Writes one PageDisplay element per content, marked with its number, and lets the content
    // fill it. OpenContents finds its contents by that number, so the numbers must not change
    // between saving and opening.
    const auto save = [&](int content, ISavable *item) {
        QDomElement display = document.createElement(QStringLiteral("PageDisplay"));
        display.setAttribute(QStringLiteral("PageDisplayType"), content);
        pageElement.appendChild(display);
        item->Save(display);
    };
    if (mMainGraph)
        save(MainGraph, mMainGraph);
    if (mStandardsTable)
        save(StandardsTable, mStandardsTable);
    if (mUnknownsTable)
        save(UnknownsTable, mUnknownsTable);
    if (mLiveScanGraph)
        save(LiveScanGraph, mLiveScanGraph);
    if (mPage == SpectrometerTypes::PageType::AnalyzeSolutionPage && !mPresetWavelength.isEmpty())
        pageElement.setAttribute(QStringLiteral("PresetWavelength"), mPresetWavelength);
}

// Fills contents that SetupDisplay and CreateLiveScanGraph have already made; it creates none, and
// an element for a content this page lacks is passed over.
void SpectrometerView::OpenContents(const QDomElement &pageElement) {
    // Each content opens once: a document naming one twice keeps the first.
    bool opened[4] = {false, false, false, false};
    for (QDomElement display = pageElement.firstChildElement(QStringLiteral("PageDisplay")); !display.isNull();
         display = display.nextSiblingElement(QStringLiteral("PageDisplay"))) {
        bool ok = false;
        // A missing number reads as -1 and text such as "abc" fails to convert; both are skipped.
        // The range test also protects the index into opened.
        const int content = display.attribute(QStringLiteral("PageDisplayType"), QStringLiteral("-1")).toInt(&ok);
        if (!ok || content < 0 || content > 3 || opened[content])
            continue;
        opened[content] = true;
        if (content == MainGraph && mMainGraph) {
            mMainGraph->Open(display);
            mMainGraph->ConnectCoordinatesToolsWavelengthChanged(
                this, SIGNAL(SignalCoordinateWavelengthChanged(QString, SpectrometerTwoDimensionDataRender *)));
        } else if (SpectrometerTable *table = TableOf(content)) {
            table->Open(display);
            // Opening ends with the first row's second column selected, so the table has a defined
            // current cell whatever was saved.
            table->SelectCell(0, 1);
        } else if (content == LiveScanGraph && mLiveScanGraph) {
            mLiveScanGraph->Open(display);
            // The range it was saved with.
            if (const ZLinearAxis *axis =
                    mLiveScanGraph->GetPlotArea() ? mLiveScanGraph->GetPlotArea()->GetMasterDependentAxis() : nullptr)
                mLiveScanRange = std::make_pair(axis->GetUnitMinimum(), axis->GetUnitMaximum());
        }
    }
    // Done after the graph has been opened, because the observers attach to fits that opening
    // brings back.
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage)
        RebuildObservers();
    if (mPage == SpectrometerTypes::PageType::TimePage && mMainGraph) {
        ISpectrometerController *controller = SpectrometerServices::Controller();
        IExtendedDataSelector *selector = mMainGraph->GetAxisDataSelector(true);
        const int choice = mTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab ? 2 : 1;
        // Filled only when the document left this choice without a source, so a saved selection is
        // not overwritten. The choice is number 2 on the absorbance tab and 1 on the others.
        if (controller && selector && selector->IsTokenSourceNull(choice)) {
            const ZDataToken known = controller->GetKnownConcentrationDataToken(0);
            if (!known.GetDataSourceID().IsNull())
                selector->SetTokenAt(choice, known);
        }
    }
    // Without the attribute the present preset stays; an attribute that is there but empty does
    // clear it.
    if (mPage == SpectrometerTypes::PageType::AnalyzeSolutionPage &&
        pageElement.hasAttribute(QStringLiteral("PresetWavelength")))
        mPresetWavelength = pageElement.attribute(QStringLiteral("PresetWavelength"));
}

void SpectrometerView::SaveRunLegend(QDomElement &element) {
    if (mRunLegend)
        mRunLegend->Save(element);
}

void SpectrometerView::OpenRunLegend(const QDomElement &element) {
    if (!mRunLegend)
        return;
    // Open takes a reference that is not const. The copy is a second handle to the same node, so
    // nothing is duplicated and the legend reads the document's own element.
    QDomElement copy = element;
    mRunLegend->Open(copy);
    // The graph shows the runs the legend opens selected, as it does when they are picked.
    QList<ExperimentUID> sources, sets;
    mRunLegend->GetSelectedRuns(sources, sets);
    // The two lists are read in pairs, source and set, and the loop ends with the shorter one, so
    // an unmatched entry is ignored.
    for (int i = 0; mMainGraph && i < std::min(sources.size(), sets.size()); ++i)
        mMainGraph->SetDataSetVisible(sources[i], sets[i], true);
    // The legend opens its active run without announcing it: a coordinates tool that stands free
    // reads that run at a typed wavelength, as it does once the user picks the run.
    ExperimentUID active;
    if (mMainGraph && mRunLegend->GetActiveRunKey(active) && !active.IsNull())
        for (ZGraphTool *tool : mMainGraph->GetTools())
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
                coordinates->SetPendingDataSet(active);
}
